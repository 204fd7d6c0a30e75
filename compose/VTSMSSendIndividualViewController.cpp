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
#include "platform/foundation/Threads.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "shell/ui/POProgressHUD.h"

using pf::messageui::MessageComposeResult;
using pf::messageui::MessageComposeViewController;

namespace {

bool isTablet() { return pf::Device::shared().idiom() == pf::Device::Idiom::Tablet; }

}  // namespace

VTSMSSendIndividualViewController::VTSMSSendIndividualViewController() { setProgressNo(0); }

VTSMSSendIndividualViewController::~VTSMSSendIndividualViewController() {
    if (stepTimer_) stepTimer_->invalidate();
}

// --- Start --------------------------------------------------------------------

void VTSMSSendIndividualViewController::viewDidLoad() {
    VTSMSSendViewController::viewDidLoad();
    transitionInProgress_ = false;
    beginRun();
    auto self = std::static_pointer_cast<VTSMSSendIndividualViewController>(shared_from_this());
    if (smsServiceAccount()) {
        stopSending_ = false;
        navigationItem().leftBarButtonItem = pf::ui::BarButtonItem::create(
            pf::ui::BarButtonSystemItem::Cancel, self, &VTSMSSendIndividualViewController::selectCancelAction);
        auto alert = std::make_shared<pf::ui::AlertView>(
            "",
            pf::format(tr("The app will send messages via %@ automatically without user interaction. Do you want to "
                          "continue?"),
                       smsServiceAccount()->server),
            std::static_pointer_cast<pf::ui::AlertViewDelegate>(self), tr("No"), std::vector<std::string>{tr("Yes")});
        alert->setTag(kConfirmAlertTag);
        alert->show();
        return;
    }
    if (!saveData()) {
        stopForUnrecordedSend();
        return;
    }
    startStepTimer(1.0);
}

void VTSMSSendIndividualViewController::viewWillAppear(bool animated) {
    VTSMSSendViewController::viewWillAppear(animated);
    transitionInProgress_ = false;
}

void VTSMSSendIndividualViewController::selectCancelAction() {
    if (cancelQuestionShown_ || isFinished()) return;
    auto self = std::static_pointer_cast<VTSMSSendIndividualViewController>(shared_from_this());
    auto alert = std::make_shared<pf::ui::AlertView>("", tr("Do you want to cancel sending messages?"),
                                                     std::static_pointer_cast<pf::ui::AlertViewDelegate>(self),
                                                     tr("No"), std::vector<std::string>{tr("Yes")});
    alert->setTag(kCancelAlertTag);
    cancelQuestionShown_ = true;
    alert->show();
}

// --- Stepping -----------------------------------------------------------------

void VTSMSSendIndividualViewController::startStepTimer(double interval) {
    if (stepTimer_) stepTimer_->invalidate();
    std::weak_ptr<VTSMSSendIndividualViewController> weak =
        std::static_pointer_cast<VTSMSSendIndividualViewController>(shared_from_this());
    stepTimer_ = pf::Timer::scheduled(interval, true, [weak](pf::Timer&) {
        if (auto self = weak.lock()) self->sendNext();
    });
}

void VTSMSSendIndividualViewController::sendNext() {
    if (isFinished()) {
        if (stepTimer_) stepTimer_->invalidate();
        return;
    }
    // A composer on screen, or the question whether to stop: nothing starts
    // until it is answered.
    if (transitionInProgress_ || cancelQuestionShown_) return;
    if (stepTimer_) stepTimer_->invalidate();
    stepTimer_.reset();
    if (stopSending_) {
        finishRun();
        return;
    }
    sendMessages();
}

