#include "compose/ImportExcelViewController.h"

#include <filesystem>
#include <system_error>

#include "compose/ComposeSupport.h"
#include "compose/VTSMSExcelScreens.h"
#include "compose/VTSMSSendGroupViewController.h"
#include "compose/VTSMSSendIndividualViewController.h"
#include "compose/VTSMSSendRecords.h"
#include "core/model/VTGroupAttachment.h"
#include "core/storage/ParamsObject.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "shell/AppGlobals.h"
#include "shell/ui/POProgressHUD.h"
#include "shell/ui/TabBarShowHideBar.h"

namespace {

bool isPlainFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Whether a send screen is in `screen`'s containers or presentations.
bool holdsSendScreen(const pf::ui::ViewController& screen) {
    if (dynamic_cast<const VTSMSSendViewController*>(&screen)) return true;
    for (const auto& child : screen.childViewControllers())
        if (child && holdsSendScreen(*child)) return true;
    const std::shared_ptr<pf::ui::ViewController> presented = screen.presentedViewController();
    return presented && holdsSendScreen(*presented);
}

}  // namespace

std::shared_ptr<ImportExcelViewController> ImportExcelViewController::create() {
    auto screen = std::make_shared<ImportExcelViewController>();
    screen->setTitle(tr("Files"));
    auto& item = screen->tabBarItem();
    if (VTContactsUtil::belowOS7()) {
        item.image = pf::ui::Image::named("tabbar_excel_selected.png");
    } else {
        item.image = pf::ui::Image::named("tabbar_excel.png");
        item.selectedImage = pf::ui::Image::named("tabbar_excel_selected.png");
    }
    return screen;
}

ImportExcelViewController::ImportExcelViewController() = default;

void ImportExcelViewController::viewDidLoad() {
    setAllowCreate(false);
    setAllowMultiSelect(true);
    setFileExtensions({"xls", "csv", "xlsx"});
    setFileSortType(1);
    setNavTitle(std::nullopt);
    VTChooseFileViewController::viewDidLoad();
}

void ImportExcelViewController::refreshView() {
    VTChooseFileViewController::refreshView();
    // Only while the list is the top of its stack: a screen pushed over it
    // keeps the tab bar hidden.
    pf::ui::NavigationController* nav = navigationController();
    pf::ui::TabBarController* tabs = tabBarController();
    if (!tabs || (nav && nav->topViewController().get() != this)) return;
    setHidden(*tabs, selectedCount() > 0);
}

// --- Appearing ---------------------------------------------------------------------

void ImportExcelViewController::viewDidAppear(bool animated) {
    VTChooseFileViewController::viewDidAppear(animated);
    refreshView();
    if (AppGlobals::pendingLaunchFileName()) {
        // One opening per launch file, however often the tab appears meanwhile.
        if (launchTimer_ && launchTimer_->isValid()) return;
        std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
        launchTimer_ = pf::Timer::scheduled(kLaunchFileDelay, false, [weak](pf::Timer&) {
            if (auto self = std::static_pointer_cast<ImportExcelViewController>(weak.lock())) self->openLaunchUrl();
        });
        return;
    }
    if (resumeUnderWay_ || sendScreenShown() || !VTSMSSendViewController::hasUnsentMessages()) return;
    startLookingForUnsentMessages();
}

bool ImportExcelViewController::sendScreenShown() const {
    const pf::ui::ViewController* root = this;
    while (root->parentViewController()) root = root->parentViewController();
    while (root->presentingViewController()) {
        root = root->presentingViewController();
        while (root->parentViewController()) root = root->parentViewController();
    }
    return holdsSendScreen(*root);
}

void ImportExcelViewController::openLaunchUrl() {
    if (launchTimer_) launchTimer_->invalidate();
    launchTimer_.reset();
    const std::optional<std::string> name = AppGlobals::pendingLaunchFileName();
    AppGlobals::setPendingLaunchFileName(std::nullopt);
    if (!name) return;
    // The slot names a file directly in the documents folder, nothing else.
    if (auto problem = VTContactsUtil::documentFileNameProblem(*name)) {
        NotifyWithErrorMessage(*problem);
        return;
    }
    processChooseFilePath(pf::format("%@%@", VTContactsUtil::documentFilePath(), *name));
}

