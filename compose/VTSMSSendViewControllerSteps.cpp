// The send screens' shared run: the step timer, the countdown between two
// steps, the message composer, and the questions both screens ask.
#include "compose/VTSMSSendViewController.h"

#include <algorithm>
#include <mutex>

#include "compose/VTSMSSendRecords.h"
#include "core/model/VTGroupMessages.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/messageui/MessageComposeViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "shell/ui/POProgressHUD.h"

using pf::messageui::MessageComposeResult;
using pf::messageui::MessageComposeViewController;

namespace {

// The most of a late countdown that the step timer's first turn makes up.
constexpr double kMostMadeUp = 0.05;

}  // namespace

// Shared by the screen and the countdown's worker.
struct VTSMSSendViewController::CountdownStop {
    std::mutex mutex;
    pf::Condition ended;
    bool stop = false;  // guarded by mutex
};

void VTSMSSendViewController::viewWillAppear(bool animated) {
    VTBaseViewController::viewWillAppear(animated);
    transitionInProgress_ = false;
}

// --- Stepping -----------------------------------------------------------------

void VTSMSSendViewController::startStepTimer(double interval, double firstTurnIn) {
    if (stepTimer_) stepTimer_->invalidate();
    std::weak_ptr<VTSMSSendViewController> weak =
        std::static_pointer_cast<VTSMSSendViewController>(shared_from_this());
    stepTimer_ = pf::Timer::create(interval, true, [weak](pf::Timer&) {
        if (auto self = weak.lock()) self->sendNext();
    });
    if (firstTurnIn >= 0) stepTimer_->setFireDate(pf::Clock::now() + firstTurnIn);
    pf::RunLoop::current().addTimer(stepTimer_);
}

void VTSMSSendViewController::stopStepTimer() {
    if (stepTimer_) stepTimer_->invalidate();
    stepTimer_.reset();
}

void VTSMSSendViewController::sendNext() {
    if (isFinished()) {
        stopStepTimer();
        return;
    }
    if (!mayStartStep()) return;
    stopStepTimer();
    // The step before ended with its records stored on a worker: nothing
    // goes out unless they are.
    if (!VTSMSSendRecords::waitForLaterCommit()) {
        stopForUnrecordedSend();
        return;
    }
    sendMessages();
}

void VTSMSSendViewController::waitForTimeInterval(double seconds, std::optional<double> countedFrom) {
    if (HUD_) HUD_->removeFromSuperview();
    HUD_ = makeWaitingHUD(countdown_.tag);
    waitForSeconds_ = wholeSeconds(seconds);
    countdownDue_ = countedFrom.value_or(pf::Clock::now()) + waitForSeconds_ + POProgressHUD::kFadeSeconds;
    if (waitForSeconds_ == 0) {
        // No whole second to count down: the overlay shows and fades at once,
        // without a worker that would only hand it back.
        HUD_->show(true);
        HUD_->hide(true);
        return;
    }
    POProgressHUD* hud = HUD_.get();
    countdownStop_ = std::make_shared<CountdownStop>();
    // The worker holds the overlay while it runs; it only waits and sets the
    // overlay's progress, and ends early when endCountdown asks it to.
    HUD_->showWhileExecuting(
        [hud, total = waitForSeconds_, step = countdown_.stepSeconds, stop = countdownStop_] {
            for (double elapsed = 0; elapsed < total;) {
                elapsed += step;
                hud->setProgress(static_cast<float>(elapsed / total));
                std::unique_lock<std::mutex> lock(stop->mutex);
                if (stop->ended.waitFor(lock, step, [&stop] { return stop->stop; })) return;
            }
        },
        true);
}

void VTSMSSendViewController::endCountdown() {
    if (!countdownStop_ || !HUD_) return;
    {
        std::lock_guard<std::mutex> lock(countdownStop_->mutex);
        countdownStop_->stop = true;
    }
    countdownStop_->ended.notifyAll();
}