void VTSMSSendIndividualViewController::sendMessages() {
    const std::int32_t p = progressNo();
    if (p >= rowCount()) {
        waitForTimeInterval(0.5);
        return;
    }
    if (isDuplicateRow(p)) {
        if (smsServiceAccount()) updateSendResult(kResultDuplicated, "", "", smsServiceAccount()->server);
        updateSelectedFrom(p, p + 1);
        updateProgress();
        advanceTo(p + 1);
        waitForTimeInterval(0.5);
        return;
    }
    saveProgress();
    if (std::optional<std::string> problem = rowProblem(p)) {
        pf::log(pf::LogLevel::Warning, pf::format("send: row %d is passed over: %@", p, *problem));
        if (smsServiceAccount()) updateSendResult(kResultFailed, "", *problem, smsServiceAccount()->server);
        updateProgress();
        advanceTo(p + 1);
        waitForTimeInterval(0.5);
        return;
    }
    if (smsServiceAccount()) sendThroughAccount(p);
    else sendThroughComposer(p);
}

// --- Through the account ------------------------------------------------------

void VTSMSSendIndividualViewController::sendThroughAccount(std::int32_t row) {
    std::shared_ptr<VTSMSServiceAccount> account = smsServiceAccount();
    const std::vector<std::string> numbers = numbersOfRow(row);
    // A retry of this row goes only to the numbers that certainly did not
    // get the message; a new row to all.
    std::vector<std::size_t> indices;
    if (record_ && record_->row == row && record_->numbers == numbers) {
        indices = record_->retryableIndices();
    } else {
        record_ = std::make_shared<VTSMSSendInFlight>(row, 1, account->server, numbers);
        for (std::size_t i = 0; i < numbers.size(); ++i) indices.push_back(i);
    }
    record_->setInFlight(indices);
    // In flight before anything can go out; if that cannot be stored,
    // nothing goes.
    if (!VTSMSSendRecords::saveInFlight(*record_)) {
        stopForUnrecordedSend();
        return;
    }
    std::vector<std::string> toNumbers;
    for (std::size_t i : indices) toNumbers.push_back(numbers[i]);
    startTime_ = pf::Clock::now();
    bool answered = false;
    pf::Error sendError;
    account->sendTextMessage(*bodyOfRow(row), toNumbers,
                             [&](const pf::Error&, const pf::Error& transportError) {
                                 answered = true;
                                 sendError = transportError;
                             });
    accountSendFinished(indices, answered, sendError);
}

void VTSMSSendIndividualViewController::accountSendFinished(const std::vector<std::size_t>& indices, bool answered,
                                                            const pf::Error& sendError) {
    std::shared_ptr<VTSMSServiceAccount> account = smsServiceAccount();
    const std::int32_t p = progressNo();
    pf::Error transportError = sendError;
    if (answered) {
        record_->takeReports(indices, account->numberReports());
    } else {
        // An account that cannot send never answers: nothing went out.
        transportError = pf::Error{VTSMSServiceAccount::kHTTPErrorDomain, VTSMSServiceAccount::kInternalErrorCode,
                                   pf::format(tr("Sending through %@ is not available in this version."), account->server),
                                   {}};
        std::vector<VTSMSServiceAccount::NumberReport> reports(indices.size(),
                                                               {VTSMSServiceAccount::NumberState::NotSent, transportError});
        record_->takeReports(indices, reports);
    }
    // The outcome goes into the record before it is recorded: a crash in
    // between leaves the same outcome behind.
    if (!VTSMSSendRecords::saveInFlight(*record_))
        pf::log(pf::LogLevel::Error, pf::format("send: the outcome of row %d was not stored with its record", p));
    recordRows(*record_);

    if (stopSending_) {
        finishRowRecord();
        updateProgress();
        advanceTo(p + 1);
        waitForTimeInterval(0.5);
        return;
    }
    transitionInProgress_ = false;
    if (transportError && !record_->retryableIndices().empty()) {
        refreshView();
        askToRetry(pf::format("%@\n%@", transportError.localizedDescription, tr("Do you want to retry again?")));
        return;
    }
    finishRowRecord();
    const double elapsed = pf::Clock::now() - startTime_;
    const double wait = std::max(usableInterval(VTGroupMessages::getMessageSendInterval()) - elapsed, 0.5);
    updateProgress();
    advanceTo(p + 1);
    waitForTimeInterval(wait);
}

void VTSMSSendIndividualViewController::finishRowRecord() {
    if (!record_) return;
    if (!VTSMSSendRecords::removeInFlight())
        pf::log(pf::LogLevel::Error, "send: a finished row stays recorded as in flight");
    record_.reset();
}