// --- Choosing a file ---------------------------------------------------------------

void ImportExcelViewController::willPushViewController(const std::shared_ptr<pf::ui::ViewController>&) {
    if (pf::ui::TabBarController* tabs = tabBarController()) setHidden(*tabs, true);
}

void ImportExcelViewController::processChooseFilePath(const std::string& path) {
    std::shared_ptr<ParamsObject> params = AppGlobals::params();
    const std::string mobileHeader = params ? params->getAParam("SMS_COLUMN_TITLE_MOBILE").value_or("") : "";
    auto screen = VTSMSExcelScreens::makeSMSExcelViewController(path, mobileHeader, tr("Group SMS"));
    willPushViewController(screen);
    push(screen);
}

// --- The unfinished send -----------------------------------------------------------

void ImportExcelViewController::startLookingForUnsentMessages() {
    pf::ui::NavigationController* nav = navigationController();
    std::shared_ptr<pf::ui::View> over = nav ? nav->view() : view();
    resumeUnderWay_ = true;
    HUD_ = POProgressHUD::create(over);
    over->addSubview(HUD_);
    HUD_->setMode(POProgressHUD::kModeDeterminate);
    HUD_->setLabelText(tr("Find unsent messages"));
    HUD_->setDelegate(compose::as<POProgressHUDDelegate>(*this));
    HUD_->showWhileExecuting([hud = HUD_.get()] { waitProgressTask(*hud); }, true);
}

void ImportExcelViewController::waitProgressTask(POProgressHUD& hud) {
    hud.setProgress(0.5f);
    pf::Clock::sleepFor(1);
    hud.setProgress(1.0f);
    pf::Clock::sleepFor(1);
}

void ImportExcelViewController::hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) {
    if (!hud || hud != HUD_) return;
    HUD_->removeFromSuperview();
    HUD_.reset();
    askAboutUnsentMessages();
}

std::vector<std::string> ImportExcelViewController::missingFiles(const VTSMSSendViewController::SavedBatch& batch) {
    std::vector<std::string> missing;
    // A send to contacts may name only its report: no file to look for.
    if (!batch.sourceFilePath.empty() && VTSMSSendRecords::sourceIsFile() && !isPlainFile(batch.sourceFilePath))
        missing.push_back(pf::lastPathComponent(batch.sourceFilePath));
    for (const auto& a : batch.attachments) {
        if (!a || a->type != VTGroupAttachment::kTypePicture || a->filePath.empty()) continue;
        if (!isPlainFile(a->filePath)) missing.push_back(pf::lastPathComponent(a->filePath));
    }
    return missing;
}

void ImportExcelViewController::askAboutUnsentMessages() {
    // Gone meanwhile (ended elsewhere), or a send screen has taken it up
    // meanwhile on another tab: nothing to ask.
    if (sendScreenShown() || !VTSMSSendViewController::hasUnsentMessages()) {
        endLook();
        return;
    }
    batch_ = VTSMSSendViewController::loadPhonenumbers();
    const std::string source = pf::lastPathComponent(batch_->sourceFilePath);
    const int rows = static_cast<int>(batch_->phonenumbers.size());
    const int done = std::min(static_cast<int>(batch_->progressNo), rows);
    const std::string what = source.empty() ? tr("The last send") : pf::format(tr("Sending %@"), source);

    std::shared_ptr<pf::ui::AlertView> alert;
    const std::vector<std::string> missing = missingFiles(*batch_);
    if (!batch_->resumable()) {
        // Damaged: what it sent so far can still be reported, nothing more.
        std::string text = pf::format(tr("%@ cannot be resumed: its saved state is damaged (%@). The messages whose "
                                         "outcome cannot be known are reported as \"may have been sent\"; Discard "
                                         "writes the delivery report of what it sent."),
                                      what, pf::join(batch_->damage, ", "));
        for (const auto& notice : batch_->notices) text += "\n" + notice;
        alert = std::make_shared<pf::ui::AlertView>(tr("Unsent messages"), text,
                                                    compose::as<pf::ui::AlertViewDelegate>(*this), tr("Later"),
                                                    std::vector<std::string>{tr("Discard")});
        alert->setTag(kDamagedAlertTag);
    } else if (done >= rows) {
        // Every message had its turn: there is nothing to resume, only the
        // send to finish (its report, when it has results).
        std::string text =
            pf::format(tr("%@ stopped after its last message (%d of %d): nothing is left to send."), what, done, rows);
        for (const auto& notice : batch_->notices) text += "\n" + notice;
        alert = std::make_shared<pf::ui::AlertView>(tr("Unfinished send"), text,
                                                    compose::as<pf::ui::AlertViewDelegate>(*this), tr("Later"),
                                                    std::vector<std::string>{tr("Finish")});
        alert->setTag(kResumeAlertTag);
    } else if (!missing.empty()) {
        alert = std::make_shared<pf::ui::AlertView>(
            tr("Unsent messages"),
            pf::format(tr("%@ stopped after %d of %d messages and cannot be resumed: %@ is missing."), what, done,
                       rows, pf::join(missing, ", ")),
            compose::as<pf::ui::AlertViewDelegate>(*this), tr("Later"), std::vector<std::string>{tr("Discard")});
        alert->setTag(kMissingFilesAlertTag);
    } else {
        std::string text =
            pf::format(tr("%@ stopped after %d of %d messages. Resume it, or discard the rest?"), what, done, rows);
        for (const auto& notice : batch_->notices) text += "\n" + notice;
        alert = std::make_shared<pf::ui::AlertView>(
            tr("Unsent messages"), text,
            compose::as<pf::ui::AlertViewDelegate>(*this), tr("Later"),
            std::vector<std::string>{tr("Discard"), tr("Resume")});
        alert->setTag(kResumeAlertTag);
    }
    alert->show();
}

