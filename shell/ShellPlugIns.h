#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf::ui {
class ViewController;
}
class ShellCrashReporter;

// Where the parts of the program built above the shell lend it what the
// launch, the Settings tab and the application events use: the Files and
// Contacts tabs' root screens, the message-template list, the account
// chooser, the Wi-Fi upload screen, the contacts' selection store, and the
// crash reporter.
//
// Each part sets its own from a registration function that the program calls
// at start, before the launch (as the interface files are registered). Until
// a part does, an honest placeholder stands in: a screen that says this part
// is not available yet (UnavailableViewController) and no contacts to save.
// So a real screen replaces its placeholder without any change to the launch
// or the Settings tab. The crash reporter lies below the shell and needs no
// registration: unless one is set (tests set a fake), it is the process's own
// (SharedCrashReporter).
//
// Thread safety: main thread only.
class ShellPlugIns {
public:
    using ScreenFactory = std::function<std::shared_ptr<pf::ui::ViewController>()>;

    // How the account chooser is opened. The defaults are those of a chooser
    // made with plain init, as the send screens make it.
    struct AccountChooserOptions {
        std::optional<std::string> navTitle;  // the two-line title's first line; none leaves the default
        bool excludeLocal = false;            // no "Local" choice
        bool allowEdit = false;               // accounts may be added, edited and deleted
        bool excludeEmpty = false;            // account kinds without accounts are left out
    };
    using AccountChooserFactory =
        std::function<std::shared_ptr<pf::ui::ViewController>(const AccountChooserOptions& options)>;
    // The template list with its navigation title set.
    using TemplateListFactory = std::function<std::shared_ptr<pf::ui::ViewController>(const std::string& navTitle)>;
    // The Wi-Fi upload screen with its title and the file endings (without
    // the dot; "*" for all) it takes in.
    using UploadScreenFactory = std::function<std::shared_ptr<pf::ui::ViewController>(
        const std::string& title, const std::vector<std::string>& acceptedFileExtensions)>;

    // The contacts store's part in going to the background.
    struct ContactsSelection {
        std::function<bool()> isUpdating;            // a reload of the address book is under way
        std::function<void()> saveSelectedContacts;  // stores the selected contacts' ids
    };

    // Registration; an empty function (or null) brings the placeholder back.
    static void setImportExcelViewController(ScreenFactory factory);
    static void setSendSMSViewController(ScreenFactory factory);
    static void setChooseMessageTemplateViewController(TemplateListFactory factory);
    static void setChooseSMSServiceAccountViewController(AccountChooserFactory factory);
    static void setWiFiUploadFileViewController(UploadScreenFactory factory);
    static void setContactsSelection(ContactsSelection selection);
    static void setCrashReporter(std::shared_ptr<ShellCrashReporter> reporter);
    // Every placeholder again (tests).
    static void reset();

    // The Files tab's root screen (title "Files" and its tab images).
    static std::shared_ptr<pf::ui::ViewController> makeImportExcelViewController();
    // The Contacts tab's root screen (title "Contacts" and its tab images).
    static std::shared_ptr<pf::ui::ViewController> makeSendSMSViewController();
    static std::shared_ptr<pf::ui::ViewController> makeChooseMessageTemplateViewController(const std::string& navTitle);
    static std::shared_ptr<pf::ui::ViewController> makeChooseSMSServiceAccountViewController(
        const AccountChooserOptions& options);
    static std::shared_ptr<pf::ui::ViewController> makeWiFiUploadFileViewController(
        const std::string& title, const std::vector<std::string>& acceptedFileExtensions);
    static bool contactsAreUpdating();
    static void saveSelectedContacts();
    // The process's crash reporter (the reporter's sharedReporter).
    static std::shared_ptr<ShellCrashReporter> crashReporter();
};
