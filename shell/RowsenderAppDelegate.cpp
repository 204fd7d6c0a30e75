#include "shell/RowsenderAppDelegate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/model/VTGroupMessages.h"
#include "core/model/VTMessageTemplates.h"
#include "core/sheets/XlsWriter.h"
#include "core/storage/MyDatabase.h"
#include "core/storage/ParamsObject.h"
#include "core/util/CommonUtilObject.h"
#include "core/util/VTContactsUtil.h"
#include "core/util/MyTranslationHelper.h"
#include "core/util/Translate.h"
#include "core/util/NetReachability.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/FileURL.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StoredFile.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/messageui/MailComposeViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "shell/AppGlobals.h"
#include "shell/SendingSettings.h"
#include "shell/SettingViewController.h"
#include "shell/ShellCrashReporter.h"
#include "shell/ShellPlugIns.h"
#include "shell/TabulinkSite.h"
#include "shell/ui/RotationNavigationController.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSendIntervalParam = "SMS_SEND_INTERVAL";
constexpr const char* kGroupIntervalParam = "SMS_GROUP_INTERVAL";
constexpr float kRaisedSendInterval = 3.0f;
constexpr float kRaisedGroupInterval = 15.0f;

std::string storedParam(const char* key) {
    auto params = AppGlobals::params();
    return params ? params->getAParam(key).value_or("") : "";
}

float floatParam(const char* key) { return static_cast<float>(pf::doubleValue(storedParam(key))); }

// ".<name>.incoming-<pid>-<n>", the name a replacement is copied under
// before it is renamed over the user's file.
bool isIncomingCopyName(const std::string& entry) {
    const std::size_t mark = entry.rfind(".incoming-");
    if (entry.size() < 2 || entry[0] != '.' || mark == std::string::npos || mark < 2) return false;
    const std::string tail = entry.substr(mark + 10);
    const std::size_t dash = tail.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (i != dash && (tail[i] < '0' || tail[i] > '9')) return false;
    return true;
}

bool launchFindsInternet() {
    auto reachability = NetReachability::reachabilityForInternetConnection();
    return reachability && reachability->currentReachabilityStatus() != NotReachable;
}

void showWarning(const std::string& message) {
    std::make_shared<pf::ui::AlertView>(tr("Warning"), message, std::weak_ptr<pf::ui::AlertViewDelegate>(),
                                        tr("I know"))
        ->show();
}

// A handed-over file that could not be taken in: the user is told why.
void showImportFailure(const std::string& name, const std::string& why) {
    std::make_shared<pf::ui::AlertView>(
        "", pf::format(tr("The file %@ could not be copied into File Sharing: %@"), name, why),
        std::weak_ptr<pf::ui::AlertViewDelegate>(), tr("OK"))
        ->show();
}

