#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/messageui/MailComposeViewControllerDelegate.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/ApplicationDelegate.h"

namespace pf::ui {
class TabBarController;
class Window;
}  // namespace pf::ui

// The application's delegate: the launch sequence and the events the
// platform delivers while the program runs.
//
// The launch, in this order: the global parameters; the user's revised
// interface texts when "Revise_Translation" is on; a pending crash report
// turned into the text crash log (and offered by mail); the crash reporter
// switched on; on the first start the sample spreadsheets and the legacy
// templates; once, the raise of the send and group intervals to 3 and 15
// seconds; the class-wide sending settings of VTGroupMessages; the window
// with the Files, Contacts and Settings tabs; the "SendGroupSMS" observer.
//
// The first start copies a sample only where the documents folder has no
// file of that name, so a user's own file is never replaced. Its steps may
// run again (a copy failed, the marker was lost): the legacy templates
// already taken in are not added twice, and the marker is set only when the
// samples were copied. Whatever the launch could not
// write in the home (parameters, samples, templates, markers, crash log) is
// told to the user in one alert.
//
// A file handed over by another program is copied into the documents
// folder; when the name is taken, the user is asked first (alert tag 1). A
// name the program keeps for itself (".param") is refused, and a copy that
// fails is told to the user. The copy is dated by the system's clock.
// A replacement is copied beside the existing file under a hidden temporary
// name and then renamed over it, so a copy that fails leaves the user's file
// as it was. The handed-over file is removed only once its copy is in place.
//
// Thread safety: main thread only.
class RowsenderAppDelegate : public pf::ui::ApplicationDelegate,
                             public pf::ui::AlertViewDelegate,
                             public pf::messageui::MailComposeViewControllerDelegate,
                             public std::enable_shared_from_this<RowsenderAppDelegate> {
public:
    static constexpr int kOverwriteAlertTag = 1;
    static constexpr int kCrashReportAlertTag = 2;
    // User defaults whose presence marks the first start and the interval raise as done.
    static constexpr const char* kFirstInstalledKey = "FirstInstalled";
    static constexpr const char* kIntervalRaiseKey = "FirstInstalled_3_3_2";
    static constexpr const char* kParamsFileName = "globalparams.plist";
    static constexpr const char* kSendGroupSMSNotification = "SendGroupSMS";

    // The bundle's sample spreadsheets, in the order they are copied.
    static const std::vector<std::string>& sampleFileNames();

    // Writes the pending crash report as the text crash log and, when
    // "APP_REPORT_CRASH" is on, offers to mail it (alert tag 2).
    void handleCrashReport();
    // Copies the sample spreadsheets into the documents folder (a name that
    // is taken stays as it is); false when one could not be copied.
    bool processWhenFirstInstalled();

    // The launch sequence above; answers true.
    bool applicationDidFinishLaunching(pf::ui::Application& application, const pf::Dictionary& options) override;
    // Reads the notification's "type"; nothing more.
    void sendGroupSMSNotification(const pf::Notification& notification);

    void alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) override;
    // Takes in the file of a file:// URL; false for any other URL.
    bool applicationOpenURL(pf::ui::Application& application, const std::string& url,
                            const pf::Dictionary& options) override;
    // Saves the selected contacts, unless the address book is being reloaded.
    void applicationDidEnterBackground(pf::ui::Application& application) override;

    // The tab bar controller dismisses the composer.
    void mailComposeControllerDidFinishWithResult(pf::messageui::MailComposeViewController& controller,
                                                  pf::messageui::MailComposeResult result,
                                                  const pf::Error& error) override;
    // A plain-text mail to `to` with the file at `attachedFilePath` attached
    // as text; `cc` is not used. Without a network or a mail account an
    // alert says so instead.
    void sendEmailWithSubject(const std::string& subject, const std::string& body, const std::string& to,
                              const std::string& cc, const std::string& attachedFilePath);

    const std::shared_ptr<pf::ui::Window>& window() const { return window_; }
    const std::shared_ptr<pf::ui::TabBarController>& tabBarController() const { return tabBarController_; }
    // The path of the file last handed over.
    const std::string& importedFilePath() const { return importedFilePath_; }
    // The text crash log, once one was written.
    const std::string& crashReportFilePath() const { return crashReportFilePath_; }

private:
    // Adds the legacy template bodies not taken in yet and saves them; false
    // when that save failed.
    bool migrateLegacyTemplates();
    void raiseIntervalsOnce();
    // Removes what saves cut short by the end of the process left behind.
    void removeInterruptedSaves();
    // Notes, once, a write in the home that failed during the launch.
    void noteWriteFailure(const std::string& what);
    // Tells the user, in one alert, of the stored files set aside since the
    // last time (pf::StoredFile): what each held and where it is now. Also
    // for stores loaded after the launch, as they are set aside.
    void showSetAsideFiles();
    void applyClassWideSettings();
    void buildWindow();
    // Replaces `destination` by a copy of the handed-over file; false, with
    // `destination` untouched, when the copy fails.
    bool replaceWithHandedOverFile(const std::string& source, const std::string& destination);
    // The copy is in place: the handed-over file goes, the copy takes the
    // current date, and the Files tab shows it.
    void finishImport(const std::string& source, const std::string& destination);

    std::shared_ptr<pf::ui::Window> window_;
    std::shared_ptr<pf::ui::TabBarController> tabBarController_;
    std::string importedFilePath_;
    std::string crashReportFilePath_;
    // What the launch could not write in the home, told in one alert.
    std::vector<std::string> writeFailures_;
};
