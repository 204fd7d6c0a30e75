#include "compose/VTSMSSendIndividualViewController.h"

#include <algorithm>
#include <cassert>

#include "compose/VTSMSSendInFlight.h"
#include "compose/VTSMSSendRecords.h"
#include "core/model/VTGroupMessages.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/net/RequestGate.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "shell/ui/POProgressHUD.h"

VTSMSSendIndividualViewController::VTSMSSendIndividualViewController()
    : VTSMSSendViewController({.tag = kWaitHUDTag, .stepSeconds = 0.5}) {
    setProgressNo(0);
}

VTSMSSendIndividualViewController::~VTSMSSendIndividualViewController() {
    if (intervalTimer_) intervalTimer_->invalidate();
    dropAhead();
}

// --- Start --------------------------------------------------------------------

void VTSMSSendIndividualViewController::viewDidLoad() {
    VTSMSSendViewController::viewDidLoad();
    setTransitionInProgress(false);
    if (pf::Error problem = accountProblem()) {
        // Requests without the account's password would only be refused:
        // nothing starts, and a saved batch (this one's, or an earlier
        // send's) stays as it is for a later resume.
        pf::log(pf::LogLevel::Error, "send: not started: " + problem.localizedDescription);
        std::weak_ptr<VTSMSSendIndividualViewController> weak =
            std::static_pointer_cast<VTSMSSendIndividualViewController>(shared_from_this());
        pf::RunLoop::main().post([weak, message = problem.localizedDescription] {
            if (auto s = weak.lock()) s->sendFinishWithErrorMessage(message);
        });
        return;
    }
    if (askAboutEarlierSend()) return;
    startRun();
}

void VTSMSSendIndividualViewController::startRun() {
    auto self = std::static_pointer_cast<VTSMSSendIndividualViewController>(shared_from_this());
    beginRun();
    if (isResumedRun() && smsServiceAccount()) {
        // The row the last run left with numbers still to go.
        std::shared_ptr<VTSMSSendInFlight> stored = VTSMSSendRecords::inFlight();
        if (stored && stored->row == progressNo() && !stored->serviceName.empty()) record_ = stored;
    }
    if (smsServiceAccount()) {
        stopSending_ = false;
        navigationItem().leftBarButtonItem = pf::ui::BarButtonItem::create(
            pf::ui::BarButtonSystemItem::Cancel, self, &VTSMSSendIndividualViewController::selectCancelAction);
        askYesNo(kConfirmAlertTag,
                 pf::format(tr("The app will send messages via %@ automatically without user interaction. Do you "
                               "want to continue?"),
                            smsServiceAccount()->server));
        return;
    }
    if (!saveData()) {
        stopForUnrecordedSend(true);
        return;
    }
    startStepTimer(1.0);
}

void VTSMSSendIndividualViewController::selectCancelAction() {
    if (cancelQuestionShown_ || isFinished()) return;
    cancelQuestionShown_ = true;
    askYesNo(kCancelAlertTag, tr("Do you want to cancel sending messages?"));
}

// --- Stepping -----------------------------------------------------------------

bool VTSMSSendIndividualViewController::mayStartStep() const {
    // A composer on screen, or the question whether to stop: nothing starts
    // until it is answered.
    return VTSMSSendViewController::mayStartStep() && !cancelQuestionShown_;
}

void VTSMSSendIndividualViewController::sendMessages() {
    if (stopSending_) {
        finishRun();
        return;
    }
    const std::int32_t p = progressNo();
    if (p >= rowCount()) {
        waitForTimeInterval(0.5);
        return;
    }
    if (isDuplicateRow(p)) {
        if (smsServiceAccount())
            updateSendResult(kResultDuplicated, "", duplicateMessage(p), smsServiceAccount()->server);
        updateSelectedFrom(p, p + 1);
        updateProgress();
        advanceTo(p + 1);
        waitForTimeInterval(0.5);
        return;
    }
    saveProgress();
    if (std::optional<std::string> problem = rowProblem(p)) {
        pf::log(pf::LogLevel::Warning, pf::format("send: row %d is passed over: %@", p + 1, *problem));
        beginRecordGroup();
        if (smsServiceAccount()) updateSendResult(kResultFailed, "", *problem, smsServiceAccount()->server);
        updateProgress();
        advanceTo(p + 1);
        commitRecordGroup(pf::format("the result of row %d", p + 1));
        waitForTimeInterval(0.5);
        return;
    }
    if (smsServiceAccount()) sendThroughAccount(p);
    else sendThroughComposer(p);
}