// The file to copy for a handed-over path: the file itself, or the one a
// symbolic link leads to (a copied link would point out of the documents
// folder); nullopt, with the reason, for anything but a plain file.
std::optional<fs::path> handedOverFile(const std::string& source, std::string& why) {
    std::error_code ec;
    const fs::file_status status = fs::status(source, ec);
    if (ec || !fs::is_regular_file(status)) {
        why = ec || !fs::exists(status) ? tr("it is not there any more") : tr("it is not a plain file");
        pf::log(pf::LogLevel::Warning, "a handed-over file is missing or no plain file: " + source);
        return std::nullopt;
    }
    fs::path resolved = fs::canonical(source, ec);
    if (ec) {
        why = ec.message();
        return std::nullopt;
    }
    return resolved;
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

    // What could not be written in the home is told once the window stands.
    writeFailures_.clear();
    removeInterruptedSaves();
    // So is every stored file set aside, now or when its store is first used.
    std::weak_ptr<RowsenderAppDelegate> weakSelf = weak_from_this();
    pf::NotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<void>(weak_from_this()), pf::StoredFile::kSetAsideNotification,
        [weakSelf](const pf::Notification&) {
            pf::performOnMain(
                [weakSelf] {
                    if (auto self = weakSelf.lock()) self->showSetAsideFiles();
                },
                /*wait=*/false);
        });

    // Global parameters.
    auto params = std::make_shared<ParamsObject>();
    pf::Error paramsError;
    if (params->loadFromFile(kParamsFileName, &paramsError) != 0) noteWriteFailure(paramsError.localizedDescription);
    AppGlobals::setParams(params);

    // The user's revised interface texts; a failed import leaves them off.
    if (pf::boolValue(storedParam("Revise_Translation"))) {
        MyTranslationHelper& helper = MyTranslationHelper::shared();
        if (helper.importFromFile(CommonUtilObject::documentFilePath() + helper.defaultFileName()))
            helper.setEnable(true);
    }

    // Crash reporter.
    std::shared_ptr<ShellCrashReporter> reporter = ShellPlugIns::crashReporter();
    if (reporter->hasPendingCrashReport()) handleCrashReport();
    pf::Error error;
    if (!reporter->enableCrashReporterAndReturnError(error))
        // The log's level says "warning" already.
        pf::log(pf::LogLevel::Warning, pf::format("Could not enable crash reporter: %@", error.localizedDescription));

    // First start. Its steps may run again (a failed copy, a lost marker),
    // so each does only what is not done yet; the marker is set only once
    // the samples are in place.
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    if (defaults.objectForKey(kFirstInstalledKey).isNull()) {
        if (processWhenFirstInstalled()) defaults.setString("Yes", kFirstInstalledKey);
        migrateLegacyTemplates();
    }

    // The one-time interval raise.
    raiseIntervalsOnce();
    // The markers decide what a later start repeats; they are written now
    // rather than when the process ends.
    if (!defaults.synchronize())
        noteWriteFailure(pf::format(tr("The file %@ could not be written."), defaults.path().string()));

    // Class-wide sending settings.
    applyClassWideSettings();

    // The window and the three tabs (the shared colours are constants of
    // AppGlobals).
    buildWindow();

    // No file waits to be opened.
    AppGlobals::setPendingLaunchFileName(std::nullopt);

    if (!writeFailures_.empty()) {
        std::make_shared<pf::ui::AlertView>(
            tr("Warning"),
            pf::format(tr("Tabulink could not write to its home folder:\n%@"), pf::join(writeFailures_, "\n")),
            std::weak_ptr<pf::ui::AlertViewDelegate>(), tr("OK"))
            ->show();
    }
    showSetAsideFiles();

    // Send screens announce a send.
    std::weak_ptr<RowsenderAppDelegate> weak = weak_from_this();
    pf::NotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<void>(weak_from_this()), kSendGroupSMSNotification, [weak](const pf::Notification& n) {
            if (auto self = weak.lock()) self->sendGroupSMSNotification(n);
        });
    return true;
}

