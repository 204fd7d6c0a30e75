/*
 * Keeps every plugged-in factory in one function-local PlugIns record. Setters assert the main
 * thread and replace one member, and reset empties them all. Each make function calls its factory
 * and falls back to an UnavailableViewController when no factory is set or the factory returns
 * null. The crash reporter is created on first request.
 */
#include "shell/ShellPlugIns.h"

#include <cassert>

#include "core/util/CommonUtilObject.h"
#include "core/util/Translate.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/Image.h"
#include "shell/SharedCrashReporter.h"
#include "shell/UnavailableViewController.h"

namespace {

struct PlugIns {
    ShellPlugIns::ScreenFactory importExcel;
    ShellPlugIns::ScreenFactory sendSMS;
    ShellPlugIns::TemplateListFactory templates;
    ShellPlugIns::AccountChooserFactory accounts;
    ShellPlugIns::UploadScreenFactory upload;
    ShellPlugIns::ContactsSelection contacts;
    std::shared_ptr<ShellCrashReporter> crashReporter;
};

PlugIns& plugIns() {
    // Created on first use and shared by every setter and maker.
    static PlugIns p;
    return p;
}

// A tab's root placeholder, with the title and pictures the real screen
// gives its tab (before system version 7 the selected picture serves as the
// only one).
std::shared_ptr<pf::ui::ViewController> tabPlaceholder(const std::string& title, const std::string& image,
                                                       const std::string& selectedImage) {
    // The title arrives as a translation key and is translated here.
    auto screen = std::make_shared<UnavailableViewController>(tr(title));
    auto& item = screen->tabBarItem();
    if (CommonUtilObject::belowOS7()) {
        item.image = pf::ui::Image::named(selectedImage);
    } else {
        item.image = pf::ui::Image::named(image);
        item.selectedImage = pf::ui::Image::named(selectedImage);
    }
    return screen;
}

}  // namespace

void ShellPlugIns::setImportExcelViewController(ScreenFactory factory) {
    assert(pf::isMainThread());
    plugIns().importExcel = std::move(factory);
}

void ShellPlugIns::setSendSMSViewController(ScreenFactory factory) {
    assert(pf::isMainThread());
    plugIns().sendSMS = std::move(factory);
}

void ShellPlugIns::setChooseMessageTemplateViewController(TemplateListFactory factory) {
    assert(pf::isMainThread());
    plugIns().templates = std::move(factory);
}

void ShellPlugIns::setChooseSMSServiceAccountViewController(AccountChooserFactory factory) {
    assert(pf::isMainThread());
    plugIns().accounts = std::move(factory);
}

void ShellPlugIns::setWiFiUploadFileViewController(UploadScreenFactory factory) {
    assert(pf::isMainThread());
    plugIns().upload = std::move(factory);
}

void ShellPlugIns::setContactsSelection(ContactsSelection selection) {
    assert(pf::isMainThread());
    plugIns().contacts = std::move(selection);
}

void ShellPlugIns::setCrashReporter(std::shared_ptr<ShellCrashReporter> reporter) {
    assert(pf::isMainThread());
    plugIns().crashReporter = std::move(reporter);
}

void ShellPlugIns::reset() {
    assert(pf::isMainThread());
    plugIns() = PlugIns{};
}

std::shared_ptr<pf::ui::ViewController> ShellPlugIns::makeImportExcelViewController() {
    if (const auto& f = plugIns().importExcel)
        if (auto screen = f()) return screen;
    // The Files tab's fallback keeps the tab's own title and pictures, so the tab bar looks the
    // same without the real screen.
    return tabPlaceholder(trKey("Files"), "tabbar_excel.png", "tabbar_excel_selected.png");
}

std::shared_ptr<pf::ui::ViewController> ShellPlugIns::makeSendSMSViewController() {
    if (const auto& f = plugIns().sendSMS)
        if (auto screen = f()) return screen;
    return tabPlaceholder(trKey("Contacts"), "tabbar_contacts.png", "tabbar_contacts_selected.png");
}

std::shared_ptr<pf::ui::ViewController> ShellPlugIns::makeChooseMessageTemplateViewController(
    const std::string& navTitle) {
    if (const auto& f = plugIns().templates)
        if (auto screen = f(navTitle)) return screen;
    return std::make_shared<UnavailableViewController>(navTitle);
}

std::shared_ptr<pf::ui::ViewController> ShellPlugIns::makeChooseSMSServiceAccountViewController(
    const AccountChooserOptions& options) {
    if (const auto& f = plugIns().accounts)
        if (auto screen = f(options)) return screen;
    // With no navTitle in the options, the placeholder is titled with the translated "Accounts".
    return std::make_shared<UnavailableViewController>(options.navTitle.value_or(tr("Accounts")));
}

std::shared_ptr<pf::ui::ViewController> ShellPlugIns::makeWiFiUploadFileViewController(
    const std::string& title, const std::vector<std::string>& acceptedFileExtensions) {
    if (const auto& f = plugIns().upload)
        if (auto screen = f(title, acceptedFileExtensions)) return screen;
    return std::make_shared<UnavailableViewController>(title);
}

bool ShellPlugIns::contactsAreUpdating() {
    const auto& f = plugIns().contacts.isUpdating;
    // With no callback set, contacts count as not updating.
    return f && f();
}

void ShellPlugIns::saveSelectedContacts() {
    // With no callback set, this does nothing.
    if (const auto& f = plugIns().contacts.saveSelectedContacts) f();
}

std::shared_ptr<ShellCrashReporter> ShellPlugIns::crashReporter() {
    auto& reporter = plugIns().crashReporter;
    // Made once and kept, so later calls return the same reporter; after reset() a new one is
    // made.
    if (!reporter) reporter = std::make_shared<SharedCrashReporter>();
    return reporter;
}