void VTSMSSendIndividualViewController::stopForUnrecordedSend() {
    if (stepTimer_) stepTimer_->invalidate();
    pf::ui::Application::shared().setIdleTimerDisabled(false);
    sendFinishWithErrorMessage(tr("Sending stopped: the progress of the messages cannot be saved, so a message "
                                  "could be sent twice."));
}

// --- Through the composer -----------------------------------------------------

void VTSMSSendIndividualViewController::sendThroughComposer(std::int32_t row) {
    if (!MessageComposeViewController::canSendText()) {
        sendFinishWithErrorMessage(
            pf::format(tr("Your %@ is not configured to send text messages."), VTContactsUtil::deviceName()));
        return;
    }
    const std::vector<std::string> numbers = numbersOfRow(row);
    record_ = std::make_shared<VTSMSSendInFlight>(row, 1, "", numbers);
    if (!VTSMSSendRecords::saveInFlight(*record_)) {
        stopForUnrecordedSend();
        return;
    }
    auto composer = std::make_shared<MessageComposeViewController>();
    transitionInProgress_ = true;
    composer->setBody(composerBody(*bodyOfRow(row)));
    composer->setRecipients(numbers);
    auto self = std::static_pointer_cast<VTSMSSendIndividualViewController>(shared_from_this());
    composer->setMessageComposeDelegate(std::static_pointer_cast<pf::messageui::MessageComposeViewControllerDelegate>(self));
    attachPictures(*composer, row);
    messageFailedAlertViewPresented_ = false;
    composer_ = composer;
    const std::uint64_t generation = ++composerGeneration_;
    std::weak_ptr<VTSMSSendIndividualViewController> weak = self;
    if (VTContactsUtil::belowOS6()) {
        messageComposeViewLaunched_ = messageComposeViewDismissed_ = true;
        composer->presentFrom(*this, true);
    } else {
        messageComposeViewLaunched_ = messageComposeViewDismissed_ = false;
        composer->presentFrom(*this, false, [weak, generation, row] {
            auto s = weak.lock();
            if (!s || s->composerGeneration_ != generation) return;
            s->messageComposeViewLaunched_ = true;
            pf::log(pf::LogLevel::Debug, pf::format("presentViewController completion no.%d", row));
        });
    }
    pf::log(pf::LogLevel::Debug, pf::format("presentModalViewController no.%d", row));
}

void VTSMSSendIndividualViewController::messageComposeViewControllerDidFinishWithResult(
    MessageComposeViewController& controller, MessageComposeResult result) {
    std::weak_ptr<VTSMSSendIndividualViewController> weak =
        std::static_pointer_cast<VTSMSSendIndividualViewController>(shared_from_this());
    const bool current = &controller == composer_.get();
    // From here on a late completion of this composer's appearance counts
    // for nothing.
    if (current) ++composerGeneration_;
    const std::uint64_t generation = composerGeneration_;
    controller.dismiss(false, [weak, generation, current] {
        auto s = weak.lock();
        if (s && current && s->composerGeneration_ == generation) s->messageComposeViewDismissed_ = true;
    });
    if (!current) return;
    composer_.reset();
    transitionInProgress_ = false;
    const std::int32_t p = progressNo();
    // The composer is gone: sent or not, the row's message is no longer on
    // its way. Composer sends record no result.
    finishRowRecord();
    if (result == MessageComposeResult::Sent) {
        updateSelectedFrom(p, p + 1);
        updateProgress();
        advanceTo(p + 1);
        waitForTimeInterval(p + 1 < rowCount() ? usableInterval(VTGroupMessages::getMessageSendInterval()) : 0.5);
        return;
    }
    if (!messageComposeViewLaunched_) {
        auto alert = std::make_shared<pf::ui::AlertView>(
            "",
            tr("Unable to present the message composition view. Please wait for a moment or reboot this app or your "
               "device and try again."),
            std::static_pointer_cast<pf::ui::AlertViewDelegate>(weak.lock()), tr("Cancel"),
            std::vector<std::string>{tr("Retry")});
        alert->setTag(kComposerFailedAlertTag);
        alert->show();
        return;
    }
    if (messageFailedAlertViewPresented_) return;
    messageFailedAlertViewPresented_ = true;
    askToRetry(tr("Do you want to retry again?"));
}