// --- Through the account ------------------------------------------------------

struct VTSMSSendIndividualViewController::NumberRequest {
    std::int32_t row = 0;
    std::size_t index = 0;
    std::string number;
    std::string body;
    std::shared_ptr<VTSMSServiceAccount> account;
    std::shared_ptr<pf::net::RequestGate> gate = std::make_shared<pf::net::RequestGate>();
    double startedAt = pf::Clock::now();
    // Main thread only.
    bool used = false;     // its turn came: its end is the number's outcome
    bool dropped = false;  // held back at its gate: nothing of it went

    // Whether this request (started ahead, and still waiting: one that ended
    // or was let go is no longer kept) serves the turn of number `i` of row `r`.
    bool fits(std::int32_t r, std::size_t i, const std::string& n, const std::string& b,
              const std::shared_ptr<VTSMSServiceAccount>& a) const {
        return row == r && index == i && number == n && body == b && account == a &&
               pf::Clock::now() - startedAt <= kAheadLimitSeconds;
    }
    void drop() {
        dropped = true;
        gate->refuse(pf::Error{"", 0, "the number's turn did not come", {}});
    }
};

void VTSMSSendIndividualViewController::sendThroughAccount(std::int32_t row) {
    std::shared_ptr<VTSMSServiceAccount> account = smsServiceAccount();
    const std::vector<std::string> numbers = numbersOfRow(row);
    // A retry of this row (or the row a killed run left) goes only to the
    // numbers that certainly did not get the message; a new row to all.
    if (record_ && record_->row == row && record_->numbers == numbers) {
        pendingNumbers_ = record_->retryableIndices();
    } else {
        record_ = std::make_shared<VTSMSSendInFlight>(row, 1, account->server, numbers);
        record_->contactIds = {contactIdOfRow(row).value_or(-1)};
        record_->setAll(VTSMSSendInFlight::NotSent);
        pendingNumbers_.clear();
        for (std::size_t i = 0; i < numbers.size(); ++i) pendingNumbers_.push_back(i);
    }
    startTime_ = pf::Clock::now();
    // The screen shows this row from now on, not the one before.
    updateProgress();
    sendNextNumber();
}

void VTSMSSendIndividualViewController::sendNextNumber() {
    if (isFinished() || !record_) return;
    if (pendingNumbers_.empty() || stopSending_) {
        accountRowFinished({});
        return;
    }
    if (cancelQuestionShown_) {
        numberAwaitsAnswer_ = true;
        return;
    }
    std::weak_ptr<VTSMSSendIndividualViewController> weak =
        std::static_pointer_cast<VTSMSSendIndividualViewController>(shared_from_this());
    // Two messages through the account never leave closer than the send
    // interval: counted from the earlier one's answer, the moment it has
    // certainly left (its request may wait in the network layer first).
    const double now = pf::Clock::now();
    if (lastMessageTime_ || notBefore_) {
        // A service that said how long to wait is not asked again sooner.
        const double due =
            std::max(lastMessageTime_ ? *lastMessageTime_ + usableInterval(VTGroupMessages::getMessageSendInterval())
                                      : now,
                     notBefore_.value_or(now));
        if (now < due) {
            if (intervalTimer_) intervalTimer_->invalidate();
            intervalTimer_ = pf::Timer::scheduled(due - now, false, [weak](pf::Timer&) {
                if (auto self = weak.lock()) self->sendNextNumber();
            });
            // The number connects while the interval runs out.
            if (!ahead_ && due - now < kAheadLimitSeconds) {
                const std::size_t next = pendingNumbers_.front();
                ahead_ = startNumberRequest(record_->row, next, record_->numbers[next], *bodyOfRow(record_->row));
            }
            return;
        }
    }
    const std::size_t index = pendingNumbers_.front();
    const std::string& number = record_->numbers[index];
    const std::string body = *bodyOfRow(record_->row);
    // The request connects while the number is stored in flight (or has
    // connected during the pause before it), and writes nothing before the
    // gate opens: in flight before anything can go out; if that cannot be
    // stored, nothing goes.
    std::shared_ptr<NumberRequest> request = std::exchange(ahead_, nullptr);
    if (!request || !request->fits(record_->row, index, number, body, smsServiceAccount())) {
        if (request) request->drop();
        request = startNumberRequest(record_->row, index, number, body);
    }
    request->used = true;
    requestUnderWay_ = true;
    notBefore_.reset();
    record_->setNumber(index, VTSMSSendInFlight::InFlight, {});
    if (!VTSMSSendRecords::saveInFlightBeforeRequest(*record_)) {
        request->drop();
        requestUnderWay_ = false;
        stopForUnrecordedSend();
        return;
    }
    request->gate->open();
    refreshView();
}

