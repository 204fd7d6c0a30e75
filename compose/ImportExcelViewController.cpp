/*
 * The Files tab's root: a file chooser limited to .xls, .csv and .xlsx that pushes a spreadsheet
 * screen for a chosen file, and opens a file handed over at launch after a delay. On an appearance
 * with no launch file, it looks for an unfinished send as a chain of steps:
 * startLookingForUnsentMessages shows a progress HUD, and hudWasHidden calls
 * askAboutUnsentMessages. That step loads the saved batch into batch_ and shows an alert tagged by
 * the batch's kind; the button tapped leads to discardSavedBatch, resumeSavedBatch or endLook.
 * resumeUnderWay_ is set when the look starts and cleared by endLook, so further appearances do
 * not start a second look. The tab bar is hidden while a screen is pushed over the list or rows
 * are selected.
 */
#include "compose/ImportExcelViewController.h"

#include <filesystem>
#include <system_error>

#include "compose/ComposeSupport.h"
#include "compose/VTPhotoAttachmentFiles.h"
#include "compose/VTSMSExcelScreens.h"
#include "compose/VTSMSExcelViewController.h"
#include "compose/VTSMSSendRecords.h"
#include "compose/VTSMSUnfinishedSend.h"
#include "core/model/VTGroupAttachment.h"
#include "core/storage/ParamsObject.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "shell/AppGlobals.h"
#include "shell/ui/POProgressHUD.h"
#include "shell/ui/TabBarShowHideBar.h"

namespace {

// Whether a send screen is in `screen`'s containers or presentations.
bool holdsSendScreen(const pf::ui::ViewController& screen) {
    // Searches downward through child screens and then the presented screen, so a send screen
    // inside a navigation stack, or shown modally, is found.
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
    // Below OS 7 the selected picture is the item's only image; later systems get separate normal
    // and selected pictures.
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

// The base class refreshes the list first, so selectedCount reflects the current selection.
void ImportExcelViewController::refreshView() {
    VTChooseFileViewController::refreshView();
    // Only while the list is the top of its stack: a screen pushed over it
    // keeps the tab bar hidden.
    pf::ui::NavigationController* nav = navigationController();
    pf::ui::TabBarController* tabs = tabBarController();
    // With no navigation controller the list counts as the top; any selected rows then hide the
    // tab bar.
    if (!tabs || (nav && nav->topViewController().get() != this)) return;
    setHidden(*tabs, selectedCount() > 0);
}

// --- Appearing ---------------------------------------------------------------------

void ImportExcelViewController::viewDidAppear(bool animated) {
    // Refreshing on each appearance shows the tab bar again when the user returns to the list with
    // nothing selected.
    VTChooseFileViewController::viewDidAppear(animated);
    refreshView();
    // At launch and whenever a screen above has left: the pictures deleted
    // while a send needed them go once it has ended, and so do those of a
    // spreadsheet screen that went without letting go of them (a kill).
    VTPhotoAttachmentFiles::removeUnheldCopies({VTSMSExcelViewController::kAttachmentFilePattern,
                                                VTSMSExcelViewController::kAttachmentThumbFilePattern});
    // A pending launch file takes precedence: this appearance does not look for unsent messages.
    if (AppGlobals::pendingLaunchFileName()) {
        // One opening per launch file, however often the tab appears meanwhile.
        if (launchTimer_ && launchTimer_->isValid()) return;
        // The timer holds the screen weakly; if the screen is gone when it fires, nothing happens.
        std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
        launchTimer_ = pf::Timer::scheduled(kLaunchFileDelay, false, [weak](pf::Timer&) {
            if (auto self = std::static_pointer_cast<ImportExcelViewController>(weak.lock())) self->openLaunchUrl();
        });
        return;
    }
    // Skipped while a look is already running, while a send screen is shown anywhere, or when
    // nothing is unsent.
    if (resumeUnderWay_ || sendScreenShown() || !VTSMSSendViewController::hasUnsentMessages()) return;
    startLookingForUnsentMessages();
}

// Climbs to the root of the whole hierarchy, from parents up through each presenting screen and
// its parents, so that holdsSendScreen can search every tab and modal from there.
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
    // The timer and the slot are cleared before the name is checked, so each launch file is tried
    // at most once, even when its name is rejected.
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
    // With no params, or no value set, the heading is empty; the factory registered in
    // ComposeScreens then keeps its default column.
    const std::string mobileHeader = params ? params->getAParam("SMS_COLUMN_TITLE_MOBILE").value_or("") : "";
    auto screen = VTSMSExcelScreens::makeSMSExcelViewController(path, mobileHeader, tr("Group SMS"));
    willPushViewController(screen);
    push(screen);
}

// --- The unfinished send -----------------------------------------------------------

void ImportExcelViewController::startLookingForUnsentMessages() {
    pf::ui::NavigationController* nav = navigationController();
    // Shown over the navigation controller's view when there is one, so the HUD covers the
    // navigation bar too.
    std::shared_ptr<pf::ui::View> over = nav ? nav->view() : view();
    resumeUnderWay_ = true;
    HUD_ = POProgressHUD::create(over);
    over->addSubview(HUD_);
    HUD_->setMode(POProgressHUD::kModeDeterminate);
    HUD_->setLabelText(tr("Find unsent messages"));
    HUD_->setDelegate(compose::as<POProgressHUDDelegate>(*this));
    // The task receives the HUD as a raw reference; HUD_ keeps it alive until hudWasHidden
    // releases it.
    HUD_->showWhileExecuting([hud = HUD_.get()] { waitProgressTask(*hud); }, true);
}

// Only paces the HUD: progress goes to half, then to full, with a pause after each; nothing is
// looked up here.
void ImportExcelViewController::waitProgressTask(POProgressHUD& hud) {
    hud.setProgress(0.5f);
    pf::Clock::sleepFor(1);
    hud.setProgress(1.0f);
    pf::Clock::sleepFor(1);
}

void ImportExcelViewController::hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) {
    // Other HUDs are ignored; this one is removed and released before the question is asked, so it
    // is never left on screen behind the alert.
    if (!hud || hud != HUD_) return;
    HUD_->removeFromSuperview();
    HUD_.reset();
    askAboutUnsentMessages();
}

