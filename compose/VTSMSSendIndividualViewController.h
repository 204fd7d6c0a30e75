#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/VTSMSSendViewController.h"

namespace pf {
class Timer;
}
class VTSMSSendInFlight;

// Sends a batch one row at a time: automatically through the service account
// (after the user confirms, recording a result per recipient and pacing the
// rows by the class-wide send interval), or through the message composer,
// which the user confirms row by row. Duplicate rows are passed over.
//
// The loop runs on the main thread: a step timer starts each row; a
// countdown overlay (tag 11) paces the rows. Through an account the row's
// numbers go one at a time, each recorded as in flight before its request
// goes out and with its outcome after; the request runs off the main thread,
// so the screen keeps answering meanwhile, and a stop asked for during it
// takes effect once that number's outcome is known. A message through the
// account leaves at least the send interval after the previous one's answer.
// While that pause runs out, the next number's request connects; it writes
// nothing before the number's turn, and goes unused if the run stops first
// or the turn comes more than kAheadLimitSeconds after it connected (the
// number then goes on a request of its own). After a transport error the
// user is asked whether to retry; a retry goes only to the row's numbers that
// certainly did not get the message. A service that is busy or limits the
// rate of requests is not asked again before the wait it named has passed;
// a stop asked for during that wait ends it at once.
// A login the service refused ends the run at once with one alert: the row
// stays in flight with what became of its numbers, and it and the rows after
// it are left for a resume once the account is mended. While the "cancel
// sending?" question is up, no row and no number starts. While a request
// runs, the screen shows its row as on its way (and, after a stop, that it
// waits for that answer).
//
// A send through an account whose password cannot be read does not start:
// the screen says why and leaves, and nothing stored changes.
//
// Alerts by tag: 10 continue with the remaining rows, 20 retry, 30 confirm
// automatic sending, 40 cancel sending, 50 the composer could not be shown.
//
// Thread safety: main thread only; the countdown sleeps on the overlay's
// worker.
class VTSMSSendIndividualViewController : public VTSMSSendViewController {
public:
    static constexpr int kConfirmAlertTag = 30;
    static constexpr int kCancelAlertTag = 40;
    static constexpr int kWaitHUDTag = 11;

    VTSMSSendIndividualViewController();
    ~VTSMSSendIndividualViewController() override;

    // The Cancel button of account runs: asks whether to stop (tag 40).
    void selectCancelAction();

    void viewDidLoad() override;

    // One step: the row at progressNo (or the end, once a stop was asked
    // for).
    void sendMessages() override;

    // The base's view, and, while a request runs, its row's state below it.
    void refreshView() override;

    // Confirm (tag 30) and cancel (40); the rest as every send screen.
    void alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) override;

    // A number's request is under way.
    bool requestUnderWay() const { return requestUnderWay_; }
    bool stopSending() const { return stopSending_; }
    double startTime() const { return startTime_; }

protected:
    // Not while a composer or the cancel question is up.
    bool mayStartStep() const override;
    void startRun() override;
    void countdownEnded() override;
    // The row's record has its outcome: it leaves the store.
    void stepRecordDone() override;
    void continueSending() override;
    double retryWait() const override;
    // A row a resumed run was to finish, given up: what is known of its
    // numbers is its outcome.
    void finishRun() override;
    void runEnded() override;

private:
    // A number's request, held at its gate until its turn: started at that
    // turn, or ahead of it while the pause before it runs, so that its
    // connection is made by then.
    struct NumberRequest;
    // A request started ahead is used only this long after it started; an
    // older one goes unused (its connection may have been closed meanwhile).
    static constexpr double kAheadLimitSeconds = 5;

    std::shared_ptr<NumberRequest> startNumberRequest(std::int32_t row, std::size_t index, const std::string& number,
                                                      const std::string& body);
    // While the pause before the next row runs, its first number's request
    // connects (nothing of it is written before its turn).
    void startNextRowAhead();
    // Lets go of the request started ahead, if any: it ends at its gate,
    // nothing of it sent, and its end is not reported.
    void dropAhead();
    void sendThroughAccount(std::int32_t row);
    // Sends the next number of the row in flight that is still to go, once
    // the send interval since the last message has passed; ends the row
    // when none is left.
    void sendNextNumber();
    void numberFinished(std::size_t index, const VTSMSServiceAccount::NumberReport& report,
                        const pf::Error& sendError);
    // The row in flight has ended (every number done, a transport error, or
    // a stop): its outcome is recorded, then the retry question or the wait,
    // counted from `answeredAt` when the row ended with an answer.
    void accountRowFinished(const pf::Error& transportError, std::optional<double> answeredAt = std::nullopt);
    // The login was refused: the run ends, its rows kept for a resume.
    void stopForRefusedLogin(const pf::Error& refusal);
    // Logs what became of the row in flight, as it is recorded.
    void logRowOutcome() const;
    void sendThroughComposer(std::int32_t row);

    bool stopSending_ = false;
    double startTime_ = 0;

    bool cancelQuestionShown_ = false;
    // The row on its way (or awaiting the retry question) and its numbers.
    std::shared_ptr<VTSMSSendInFlight> record_;
    // Through an account: the numbers of record_ still to go this time, in
    // order; a request under way; the next number waiting for the answer to
    // the cancel question; the wait for the send interval; when the last
    // message's answer came (clock time).
    std::vector<std::size_t> pendingNumbers_;
    bool requestUnderWay_ = false;
    bool numberAwaitsAnswer_ = false;
    std::shared_ptr<pf::Timer> intervalTimer_;
    std::optional<double> lastMessageTime_;
    // No request before this clock time: the wait a busy service asked for.
    std::optional<double> notBefore_;
    // The request started ahead of its turn, not yet used.
    std::shared_ptr<NumberRequest> ahead_;
};