void VTSMSSendViewController::resumeStepping() {
    if (pf::Device::shared().idiom() == pf::Device::Idiom::Tablet) transitionInProgress_ = false;
    if (messageComposeViewLaunched_ && !messageComposeViewDismissed_) {
        pf::log(pf::LogLevel::Debug, "messageComposeViewDismissed==FALSE, waitForTimeInterval:1");
        waitForTimeInterval(1.0);
    } else {
        // The pause is counted from when the overlay was due to go: a fade
        // that ended a little late (a timer is never early, and a busy
        // machine wakes it later still) does not lengthen it. Longer delays
        // are not made up.
        const double late = countdownDue_ ? std::clamp(pf::Clock::now() - *countdownDue_, 0.0, kMostMadeUp) : 0;
        countdownDue_.reset();
        startStepTimer(0.5, 0.5 - late);
    }
}

// --- The composer -------------------------------------------------------------

bool VTSMSSendViewController::composerAvailable() {
    if (MessageComposeViewController::canSendText()) return true;
    sendFinishWithErrorMessage(
        pf::format(tr("Your %@ is not configured to send text messages."), VTContactsUtil::deviceName()));
    return false;
}

void VTSMSSendViewController::presentComposer(const std::vector<std::string>& numbers, const std::string& body,
                                              std::int32_t row) {
    auto composer = std::make_shared<MessageComposeViewController>();
    transitionInProgress_ = true;
    composer->setBody(composerBody(body));
    composer->setRecipients(numbers);
    auto self = std::static_pointer_cast<VTSMSSendViewController>(shared_from_this());
    composer->setMessageComposeDelegate(
        std::static_pointer_cast<pf::messageui::MessageComposeViewControllerDelegate>(self));
    attachPictures(*composer, row);
    messageFailedAlertViewPresented_ = false;
    composer_ = composer;
    const std::uint64_t generation = ++composerGeneration_;
    std::weak_ptr<VTSMSSendViewController> weak = self;
    if (VTContactsUtil::belowOS6()) {
        messageComposeViewLaunched_ = messageComposeViewDismissed_ = true;
        composer->presentFrom(*this, true);
    } else {
        messageComposeViewLaunched_ = messageComposeViewDismissed_ = false;
        composer->presentFrom(*this, false, [weak, generation, row] {
            auto s = weak.lock();
            if (!s || s->composerGeneration_ != generation) return;
            s->messageComposeViewLaunched_ = true;
            pf::log(pf::LogLevel::Debug, pf::format("presentViewController completion no.%d", row + 1));
        });
    }
    pf::log(pf::LogLevel::Debug, pf::format("presentModalViewController no.%d", row + 1));
}

void VTSMSSendViewController::messageComposeViewControllerDidFinishWithResult(MessageComposeViewController& controller,
                                                                              MessageComposeResult result) {
    std::weak_ptr<VTSMSSendViewController> weak =
        std::static_pointer_cast<VTSMSSendViewController>(shared_from_this());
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
    // The composer is gone: sent or not, its message is no longer on its way.
    if (result == MessageComposeResult::Sent) {
        composerSent();
        return;
    }
    stepRecordDone();
    if (!messageComposeViewLaunched_) {
        showComposerFailed();
        return;
    }
    if (messageFailedAlertViewPresented_) return;
    messageFailedAlertViewPresented_ = true;
    askToRetry(tr("Do you want to retry again?"));
}

void VTSMSSendViewController::composerSent() {
    const std::int32_t p = progressNo();
    updateSelectedFrom(p, p + stepRows());
    updateProgress();
    // The step's rows are sent, as a row an account took is; they, the
    // position past them and the record's removal go in one write: a kill
    // can leave neither the step to be sent again nor its rows unsent in the
    // report.
    beginRecordGroup();
    for (std::int32_t row = p; row < p + stepRows(); ++row)
        if (!isDuplicateRow(row)) storeResult(row, kResultSent, "", "", "");
    advanceTo(p + stepRows());
    stepRecordDone();
    commitRecordGroup(pf::format("the end of row %d", p + 1));
    waitForTimeInterval(progressNo() < rowCount() ? usableInterval(stepInterval()) : endWait());
}

float VTSMSSendViewController::stepInterval() const { return VTGroupMessages::getMessageSendInterval(); }