void ImportExcelViewController::alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) {
    if (alert.tag() != kResumeAlertTag && alert.tag() != kMissingFilesAlertTag && alert.tag() != kDamagedAlertTag) {
        VTChooseFileViewController::alertViewClickedButtonAtIndex(alert, buttonIndex);
        return;
    }
    if (buttonIndex == kDiscardButton) {
        discardSavedBatch();
    } else if (buttonIndex == kResumeButton && alert.tag() == kResumeAlertTag) {
        resumeSavedBatch();
    } else {
        endLook();  // kept for the next time
    }
}

void ImportExcelViewController::endLook() {
    batch_.reset();
    resumeUnderWay_ = false;
}

void ImportExcelViewController::discardSavedBatch() {
    // Past its last row nothing is discarded: the send is only finished.
    const bool nothingLeft = batch_ && batch_->resumable() &&
                             batch_->progressNo >= static_cast<std::int32_t>(batch_->phonenumbers.size());
    const std::string ended = nothingLeft ? tr("The send is finished.") : tr("The unsent messages were discarded.");
    endLook();
    std::string report;
    pf::Error error;
    if (!VTSMSSendViewController::discardUnsentMessages(&report, &error)) {
        // Kept: the next appearance asks again.
        NotifyWithErrorMessage(error.localizedDescription);
        return;
    }
    initData();
    if (myTableView()) myTableView()->reloadData();
    refreshView();
    if (report.empty() && error) {
        // A damaged send whose report could not be made: set aside.
        NotifyWithErrorMessage(error.localizedDescription + "\n" + ended);
        return;
    }
    if (report.empty()) {
        NotifyWithSuccessMessage(ended);
        return;
    }
    std::make_shared<pf::ui::AlertView>("", VTSMSSendViewController::reportGeneratedMessage(report),
                                        std::weak_ptr<pf::ui::AlertViewDelegate>(), tr("OK"))
        ->show();
}

void ImportExcelViewController::resumeSavedBatch() {
    VTSMSSendViewController::SavedBatch b = std::move(*batch_);
    endLook();
    if (sendScreenShown()) return;  // one run of a batch at a time
    // The screen the hand-over would have chosen: row by row for per-row
    // bodies or an account, else in windows through the composer.
    std::shared_ptr<VTSMSSendViewController> screen;
    if (b.bodies || b.smsServiceAccount) screen = std::make_shared<VTSMSSendIndividualViewController>();
    else screen = std::make_shared<VTSMSSendGroupViewController>();
    screen->setNavTitle(tr("Sending"));
    screen->takeSavedBatch(std::move(b));
    willPushViewController(screen);
    push(screen);
}