std::shared_ptr<VTSMSSendIndividualViewController::NumberRequest> VTSMSSendIndividualViewController::startNumberRequest(
    std::int32_t row, std::size_t index, const std::string& number, const std::string& body) {
    auto request = std::make_shared<NumberRequest>();
    request->row = row;
    request->index = index;
    request->number = number;
    request->body = body;
    request->account = smsServiceAccount();
    std::weak_ptr<VTSMSSendIndividualViewController> weak =
        std::static_pointer_cast<VTSMSSendIndividualViewController>(shared_from_this());
    // The handler holds the request; the request holds no handler.
    request->account->startSendingTextMessage(
        body, {number},
        [weak, request](const pf::Error&, const pf::Error& sendError) {
            if (request->dropped) return;
            auto self = weak.lock();
            if (!request->used) {
                // Ended before its turn, its gate never opened: nothing of it
                // went. The turn starts a request of its own.
                if (self && self->ahead_ == request) self->ahead_.reset();
                return;
            }
            using Report = VTSMSServiceAccount::NumberReport;
            const auto& reports = request->account->numberReports();
            const Report report =
                reports.empty() ? Report{VTSMSServiceAccount::NumberState::MaybeSent, sendError, {}} : reports.front();
            if (self) self->numberFinished(request->index, report, sendError);
        },
        request->gate);
    return request;
}

void VTSMSSendIndividualViewController::startNextRowAhead() {
    if (ahead_ || record_ || stopSending_ || cancelQuestionShown_ || isFinished() || !smsServiceAccount()) return;
    const std::int32_t row = progressNo();
    if (row >= rowCount() || isDuplicateRow(row) || rowProblem(row)) return;
    ahead_ = startNumberRequest(row, 0, numbersOfRow(row).front(), *bodyOfRow(row));
}

void VTSMSSendIndividualViewController::dropAhead() {
    if (std::shared_ptr<NumberRequest> request = std::exchange(ahead_, nullptr)) request->drop();
}

void VTSMSSendIndividualViewController::runEnded() { dropAhead(); }