void VTSMSSendViewController::showComposerFailed() {
    auto alert = std::make_shared<pf::ui::AlertView>(
        "",
        tr("Unable to present the message composition view. Please wait for a moment or reboot this app or your "
           "device and try again."),
        std::dynamic_pointer_cast<pf::ui::AlertViewDelegate>(shared_from_this()), tr("Cancel"),
        std::vector<std::string>{tr("Retry")});
    alert->setTag(kComposerFailedAlertTag);
    alert->show();
}

// --- Questions ----------------------------------------------------------------

void VTSMSSendViewController::askYesNo(int tag, const std::string& message) {
    auto alert = std::make_shared<pf::ui::AlertView>(
        "", message, std::dynamic_pointer_cast<pf::ui::AlertViewDelegate>(shared_from_this()), tr("No"),
        std::vector<std::string>{tr("Yes")});
    alert->setTag(tag);
    alert->show();
}

void VTSMSSendViewController::retryAnswered(bool yes) {
    if (yes) {
        waitForTimeInterval(retryWait());
        return;
    }
    // The step is given up: what it recorded stays; the position moves past
    // it as its record goes, in one write.
    const std::int32_t p = progressNo();
    beginRecordGroup();
    advanceTo(p + stepRows());
    stepRecordDone();
    commitRecordGroup(pf::format("the end of row %d", p + 1));
    if (progressNo() < rowCount())
        askToContinue();
    else
        waitForTimeInterval(endWait());
}

void VTSMSSendViewController::alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) {
    if (isFinished()) return;
    const bool yes = buttonIndex == 1;
    switch (alert.tag()) {
        case kEarlierSendAlertTag:
            earlierSendAnswered(buttonIndex);
            break;
        case kEarlierReportFailedAlertTag:
            if (yes) {
                earlierSend_.reset();
                abandonUnsentMessages();
                startRun();
            } else {
                earlierSend_.reset();
                sendFinishWithErrorMessage(std::nullopt);
            }
            break;
        case kEarlierReportWrittenAlertTag:
            startRun();
            break;
        case kContinueAlertTag:
            if (yes) continueSending();
            else finishRun();
            break;
        case kRetryAlertTag:
        case kComposerFailedAlertTag:
            retryAnswered(yes);
            break;
        default:
            break;
    }
}

void VTSMSSendViewController::finishRun() {
    stopStepTimer();
    // The last step's outcome was stored on a worker; a run whose outcome
    // was lost keeps its records for the Files tab instead of a report.
    if (!VTSMSSendRecords::waitForLaterCommit()) {
        stopForUnrecordedSend();
        return;
    }
    sendFinishWithMessage(std::nullopt);
}

void VTSMSSendViewController::askToContinue() {
    askYesNo(kContinueAlertTag, tr("Do you want to continue sending the remaining messages?"));
}

void VTSMSSendViewController::stopForUnrecordedSend(bool beforeAnyMessage) {
    stopStepTimer();
    // Said to the user here: later writes (the Files tab's) are taken again.
    (void)VTSMSSendRecords::waitForLaterCommit();
    pf::ui::Application::shared().setIdleTimerDisabled(false);
    if (isFinished()) return;
    // An alert that stays until it is answered, not a notice that fades: the
    // user has to learn that the send stopped half-way even when nobody was
    // looking at the screen as it stopped.
    std::string message;
    if (!beforeAnyMessage)
        message = tr("Sending stopped: the progress of the messages cannot be saved, so a message could be sent twice.");
    else if (resumedRun_)
        message = tr("Sending did not resume: the progress of the messages cannot be saved, and without it a message "
                     "could be sent twice. Nothing more was sent.");
    else
        message = tr("Sending did not start: the progress of the messages cannot be saved, and without it a message "
                     "could be sent twice. Nothing was sent.");
    auto alert = std::make_shared<pf::ui::AlertView>("", message, std::weak_ptr<pf::ui::AlertViewDelegate>{}, tr("OK"));
    alert->show();
    sendFinishWithErrorMessage(std::nullopt);
}
