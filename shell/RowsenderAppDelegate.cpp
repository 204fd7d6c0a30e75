#include "shell/RowsenderAppDelegate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/model/VTGroupMessages.h"
#include "core/model/VTMessageTemplates.h"
#include "core/storage/MyDatabase.h"
#include "core/storage/ParamsObject.h"
#include "core/util/CommonUtilObject.h"
#include "core/util/MyTranslationHelper.h"
#include "core/util/NetReachability.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/messageui/MailComposeViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "shell/AppGlobals.h"
#include "shell/SettingViewController.h"
#include "shell/ShellCrashReporter.h"
#include "shell/ShellPlugIns.h"
#include "shell/TabulinkSite.h"
#include "shell/ui/RotationNavigationController.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSendInterval = "SMS_SEND_INTERVAL";
constexpr const char* kGroupInterval = "SMS_GROUP_INTERVAL";
constexpr float kRaisedSendInterval = 3.0f;
constexpr float kRaisedGroupInterval = 15.0f;
constexpr float kMinimumInterval = 0.5f;

std::string tr(const std::string& key) { return MyTranslationHelper::shared().localizedStringForKey(key); }

std::string param(const char* key) {
    auto params = AppGlobals::params();
    return params ? params->getAParam(key).value_or("") : "";
}

float floatParam(const char* key) { return static_cast<float>(pf::doubleValue(param(key))); }