void ImportExcelViewController::askAboutUnsentMessages() {
    // Gone meanwhile (ended elsewhere), or a send screen has taken it up
    // meanwhile on another tab: nothing to ask.
    if (sendScreenShown() || !VTSMSSendViewController::hasUnsentMessages()) {
        endLook();
        return;
    }
    // An alert on screen (such as why a send's report could not be written)
    // is read first: the question comes once it has been answered.
    if (pf::ui::AlertStack::shared().top()) {
        std::weak_ptr<pf::ui::ViewController> weak = weak_from_this();
        // Retried after kAskAgainSeconds until no alert is on top; resumeUnderWay_ stays set
        // meanwhile, so appearances in between do not start a new look.
        askTimer_ = pf::Timer::scheduled(kAskAgainSeconds, false, [weak](pf::Timer&) {
            if (auto self = std::static_pointer_cast<ImportExcelViewController>(weak.lock()))
                self->askAboutUnsentMessages();
        });
        return;
    }
    // Kept in batch_ until the answer arrives; resumeSavedBatch moves the batch out of it.
    batch_ = VTSMSSendViewController::loadPhonenumbers();
    const VTSMSUnfinishedSend::Question q = VTSMSUnfinishedSend::question(*batch_, false);
    auto alert = std::make_shared<pf::ui::AlertView>(q.title, q.message, compose::as<pf::ui::AlertViewDelegate>(*this),
                                                     q.keepButton, q.otherButtons);
    // NothingLeft shares the resume tag, so it is handled like Resumable when a button is tapped.
    switch (q.kind) {
        case VTSMSUnfinishedSend::Kind::Damaged: alert->setTag(kDamagedAlertTag); break;
        case VTSMSUnfinishedSend::Kind::Blocked: alert->setTag(kMissingFilesAlertTag); break;
        case VTSMSUnfinishedSend::Kind::Changed: alert->setTag(kChangedFilesAlertTag); break;
        case VTSMSUnfinishedSend::Kind::NothingLeft:
        case VTSMSUnfinishedSend::Kind::Resumable: alert->setTag(kResumeAlertTag); break;
    }
    alert->show();
}