void VTSMSSendIndividualViewController::numberFinished(std::size_t index,
                                                       const VTSMSServiceAccount::NumberReport& report,
                                                       const pf::Error& sendError) {
    requestUnderWay_ = false;
    // The interval and the pause are counted from the answer as it came in,
    // not from when this thread got round to it.
    const double now = pf::Clock::now();
    lastMessageTime_ = std::min(report.endedAt.value_or(now), now);
    if (!record_ || pendingNumbers_.empty() || pendingNumbers_.front() != index) return;
    pendingNumbers_.erase(pendingNumbers_.begin());
    record_->takeReports({index}, {report});
    // A service that is busy or limits the rate of requests has the next one
    // wait as long as it asked, counted from its answer.
    if (double wait = 0; VTSMSServiceAccount::isRateLimit(sendError, &wait))
        notBefore_ = *lastMessageTime_ + wait;
    if (VTSMSServiceAccount::isLoginRefusal(sendError)) {
        stopForRefusedLogin(sendError);
        return;
    }
    const bool rowEnds = sendError || (!isFinished() && (pendingNumbers_.empty() || stopSending_));
    if (!rowEnds) {
        // The outcome goes into the record before anything else: a crash in
        // between leaves the same outcome behind. It is stored while the send
        // interval runs; the next number's record waits for it, and nothing
        // goes out if it was lost.
        beginRecordGroup();
        (void)VTSMSSendRecords::saveInFlight(*record_);
        commitRecordGroupLater();
        sendNextNumber();
        return;
    }
    // The row ends with this answer: the number's outcome, the row's result,
    // the position past it and the record's removal are stored together, so
    // a crash leaves either the record with its numbers' states or all of
    // the rest, never a row that could be sent again. They are stored while
    // the pause after the row runs; the next step waits for them.
    beginRecordGroup();
    (void)VTSMSSendRecords::saveInFlight(*record_);
    accountRowFinished(sendError, lastMessageTime_);
    commitRecordGroupLater();
}

void VTSMSSendIndividualViewController::accountRowFinished(const pf::Error& transportError,
                                                           std::optional<double> answeredAt) {
    // A number of the row that connected ahead does not go with it.
    dropAhead();
    const std::int32_t p = progressNo();
    recordRows(*record_);
    logRowOutcome();
    if (stopSending_) {
        updateProgress();
        advanceTo(p + 1);
        stepRecordDone();
        waitForTimeInterval(0.5);
        return;
    }
    setTransitionInProgress(false);
    if (transportError && !record_->retryableIndices().empty()) {
        refreshView();
        askToRetry(pf::format("%@\n%@", pf::sentence(transportError.localizedDescription),
                              tr("Do you want to retry again?")));
        return;
    }
    const double elapsed = pf::Clock::now() - startTime_;
    const double wait = std::max(usableInterval(VTGroupMessages::getMessageSendInterval()) - elapsed, 0.5);
    updateProgress();
    // Past the row before its record goes: a kill in between must not leave
    // the row to be sent again.
    advanceTo(p + 1);
    stepRecordDone();
    waitForTimeInterval(wait, answeredAt);
}

void VTSMSSendIndividualViewController::logRowOutcome() const {
    const VTSMSSendInFlight::Result result = record_->result();
    pf::log(pf::LogLevel::Info,
            result.code == kResultSent
                ? pf::format("send: row %d of %d: sent", record_->row + 1, rowCount())
                : pf::format("send: row %d of %d: failed: %@", record_->row + 1, rowCount(), result.errorMessage));
}

void VTSMSSendIndividualViewController::stopForRefusedLogin(const pf::Error& refusal) {
    dropAhead();
    if (intervalTimer_) intervalTimer_->invalidate();
    std::shared_ptr<VTSMSServiceAccount> account = smsServiceAccount();
    // Every request with this login would be refused too: the run ends
    // here, once. The row stays in flight with its numbers' states (the
    // refused ones certainly not sent), the position on it and the rows
    // after it unsent, so that a resume, once the account is mended, sends
    // each of them once.
    beginRecordGroup();
    (void)VTSMSSendRecords::saveInFlight(*record_);
    if (!commitRecordGroup(pf::format("the record of row %d", record_->row + 1))) {
        stopForUnrecordedSend();
        return;
    }
    pf::log(pf::LogLevel::Warning,
            pf::format("send: stopped at row %d of %d: the service refused the login of the %@ account %@",
                       record_->row + 1, rowCount(), account->server, account->username));
    stopStepTimer();
    pf::ui::Application::shared().setIdleTimerDisabled(false);
    auto alert = std::make_shared<pf::ui::AlertView>(
        "",
        pf::format(tr("%@ did not accept the login of the account %@, so sending has stopped. %@\nThe messages not "
                      "sent yet are kept: enter the account's current credentials under Settings, SMS Service "
                      "Accounts, then resume the send from the Files tab."),
                   account->server, account->username, pf::sentence(refusal.localizedDescription)),
        std::weak_ptr<pf::ui::AlertViewDelegate>{}, tr("OK"));
    alert->show();
    sendFinishWithErrorMessage(std::nullopt);
}