void RowsenderAppDelegate::removeInterruptedSaves() {
    // The parameters clear their own leftovers as they load; the user
    // defaults may have been read before the launch, the others are read
    // later or never.
    pf::StoredFile::removeInterruptedSaves(pf::UserDefaults::standard().path());
    pf::StoredFile::removeInterruptedSaves(
        pf::format("%@MessageTemplates/templates.plist", CommonUtilObject::libraryFilePath()));
    pf::StoredFile::removeInterruptedSaves(CommonUtilObject::getCrashReportFilePath());
    // Half-made copies of handed-over files (see replaceWithHandedOverFile),
    // and the temporary files of a workbook (a delivery report, a sheet
    // saved) whose writing was cut short.
    const std::string documents = CommonUtilObject::documentFilePath();
    auto entries = pf::FileManager::contentsOfDirectory(documents);
    if (!entries) return;
    for (const std::string& name : *entries) {
        if (!isIncomingCopyName(name) && !xlsIsTemporaryFileName(name)) continue;
        struct stat st;
        if (::lstat((documents + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            pf::log(pf::LogLevel::Info, "removing an unfinished copy: " + documents + name);
            pf::FileManager::removeItem(documents + name);
        }
    }
}

void RowsenderAppDelegate::showSetAsideFiles() {
    assert(pf::isMainThread());
    const std::vector<pf::StoredFile::SetAside> setAside = pf::StoredFile::takeSetAside();
    if (setAside.empty()) return;
    std::vector<std::string> lines;
    for (const auto& file : setAside) {
        lines.push_back(file.copied ? pf::format(tr("Some of the %@ in %@ could not be read. The whole file was copied "
                                                    "to %@ before a save could drop them."),
                                                 tr(file.what), file.path.string(), file.aside.string())
                                    : pf::format(tr("The %@ in %@ could not be read. The file was moved to %@, and "
                                                    "Tabulink started without it."),
                                                 tr(file.what), file.path.string(), file.aside.string()));
    }
    std::make_shared<pf::ui::AlertView>(tr("Warning"), pf::join(lines, "\n"),
                                        std::weak_ptr<pf::ui::AlertViewDelegate>(), tr("OK"))
        ->show();
}

void RowsenderAppDelegate::noteWriteFailure(const std::string& what) {
    if (std::find(writeFailures_.begin(), writeFailures_.end(), what) == writeFailures_.end())
        writeFailures_.push_back(what);
}

bool RowsenderAppDelegate::processWhenFirstInstalled() {
    const std::string documents = CommonUtilObject::documentFilePath();
    bool copied = true;
    for (const std::string& name : sampleFileNames()) {
        auto resource = pf::Bundle::main().pathForResource(name, "");
        if (!resource) {
            pf::log(pf::LogLevel::Warning, "the bundle holds no sample " + name);
            continue;
        }
        const std::string destination = documents + name;
        // A file of that name is the user's own (or a copy made before): it
        // stays.
        if (pf::FileManager::fileExists(destination)) continue;
        // The file itself, should the bundle hold a link to it.
        std::error_code ec;
        const fs::path file = fs::canonical(*resource, ec);
        if (ec) continue;
        pf::Error error;
        if (!pf::FileManager::copyItem(file, destination, &error)) {
            pf::log(pf::LogLevel::Warning, "sample not copied: " + error.localizedDescription);
            noteWriteFailure(pf::format(tr("The sample %@ could not be copied: %@"), name, error.localizedDescription));
            copied = false;
        }
    }
    return copied;
}

bool RowsenderAppDelegate::migrateLegacyTemplates() {
    VTMessageTemplates& templates = VTMessageTemplates::shared();
    int number = 1;
    bool added = false;
    for (const std::string& body : MyDatabase::shared().getAllTemplates()) {
        const std::string subject = pf::format("#%d", number++);
        // Taken in by an earlier start whose marker was lost: not again.
        const std::string content = pf::trim(body, pf::CharacterSet::WhitespaceAndNewline);
        const auto& all = templates.getAllTemplates();
        const bool present = std::any_of(all.begin(), all.end(), [&](const auto& t) {
            return t->templateSubject == subject && t->templateContent == content;
        });
        if (!present) {
            templates.addTemplateWithSubject(subject, body);
            added = true;
        }
    }
    // Nothing new: nothing to write.
    if (!added || templates.save()) return true;
    pf::log(pf::LogLevel::Warning, "the migrated templates could not be saved");
    noteWriteFailure(pf::format(tr("The file %@ could not be written."), templates.dataFilePath()));
    return false;
}

void RowsenderAppDelegate::raiseIntervalsOnce() {
    pf::UserDefaults& defaults = pf::UserDefaults::standard();
    if (!defaults.objectForKey(kIntervalRaiseKey).isNull()) return;
    if (!CommonUtilObject::belowOS7()) {
        if (auto params = AppGlobals::params()) {
            pf::Error error;
            if (floatParam(kSendIntervalParam) < kRaisedSendInterval && params->setAParam(kSendIntervalParam, "3", &error) != 0)
                noteWriteFailure(error.localizedDescription);
            if (floatParam(kGroupIntervalParam) < kRaisedGroupInterval && params->setAParam(kGroupIntervalParam, "15", &error) != 0)
                noteWriteFailure(error.localizedDescription);
        }
    }
    defaults.setString("Yes", kIntervalRaiseKey);
}

void RowsenderAppDelegate::applyClassWideSettings() {
    VTGroupMessages::setMaxRecipientsPerMessage(SendingSettings::recipientsPerMessage(storedParam("SMS_MaxCountPerMessage")));
    VTGroupMessages::setMessageSendInterval(SendingSettings::intervalOrMinimum(storedParam(kSendIntervalParam)));
    VTGroupMessages::setMessageGroupInterval(SendingSettings::intervalOrMinimum(storedParam(kGroupIntervalParam)));
    VTGroupMessages::setSMSServiceSupported(true);
    VTGroupMessages::setChooseSMSServiceAccountViewControllerClass(
        [] { return ShellPlugIns::makeChooseSMSServiceAccountViewController({}); });
    VTGroupMessages::setAllowEmailAddress(pf::boolValue(storedParam("Allow_EmailAddress")));
    VTGroupMessages::setDefaultMapURLType(storedParam("MAP_URL_LINK"));
    VTGroupMessages::setDefaultSendMethod(storedParam("Send_Method_JB"));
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
    pf::Error writeError;
    if (!pf::FileManager::writeAtomically(crashReportFilePath_, *text, &writeError)) {
        pf::log(pf::LogLevel::Warning, "the crash log could not be written to " + crashReportFilePath_);
        noteWriteFailure(writeError.localizedDescription);
    }

    // Without the offer the report stays pending, and the next start writes
    // the log again.
    if (!pf::boolValue(storedParam("APP_REPORT_CRASH"))) return;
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
    std::optional<std::string> source = pf::pathFromFileURL(url);
    if (!source) return false;
    const std::string name = pf::lastPathComponent(*source);
    // The name becomes a path in the documents folder: only a plain file
    // name may.
    if (name.empty() || name == "." || name == "..") {
        pf::log(pf::LogLevel::Warning, "a handed-over URL names no file: " + url);
        return false;
    }
    importedFilePath_ = *source;
    // A name the program keeps for its own folders there is never taken.
    if (auto problem = VTContactsUtil::documentFileNameProblem(name)) {
        pf::log(pf::LogLevel::Warning, "a handed-over file is refused: " + *source);
        showImportFailure(name, *problem);
        return true;
    }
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
    std::string why;
    std::optional<fs::path> file = handedOverFile(*source, why);
    if (!file) {
        showImportFailure(name, why);
        return true;
    }
    pf::Error error;
    if (!pf::FileManager::copyItem(*file, destination, &error)) {
        // The handed-over file stays where it is.
        pf::log(pf::LogLevel::Warning, "import failed: " + error.localizedDescription);
        showImportFailure(name, error.localizedDescription);
        return true;
    }
    finishImport(*source, destination);
    return true;
}

void RowsenderAppDelegate::alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) {
    if (buttonIndex != 1) return;
    if (alert.tag() == kOverwriteAlertTag) {
        const std::string& source = importedFilePath_;
        const std::string destination = CommonUtilObject::documentFilePath() + pf::lastPathComponent(source);
        pf::log(pf::LogLevel::Info, "import " + source + " over " + destination);
        if (replaceWithHandedOverFile(source, destination)) finishImport(source, destination);
    } else if (alert.tag() == kCrashReportAlertTag) {
        sendEmailWithSubject(tr("Tabulink Crash Report"), "", TabulinkSite::kSupportEmail, "", crashReportFilePath_);
    }
}

bool RowsenderAppDelegate::replaceWithHandedOverFile(const std::string& source, const std::string& destination) {
    const std::string name = pf::lastPathComponent(destination);
    std::string why;
    std::optional<fs::path> file = handedOverFile(source, why);
    if (!file) {
        showImportFailure(name, why);
        return false;
    }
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
        showImportFailure(name, error.localizedDescription);
        return false;
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        pf::log(pf::LogLevel::Warning, "import failed, " + destination + " kept: " + ec.message());
        pf::FileManager::removeItem(temporary);
        showImportFailure(name, ec.message());
        return false;
    }
    return true;
}

void RowsenderAppDelegate::finishImport(const std::string& source, const std::string& destination) {
    std::error_code ec;
    if (!fs::equivalent(source, destination, ec)) pf::FileManager::removeItem(source);
    // The date other programs see: the system's present.
    pf::Error error;
    if (!pf::FileManager::setModificationDateToNow(destination, &error))
        pf::log(pf::LogLevel::Warning, error.localizedDescription);
    if (!tabBarController_) return;
    if (tabBarController_->selectedIndex() == 0) {
        // The Files tab is showing: the screen on top of its stack reads the
        // documents folder again (a screen pushed over the list shows the
        // list's contents too).
        std::shared_ptr<pf::ui::ViewController> files = tabBarController_->selectedViewController();
        if (auto nav = std::dynamic_pointer_cast<pf::ui::NavigationController>(files))
            files = nav->topViewController();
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
    if (!launchFindsInternet()) {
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
        mail->addAttachmentData(std::move(data), "text/plain", pf::lastPathComponent(attachedFilePath));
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
