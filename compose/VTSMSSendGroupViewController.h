#pragma once

#include <cstdint>
#include <memory>

#include "compose/VTSMSSendViewController.h"
#include "compose/VTSMSSendWindow.h"
#include "platform/messageui/MessageComposeViewController.h"
#include "platform/messageui/MessageComposeViewControllerDelegate.h"
#include "platform/ui/AlertViewDelegate.h"

namespace pf {
class Timer;
}

// Sends a batch whose rows share one body (smsBody) through the message
// composer: the rows are cut into windows of at most the class-wide
// recipients-per-message setting (duplicates passed over, and never rows of
// blocks whose pictures differ), one composer per window with all its
// numbers, the class-wide group interval counted down between two windows.
// It records no per-recipient results.
//
// Alerts by tag: 10 continue with the remaining windows, 20 retry the window,
// 50 the composer could not be shown.
//
// Thread safety: main thread only; the countdown sleeps on the overlay's
// worker.
class VTSMSSendGroupViewController : public VTSMSSendViewController,
                                     public pf::ui::AlertViewDelegate,
                                     public pf::messageui::MessageComposeViewControllerDelegate {
public:
    static constexpr int kContinueAlertTag = 10;
    static constexpr int kRetryAlertTag = 20;
    static constexpr int kComposerFailedAlertTag = 50;

    VTSMSSendGroupViewController();
    ~VTSMSSendGroupViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void sendNext();
    // One step: the window from progressNo.
    void sendMessages();

    void messageComposeViewControllerDidFinishWithResult(pf::messageui::MessageComposeViewController& controller,
                                                         pf::messageui::MessageComposeResult result) override;
    void alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) override;

    void waitForTimeInterval(double seconds);
    void hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) override;

    // The window from `first`, as a composer takes it.
    VTSMSSendWindow windowFrom(std::int32_t first) const;

    bool transitionInProgress() const { return transitionInProgress_; }
    bool messageComposeViewLaunched() const { return messageComposeViewLaunched_; }
    bool messageFailedAlertViewPresented() const { return messageFailedAlertViewPresented_; }
    bool messageComposeViewDismissed() const { return messageComposeViewDismissed_; }
    std::int32_t recipientsCount() const { return recipientsCount_; }
    std::int32_t duplicatesCount() const { return duplicatesCount_; }
    std::int32_t waitForSeconds() const { return waitForSeconds_; }
    const std::shared_ptr<POProgressHUD>& HUD() const { return HUD_; }

private:
    void startStepTimer(double interval);
    void finishWindowRecord();
    void retryAnswered(bool yes);
    void finishRun();

    bool transitionInProgress_ = false;
    bool messageComposeViewLaunched_ = false;
    bool messageFailedAlertViewPresented_ = false;
    bool messageComposeViewDismissed_ = false;
    std::int32_t recipientsCount_ = 0;
    std::int32_t duplicatesCount_ = 0;
    std::int32_t waitForSeconds_ = 0;
    std::shared_ptr<POProgressHUD> HUD_;

    std::shared_ptr<pf::Timer> stepTimer_;
    // Rows the current window covers, duplicates included.
    std::int32_t windowRows_ = 0;
    bool windowInFlight_ = false;
    std::shared_ptr<pf::messageui::MessageComposeViewController> composer_;
    std::uint64_t composerGeneration_ = 0;
};