// A seconds setting as the class-wide settings take it: not above 0 is 0.5.
float intervalOrMinimum(float seconds) { return seconds > 0 ? seconds : kMinimumInterval; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local path of a "file:" URL ("file:///a/b%20c", "file://localhost/a",
// "file:/a"), percent-decoded; nullopt for any other URL, a remote host, or
// a path that is not absolute or holds a NUL.
std::optional<std::string> filePathFromURL(const std::string& url) {
    if (!pf::hasPrefixIgnoringCase(url, "file:")) return std::nullopt;
    std::string rest = url.substr(5);
    if (rest.rfind("//", 0) == 0) {
        rest.erase(0, 2);
        const std::size_t slash = rest.find('/');
        const std::string host = rest.substr(0, slash);
        if (!host.empty() && !pf::equalsIgnoringCase(host, "localhost")) return std::nullopt;
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && hexDigit(rest[i + 1]) >= 0 && hexDigit(rest[i + 2]) >= 0) {
            path += static_cast<char>(hexDigit(rest[i + 1]) * 16 + hexDigit(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

// The part of a path after its last "/".
std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool internetReachable() {
    auto reachability = NetReachability::reachabilityForInternetConnection();
    return reachability && reachability->currentReachabilityStatus() != NotReachable;
}

void showWarning(const std::string& message) {
    std::make_shared<pf::ui::AlertView>(tr("Warning"), message, std::weak_ptr<pf::ui::AlertViewDelegate>(),
                                        tr("I know"))
        ->show();
}

// The file to copy for a handed-over path: the file itself, or the one a
// symbolic link leads to (a copied link would point out of the documents
// folder); nullopt for anything but a plain file.
std::optional<fs::path> handedOverFile(const std::string& source) {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) {
        pf::log(pf::LogLevel::Warning, "a handed-over file is missing or no plain file: " + source);
        return std::nullopt;
    }
    fs::path resolved = fs::canonical(source, ec);
    if (ec) return std::nullopt;
    return resolved;
}

// Sets the file's modification (and access) time to the clock's present.
void touch(const std::string& path) {
    const double now = pf::Clock::now();
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(std::floor(now));
    times[0].tv_nsec = static_cast<long>((now - std::floor(now)) * 1e9);
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        pf::log(pf::LogLevel::Warning, "cannot set the date of " + path);
}

}  // namespace

const std::vector<std::string>& RowsenderAppDelegate::sampleFileNames() {
    static const std::vector<std::string> names = {"sample.xlsx", "sample2.xlsx", "sample3.xls",
                                                   "sample4.xls", "sample5.xls",  "sample.csv"};
    return names;
}

// --- Launch -------------------------------------------------------------------

bool RowsenderAppDelegate::applicationDidFinishLaunching(pf::ui::Application&, const pf::Dictionary&) {
    assert(pf::isMainThread());

    // Global parameters.
    auto params = std::make_shared<ParamsObject>();
    params->loadFromFile(kParamsFileName);
    AppGlobals::setParams(params);

    // The user's revised interface texts; a failed import leaves them off.
    if (pf::boolValue(param("Revise_Translation"))) {
        MyTranslationHelper& helper = MyTranslationHelper::shared();
        if (helper.importFromFile(CommonUtilObject::documentFilePath() + helper.defaultFileName()))
            helper.setEnable(true);
    }

    // Crash reporter.
    std::shared_ptr<ShellCrashReporter> reporter = ShellPlugIns::crashReporter();
    if (reporter->hasPendingCrashReport()) handleCrashReport();
    pf::Error error;
    if (!reporter->enableCrashReporterAndReturnError(error))
        pf::log(pf::LogLevel::Warning,
                pf::format("Warning: Could not enable crash reporter: %@", error.localizedDescription));

    // First start.
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    if (defaults.objectForKey(kFirstInstalledKey).isNull()) {
        processWhenFirstInstalled();
        defaults.setString("Yes", kFirstInstalledKey);
        migrateLegacyTemplates();
    }

    // The one-time interval raise.
    raiseIntervalsOnce();
    // The markers decide what a later start repeats; they are written now
    // rather than when the process ends.
    defaults.synchronize();

    // Class-wide sending settings.
    applyClassWideSettings();

    // The window and the three tabs (the shared colours are constants of
    // AppGlobals).
    buildWindow();

    // No file waits to be opened.
    AppGlobals::setPendingLaunchFileName(std::nullopt);

    // Send screens announce a send.
    std::weak_ptr<RowsenderAppDelegate> weak = weak_from_this();
    pf::NotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<void>(weak_from_this()), kSendGroupSMSNotification, [weak](const pf::Notification& n) {
            if (auto self = weak.lock()) self->sendGroupSMSNotification(n);
        });
    return true;
}

void RowsenderAppDelegate::processWhenFirstInstalled() {
    const std::string documents = CommonUtilObject::documentFilePath();
    for (const std::string& name : sampleFileNames()) {
        auto resource = pf::Bundle::main().pathForResource(name, "");
        if (!resource) continue;
        const std::string destination = documents + name;
        // A file of that name is the user's own: it stays.
        if (pf::FileManager::fileExists(destination)) continue;
        // The file itself, should the bundle hold a link to it.
        std::error_code ec;
        const fs::path file = fs::canonical(*resource, ec);
        if (ec) continue;
        pf::Error error;
        if (!pf::FileManager::copyItem(file, destination, &error))
            pf::log(pf::LogLevel::Warning, "sample not copied: " + error.localizedDescription);
    }
}

void RowsenderAppDelegate::migrateLegacyTemplates() {
    VTMessageTemplates& templates = VTMessageTemplates::shared();
    int number = 1;
    for (const std::string& body : MyDatabase::shared().getAllTemplates())
        templates.addTemplateWithSubject(pf::format("#%d", number++), body);
    if (!templates.save()) pf::log(pf::LogLevel::Warning, "the migrated templates could not be saved");
}

void RowsenderAppDelegate::raiseIntervalsOnce() {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    if (!defaults.objectForKey(kIntervalRaiseKey).isNull()) return;
    if (!CommonUtilObject::belowOS7()) {
        if (auto params = AppGlobals::params()) {
            if (floatParam(kSendInterval) < kRaisedSendInterval) params->setAParam(kSendInterval, "3");
            if (floatParam(kGroupInterval) < kRaisedGroupInterval) params->setAParam(kGroupInterval, "15");
        }
    }
    defaults.setString("Yes", kIntervalRaiseKey);
}

void RowsenderAppDelegate::applyClassWideSettings() {
    const int recipients = pf::intValue(param("SMS_MaxCountPerMessage"));
    VTGroupMessages::setMaxRecipientsPerMessage(recipients < 1 ? SettingViewController::kDefaultRecipientsPerMessage
                                                               : recipients);
    VTGroupMessages::setMessageSendInterval(intervalOrMinimum(floatParam(kSendInterval)));
    VTGroupMessages::setMessageGroupInterval(intervalOrMinimum(floatParam(kGroupInterval)));
    VTGroupMessages::setSMSServiceSupported(true);
    VTGroupMessages::setChooseSMSServiceAccountViewControllerClass(
        [] { return ShellPlugIns::makeChooseSMSServiceAccountViewController({}); });
    VTGroupMessages::setAllowEmailAddress(pf::boolValue(param("Allow_EmailAddress")));
    VTGroupMessages::setDefaultMapURLType(param("MAP_URL_LINK"));
    VTGroupMessages::setDefaultSendMethod(param("Send_Method_JB"));
}

void RowsenderAppDelegate::buildWindow() {
    window_ = std::make_shared<pf::ui::Window>(pf::ui::Application::shared().screenBounds());
    auto files = std::make_shared<RotationNavigationController>(ShellPlugIns::makeImportExcelViewController());
    auto contacts = std::make_shared<RotationNavigationController>(ShellPlugIns::makeSendSMSViewController());
    auto settings = std::make_shared<RotationNavigationController>(
        std::make_shared<SettingViewController>(SettingViewController::kNibName));
    tabBarController_ = std::make_shared<pf::ui::TabBarController>();
    tabBarController_->setViewControllers({files, contacts, settings});
    window_->setRootViewController(tabBarController_);
    window_->makeKeyAndVisible();
}

void RowsenderAppDelegate::sendGroupSMSNotification(const pf::Notification& notification) {
    // Nothing is done with it beyond reading it.
    const pf::Value type = notification.userInfo.isDictionary() ? notification.userInfo["type"] : pf::Value();
    (void)type;
}

// --- Crash report -------------------------------------------------------------

void RowsenderAppDelegate::handleCrashReport() {
    std::shared_ptr<ShellCrashReporter> reporter = ShellPlugIns::crashReporter();
    pf::Error error;
    std::optional<pf::Data> data = reporter->loadPendingCrashReportDataAndReturnError(error);
    if (!data) {
        pf::log(pf::LogLevel::Warning, pf::format("Could not load crash report: %@", error.localizedDescription));
        reporter->purgePendingCrashReport();
        return;
    }
    std::optional<std::string> text = reporter->crashLogForReportData(*data, error);
    if (!text) {
        pf::log(pf::LogLevel::Warning, "Could not parse crash report");
        reporter->purgePendingCrashReport();
        return;
    }
    crashReportFilePath_ = CommonUtilObject::getCrashReportFilePath();
    if (!pf::FileManager::writeAtomically(crashReportFilePath_, *text))
        pf::log(pf::LogLevel::Warning, "the crash log could not be written to " + crashReportFilePath_);

    // Without the offer the report stays pending, and the next start writes
    // the log again.
    if (!pf::boolValue(param("APP_REPORT_CRASH"))) return;
    auto alert = std::make_shared<pf::ui::AlertView>(
        "",
        tr("The app was crashed due to an exception last time. Could you send the crash report to us? You could "
           "disable crash reporting on the settings page."),
        std::shared_ptr<pf::ui::AlertViewDelegate>(shared_from_this(), static_cast<pf::ui::AlertViewDelegate*>(this)),
        tr("Cancel"), std::vector<std::string>{tr("OK")});
    alert->setTag(kCrashReportAlertTag);
    alert->show();
    reporter->purgePendingCrashReport();
}

// --- Events -------------------------------------------------------------------

bool RowsenderAppDelegate::applicationOpenURL(pf::ui::Application&, const std::string& url, const pf::Dictionary&) {
    std::optional<std::string> source = filePathFromURL(url);
    if (!source) return false;
    const std::string name = lastComponent(*source);
    // The name becomes a path in the documents folder: only a plain file
    // name may.
    if (name.empty() || name == "." || name == "..") {
        pf::log(pf::LogLevel::Warning, "a handed-over URL names no file: " + url);
        return false;
    }
    importedFilePath_ = *source;
    const std::string destination = CommonUtilObject::documentFilePath() + name;
    if (pf::FileManager::fileExists(destination)) {
        auto alert = std::make_shared<pf::ui::AlertView>(
            "", pf::format(tr("The file %@ already exists in File Sharing, do you want to overwrite it?"), name),
            std::shared_ptr<pf::ui::AlertViewDelegate>(shared_from_this(),
                                                       static_cast<pf::ui::AlertViewDelegate*>(this)),
            tr("No"), std::vector<std::string>{tr("Yes")});
        alert->setTag(kOverwriteAlertTag);
        alert->show();
        return true;
    }
    pf::log(pf::LogLevel::Info, "import " + *source + " to " + destination);
    std::optional<fs::path> file = handedOverFile(*source);
    if (!file) return true;
    pf::Error error;
    if (!pf::FileManager::copyItem(*file, destination, &error)) {
        // The handed-over file stays where it is.
        pf::log(pf::LogLevel::Warning, "import failed: " + error.localizedDescription);
        return true;
    }
    finishImport(*source, destination);
    return true;
}

void RowsenderAppDelegate::alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) {
    if (buttonIndex != 1) return;
    if (alert.tag() == kOverwriteAlertTag) {
        const std::string& source = importedFilePath_;
        const std::string destination = CommonUtilObject::documentFilePath() + lastComponent(source);
        pf::log(pf::LogLevel::Info, "import " + source + " over " + destination);
        if (replaceWithHandedOverFile(source, destination)) finishImport(source, destination);
    } else if (alert.tag() == kCrashReportAlertTag) {
        sendEmailWithSubject(tr("Tabulink Crash Report"), "", TabulinkSite::kSupportEmail, "", crashReportFilePath_);
    }
}

bool RowsenderAppDelegate::replaceWithHandedOverFile(const std::string& source, const std::string& destination) {
    std::optional<fs::path> file = handedOverFile(source);
    if (!file) return false;
    std::error_code ec;
    if (fs::equivalent(*file, destination, ec)) {
        // Handed over from the documents folder itself: it is in place already.
        return true;
    }
    // Beside the target, so the rename stays within one file system and
    // replaces the old file in one step; the leading dot keeps the half-made
    // copy out of the file list.
    const fs::path target(destination);
    fs::path temporary;
    for (int n = 0;; ++n) {
        temporary = target.parent_path() /
                    pf::format(".%@.incoming-%d-%d", target.filename().string(), int(::getpid()), n);
        if (!pf::FileManager::fileExists(temporary)) break;
    }
    pf::Error error;
    if (!pf::FileManager::copyItem(*file, temporary, &error)) {
        pf::log(pf::LogLevel::Warning, "import failed, " + destination + " kept: " + error.localizedDescription);
        pf::FileManager::removeItem(temporary);
        return false;
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        pf::log(pf::LogLevel::Warning, "import failed, " + destination + " kept: " + ec.message());
        pf::FileManager::removeItem(temporary);
        return false;
    }
    return true;
}

void RowsenderAppDelegate::finishImport(const std::string& source, const std::string& destination) {
    std::error_code ec;
    if (!fs::equivalent(source, destination, ec)) pf::FileManager::removeItem(source);
    touch(destination);
    if (!tabBarController_) return;
    if (tabBarController_->selectedIndex() == 0) {
        // The Files tab is showing: its screen reads the documents folder again.
        std::shared_ptr<pf::ui::ViewController> files = tabBarController_->selectedViewController();
        if (auto nav = std::dynamic_pointer_cast<pf::ui::NavigationController>(files))
            if (!nav->viewControllers().empty()) files = nav->viewControllers().front();
        if (files) files->viewWillAppear(false);
    } else {
        tabBarController_->setSelectedIndex(0);
    }
}

void RowsenderAppDelegate::applicationDidEnterBackground(pf::ui::Application&) {
    if (!ShellPlugIns::contactsAreUpdating()) ShellPlugIns::saveSelectedContacts();
}

// --- Mail ---------------------------------------------------------------------

void RowsenderAppDelegate::sendEmailWithSubject(const std::string& subject, const std::string& body,
                                                const std::string& to, const std::string&,
                                                const std::string& attachedFilePath) {
    if (!internetReachable()) {
        showWarning(tr("You have no internet connection."));
        return;
    }
    if (!pf::messageui::MailComposeViewController::canSendMail()) {
        showWarning(pf::format(tr("Your %@ is not configured to send emails."), CommonUtilObject::deviceName()));
        return;
    }
    auto mail = std::make_shared<pf::messageui::MailComposeViewController>();
    mail->setMailComposeDelegate(std::shared_ptr<pf::messageui::MailComposeViewControllerDelegate>(
        shared_from_this(), static_cast<pf::messageui::MailComposeViewControllerDelegate*>(this)));
    mail->setToRecipients({to});
    mail->setSubject(subject);
    mail->setMessageBody(body, false);
    if (auto bytes = pf::FileManager::readFile(attachedFilePath)) {
        pf::Data data;
        data.bytes.assign(bytes->begin(), bytes->end());
        mail->addAttachmentData(std::move(data), "text/plain", lastComponent(attachedFilePath));
    } else {
        pf::log(pf::LogLevel::Warning, "nothing to attach at " + attachedFilePath);
    }
    if (tabBarController_) tabBarController_->presentViewController(mail, true);
}

void RowsenderAppDelegate::mailComposeControllerDidFinishWithResult(pf::messageui::MailComposeViewController&,
                                                                    pf::messageui::MailComposeResult,
                                                                    const pf::Error&) {
    if (tabBarController_) tabBarController_->dismissViewController(true);
}
