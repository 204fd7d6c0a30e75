#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/VTChooseFileViewController.h"
#include "compose/VTSMSSendViewController.h"
#include "shell/ui/POProgressHUDDelegate.h"

namespace pf {
class Timer;
}
class POProgressHUD;

// The Files tab's root: the file chooser set up for spreadsheets (".xls",
// ".csv" and ".xlsx", newest first, with tick boxes and the mail, open-in and
// delete toolbar). A tap on a file pushes the spreadsheet message screen
// (VTSMSExcelScreens) for it. While files are ticked the toolbar takes the
// tab bar's place.
//
// Each time the tab appears, and once a send is discarded from it, the
// pictures a message screen deleted while a send still needed them are
// removed when no stored send names them any longer
// (VTPhotoAttachmentFiles::removeFilesNoLongerNeeded). Then:
//   - a file named in AppGlobals::pendingLaunchFileName is opened half a
//     second later, as if tapped, and the slot is cleared; a name that does
//     not name a file directly in the documents folder is refused;
//   - otherwise, when a send was left unfinished (a kill, a device that could
//     not send, a report that could not be written), an overlay looks for it
//     and the user is asked what to do: Resume continues it on the send
//     screen it was made for; Discard gives it up, writing the delivery
//     report of what it sent; Later keeps it for the next time. A batch is
//     never pushed again without that answer, so one that fails again does
//     not come back by itself.
// Before Resume is offered, the source spreadsheet and the pictures are
// compared with the stamps taken when the send began (VTSMSUnfinishedSend):
// when one is missing or no file, the user is told which, and may discard the
// batch or keep it; when one changed, the user is told which, and may resume
// the rest of the list as it was when the send began, discard it or keep it.
// A batch whose saved state is damaged is never resumed: the user is told
// what was damaged, and may discard it (with the report of what it sent) or
// keep it. When the report of a discarded send cannot be written, the user is
// told why, and may keep the send or give it up without its report. While an
// alert is up, the question waits until it has been answered. While one look is under way (the
// overlay, a question, the push), another appearance starts none, and while a
// send screen is up anywhere (its run is what is saved) nothing is offered,
// so a batch is never resumed twice at once.
//
// Thread safety: main thread only; the overlay's wait runs on its worker.
class ImportExcelViewController : public VTChooseFileViewController, public POProgressHUDDelegate {
public:
    // Alerts of the unfinished send.
    static constexpr int kResumeAlertTag = 70;
    static constexpr int kMissingFilesAlertTag = 71;
    static constexpr int kDamagedAlertTag = 72;
    static constexpr int kChangedFilesAlertTag = 73;
    static constexpr int kReportFailedAlertTag = 74;
    // The resume question's buttons are VTSMSUnfinishedSend's.
    // How long after the tab appears a launch file is opened.
    static constexpr double kLaunchFileDelay = 0.5;
    // How often the question looks again whether the alert it waits for
    // has gone.
    static constexpr double kAskAgainSeconds = 0.5;

    // Title "Files" and the tab's pictures.
    static std::shared_ptr<ImportExcelViewController> create();
    ImportExcelViewController();

    void viewDidLoad() override;
    void refreshView() override;
    void viewDidAppear(bool animated) override;

    // The overlay's task: half way, a second, all the way, a second.
    static void waitProgressTask(POProgressHUD& hud);
    // The overlay has gone: the question about the unfinished send.
    void hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) override;
    // Opens the launch file (the timer's call).
    void openLaunchUrl();

    // Hides the tab bar.
    void willPushViewController(const std::shared_ptr<pf::ui::ViewController>& screen) override;
    // Pushes the spreadsheet message screen for the file.
    void processChooseFilePath(const std::string& path) override;
    void alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) override;

    const std::shared_ptr<POProgressHUD>& HUD() const { return HUD_; }
    void setHUD(std::shared_ptr<POProgressHUD> hud) { HUD_ = std::move(hud); }
    // A look for an unfinished send is under way.
    bool resumeUnderWay() const { return resumeUnderWay_; }
    // A send screen is up anywhere in the program (on any tab's stack or
    // presented): its batch is being sent, so it is not offered.
    bool sendScreenShown() const;

private:
    void startLookingForUnsentMessages();
    void askAboutUnsentMessages();
    void resumeSavedBatch();
    void discardSavedBatch();
    void abandonSavedBatch();
    void endLook();

    std::shared_ptr<POProgressHUD> HUD_;
    std::shared_ptr<pf::Timer> launchTimer_;
    std::shared_ptr<pf::Timer> askTimer_;  // while the question waits for an alert to go
    bool resumeUnderWay_ = false;
    // The batch asked about, read when the overlay went.
    std::optional<VTSMSSendViewController::SavedBatch> batch_;
};