void ImportExcelViewController::alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) {
    // The report-failed alert comes from an earlier discard, which already called endLook.
    if (alert.tag() == kReportFailedAlertTag) {
        if (buttonIndex == VTSMSUnfinishedSend::kDiscardWithoutReportButton) abandonSavedBatch();
        return;  // else kept: the next appearance asks again
    }
    if (alert.tag() != kResumeAlertTag && alert.tag() != kMissingFilesAlertTag && alert.tag() != kDamagedAlertTag &&
        alert.tag() != kChangedFilesAlertTag) {
        VTChooseFileViewController::alertViewClickedButtonAtIndex(alert, buttonIndex);
        return;
    }
    // Only Resume and Changed accept the resume button; on Damaged or Blocked it ends the look and
    // keeps the batch.
    const bool resumable = alert.tag() == kResumeAlertTag || alert.tag() == kChangedFilesAlertTag;
    if (buttonIndex == VTSMSUnfinishedSend::kDiscardButton) {
        discardSavedBatch();
    } else if (buttonIndex == VTSMSUnfinishedSend::kResumeButton && resumable) {
        resumeSavedBatch();
    } else {
        endLook();  // kept for the next time
    }
}

void ImportExcelViewController::endLook() {
    if (askTimer_) askTimer_->invalidate();
    askTimer_.reset();
    batch_.reset();
    resumeUnderWay_ = false;
}

void ImportExcelViewController::discardSavedBatch() {
    // Past its last row nothing is discarded: the send is only finished.
    const bool nothingLeft = batch_ && batch_->resumable() &&
                             batch_->progressNo >= static_cast<std::int32_t>(batch_->phonenumbers.size());
    const std::string ended = nothingLeft ? tr("The send is finished.") : tr("The unsent messages were discarded.");
    // Cleared before the discard is tried, so a failed discard leaves no look under way and the
    // report-failed alert drives what happens next.
    endLook();
    std::string report;
    pf::Error error;
    if (!VTSMSSendViewController::discardUnsentMessages(&report, &error)) {
        // Kept unless the user gives it up without its report: every send
        // can end one way or another.
        VTSMSUnfinishedSend::askAfterReportFailed(error, compose::as<pf::ui::AlertViewDelegate>(*this),
                                                  kReportFailedAlertTag);
        return;
    }
    // Runs only after a successful discard: the files the batch held are removed and the list is
    // reloaded.
    VTPhotoAttachmentFiles::removeFilesNoLongerNeeded();
    initData();
    if (myTableView()) myTableView()->reloadData();
    refreshView();
    // Three outcomes: an error with no report, neither an error nor a report (a plain notice), or
    // a report, which gets its own alert.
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

void ImportExcelViewController::abandonSavedBatch() {
    // Reached only from the report-failed alert's discard-without-report button.
    VTSMSSendViewController::abandonUnsentMessages();
    VTPhotoAttachmentFiles::removeFilesNoLongerNeeded();
    initData();
    if (myTableView()) myTableView()->reloadData();
    refreshView();
    NotifyWithSuccessMessage(tr("The send was discarded without its report."));
}

void ImportExcelViewController::resumeSavedBatch() {
    // Moved out before endLook resets batch_; batch_ is set here because the resume buttons come
    // only from the alert that askAboutUnsentMessages shows after loading it.
    VTSMSSendViewController::SavedBatch b = std::move(*batch_);
    endLook();
    // Rechecked after the alert, since a send screen may have opened while the question was on
    // screen.
    if (sendScreenShown()) return;  // one run of a batch at a time
    std::shared_ptr<VTSMSSendViewController> screen = VTSMSUnfinishedSend::resumeScreen(std::move(b));
    willPushViewController(screen);
    push(screen);
}
