#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compose/VTSMSSendViewController.h"
#include "platform/messageui/MessageComposeViewController.h"
#include "platform/messageui/MessageComposeViewControllerDelegate.h"
#include "platform/ui/AlertViewDelegate.h"

namespace pf {
class Timer;
}
class VTSMSSendInFlight;

// Sends a batch one row at a time: automatically through the service account
// (after the user confirms, recording a result per recipient and pacing the
// rows by the class-wide send interval), or through the message composer,
// which the user confirms row by row. Duplicate rows are passed over.
//
// The loop runs on the main thread: a step timer starts each row; an account
// send blocks until the row's numbers are done; a countdown overlay (tag 11)
// paces the rows. After a transport error the user is asked whether to retry;
// a retry goes only to the row's numbers that certainly did not get the
// message. While the "cancel sending?" question is up, no row starts.
//
// Alerts by tag: 10 continue with the remaining rows, 20 retry, 30 confirm
// automatic sending, 40 cancel sending, 50 the composer could not be shown.
//
// Thread safety: main thread only; the countdown sleeps on the overlay's
// worker.
class VTSMSSendIndividualViewController : public VTSMSSendViewController,
                                          public pf::ui::AlertViewDelegate,
                                          public pf::messageui::MessageComposeViewControllerDelegate {
public:
    static constexpr int kContinueAlertTag = 10;
    static constexpr int kRetryAlertTag = 20;
    static constexpr int kConfirmAlertTag = 30;
    static constexpr int kCancelAlertTag = 40;
    static constexpr int kComposerFailedAlertTag = 50;
    static constexpr int kWaitHUDTag = 11;

    VTSMSSendIndividualViewController();
    ~VTSMSSendIndividualViewController() override;

    // The Cancel button of account runs: asks whether to stop (tag 40).
    void selectCancelAction();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // One turn of the step timer: runs a step unless a composer or the
    // cancel question is up.
    void sendNext();
    // One step: the row at progressNo.
    void sendMessages();

    void messageComposeViewControllerDidFinishWithResult(pf::messageui::MessageComposeViewController& controller,
                                                         pf::messageui::MessageComposeResult result) override;
    void alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) override;

    // Counts down the whole seconds of `seconds` on an overlay, then goes on.
    void waitForTimeInterval(double seconds);
    void hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) override;

    bool transitionInProgress() const { return transitionInProgress_; }
    bool stopSending() const { return stopSending_; }
    bool messageComposeViewLaunched() const { return messageComposeViewLaunched_; }
    bool messageFailedAlertViewPresented() const { return messageFailedAlertViewPresented_; }
    bool messageComposeViewDismissed() const { return messageComposeViewDismissed_; }
    std::int32_t waitForSeconds() const { return waitForSeconds_; }
    const std::shared_ptr<POProgressHUD>& HUD() const { return HUD_; }
    double startTime() const { return startTime_; }

private:
    void startStepTimer(double interval);
    void sendThroughAccount(std::int32_t row);
    void accountSendFinished(const std::vector<std::size_t>& indices, bool answered, const pf::Error& sendError);
    void sendThroughComposer(std::int32_t row);
    // The row's record has its outcome: it leaves the store.
    void finishRowRecord();
    // The rows in flight could not be recorded: nothing more is sent.
    void stopForUnrecordedSend();
    void askToRetry(const std::string& message);
    void retryAnswered(bool yes);
    void finishRun();

    bool transitionInProgress_ = false;
    bool stopSending_ = false;
    bool messageComposeViewLaunched_ = false;
    bool messageFailedAlertViewPresented_ = false;
    bool messageComposeViewDismissed_ = false;
    std::int32_t waitForSeconds_ = 0;
    std::shared_ptr<POProgressHUD> HUD_;
    double startTime_ = 0;

    bool cancelQuestionShown_ = false;
    std::shared_ptr<pf::Timer> stepTimer_;
    // The row on its way (or awaiting the retry question) and its numbers.
    std::shared_ptr<VTSMSSendInFlight> record_;
    std::shared_ptr<pf::messageui::MessageComposeViewController> composer_;
    // Tells the completions of an earlier composer from the current one's.
    std::uint64_t composerGeneration_ = 0;
};