void VTSMSSendIndividualViewController::refreshView() {
    VTSMSSendViewController::refreshView();
    if (!requestUnderWay_ || !tableFooterLabel()) return;
    // The row shown is on its way; after a stop, the screen waits for its
    // answer before it ends.
    tableFooterLabel()->setText(stopSending_
                                    ? tr("Stopping: waiting for the service's answer to the message on its way.")
                                    : tr("Sending..."));
}

void VTSMSSendIndividualViewController::stepRecordDone() {
    if (!record_) return;
    if (!VTSMSSendRecords::removeInFlight())
        pf::log(pf::LogLevel::Error, "send: a finished row stays recorded as in flight");
    record_.reset();
    pendingNumbers_.clear();
}

// --- Through the composer -----------------------------------------------------

void VTSMSSendIndividualViewController::sendThroughComposer(std::int32_t row) {
    if (!composerAvailable()) return;
    const std::vector<std::string> numbers = numbersOfRow(row);
    record_ = std::make_shared<VTSMSSendInFlight>(row, 1, "", numbers);
    record_->contactIds = {contactIdOfRow(row).value_or(-1)};
    record_->presentedAt = pf::Clock::now();
    if (!VTSMSSendRecords::saveInFlight(*record_)) {
        stopForUnrecordedSend();
        return;
    }
    presentComposer(numbers, *bodyOfRow(row), row);
}

// --- Questions ----------------------------------------------------------------

void VTSMSSendIndividualViewController::continueSending() {
    updateProgress();
    waitForTimeInterval(retryWait());
}

double VTSMSSendIndividualViewController::retryWait() const {
    // The countdown covers what a busy service asked to wait.
    return std::max(1.0, notBefore_ ? *notBefore_ - pf::Clock::now() : 0.0);
}

void VTSMSSendIndividualViewController::alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) {
    if (isFinished()) return;
    const bool yes = buttonIndex == 1;
    switch (alert.tag()) {
        case kConfirmAlertTag:
            if (yes) {
                pf::ui::Application::shared().setIdleTimerDisabled(true);
                if (!saveData()) {
                    stopForUnrecordedSend(true);
                    return;
                }
                setTransitionInProgress(false);
                startStepTimer(1.0);
            } else {
                finishRun();
            }
            break;
        case kCancelAlertTag:
            cancelQuestionShown_ = false;
            if (yes) {
                stopSending_ = true;
                refreshView();
                if (notBefore_ && *notBefore_ > pf::Clock::now()) {
                    // The wait a busy service asked for ends now: nothing
                    // more goes out, and the run ends at once.
                    if (intervalTimer_ && intervalTimer_->isValid()) {
                        intervalTimer_->invalidate();
                        numberAwaitsAnswer_ = true;
                    }
                    endCountdown();
                }
            }
            // A number of the row held back by the question goes now, or
            // the row ends here.
            if (numberAwaitsAnswer_) {
                numberAwaitsAnswer_ = false;
                sendNextNumber();
            }
            break;
        default:
            VTSMSSendViewController::alertViewClickedButtonAtIndex(alert, buttonIndex);
            break;
    }
}

// --- Waiting ------------------------------------------------------------------

void VTSMSSendIndividualViewController::countdownEnded() {
    if (!stopSending_ && progressNo() < rowCount()) {
        resumeStepping();
        startNextRowAhead();
        return;
    }
    finishRun();
}

void VTSMSSendIndividualViewController::finishRun() {
    if (record_ && smsServiceAccount()) {
        record_->markUnknownOutcomes();
        recordRows(*record_);
    }
    VTSMSSendViewController::finishRun();
}