// --- Questions ----------------------------------------------------------------

void VTSMSSendIndividualViewController::askToRetry(const std::string& message) {
    auto self = std::static_pointer_cast<VTSMSSendIndividualViewController>(shared_from_this());
    auto alert = std::make_shared<pf::ui::AlertView>("", message, std::static_pointer_cast<pf::ui::AlertViewDelegate>(self),
                                                     tr("No"), std::vector<std::string>{tr("Yes")});
    alert->setTag(kRetryAlertTag);
    alert->show();
}

void VTSMSSendIndividualViewController::retryAnswered(bool yes) {
    if (yes) {
        waitForTimeInterval(1.0);
        return;
    }
    // The row is given up: its record goes, its result stays.
    finishRowRecord();
    const std::int32_t next = progressNo() + 1;
    advanceTo(next);
    if (next < rowCount()) {
        auto self = std::static_pointer_cast<VTSMSSendIndividualViewController>(shared_from_this());
        auto alert = std::make_shared<pf::ui::AlertView>(
            "", tr("Do you want to continue sending the remaining messages?"),
            std::static_pointer_cast<pf::ui::AlertViewDelegate>(self), tr("No"), std::vector<std::string>{tr("Yes")});
        alert->setTag(kContinueAlertTag);
        alert->show();
    } else {
        waitForTimeInterval(0.5);
    }
}

void VTSMSSendIndividualViewController::alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) {
    if (isFinished()) return;
    const bool yes = buttonIndex == 1;
    switch (alert.tag()) {
        case kContinueAlertTag:
            if (yes) {
                updateProgress();
                waitForTimeInterval(1.0);
            } else {
                finishRun();
            }
            break;
        case kRetryAlertTag:
        case kComposerFailedAlertTag:
            retryAnswered(yes);
            break;
        case kConfirmAlertTag:
            if (yes) {
                pf::ui::Application::shared().setIdleTimerDisabled(true);
                if (!saveData()) {
                    stopForUnrecordedSend();
                    return;
                }
                transitionInProgress_ = false;
                startStepTimer(1.0);
            } else {
                finishRun();
            }
            break;
        case kCancelAlertTag:
            cancelQuestionShown_ = false;
            if (yes) stopSending_ = true;
            break;
        default:
            break;
    }
}

// --- Waiting ------------------------------------------------------------------

void VTSMSSendIndividualViewController::waitForTimeInterval(double seconds) {
    if (HUD_) HUD_->removeFromSuperview();
    HUD_ = makeWaitingHUD(kWaitHUDTag);
    waitForSeconds_ = wholeSeconds(seconds);
    POProgressHUD* hud = HUD_.get();
    // The worker holds the overlay while it runs; it only sleeps and sets
    // the overlay's progress.
    HUD_->showWhileExecuting(
        [hud, total = waitForSeconds_] {
            if (total < 1) return;
            for (double elapsed = 0; elapsed < total;) {
                elapsed += 0.5;
                hud->setProgress(static_cast<float>(elapsed / total));
                pf::Clock::sleepFor(0.5);
            }
        },
        true);
}

void VTSMSSendIndividualViewController::hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) {
    if (!hud || hud != HUD_) {
        VTSMSSendViewController::hudWasHidden(hud);
        return;
    }
    hud->removeFromSuperview();
    HUD_.reset();
    if (isFinished()) return;
    if (!stopSending_ && progressNo() < rowCount()) {
        if (isTablet()) transitionInProgress_ = false;
        if (messageComposeViewLaunched_ && !messageComposeViewDismissed_) {
            pf::log(pf::LogLevel::Debug, "messageComposeViewDismissed==FALSE, waitForTimeInterval:1");
            waitForTimeInterval(1.0);
        } else {
            startStepTimer(0.5);
        }
        return;
    }
    finishRun();
}

void VTSMSSendIndividualViewController::finishRun() {
    if (stepTimer_) stepTimer_->invalidate();
    sendFinishWithMessage(std::nullopt);
}
