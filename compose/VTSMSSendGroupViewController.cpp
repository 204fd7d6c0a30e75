#include "compose/VTSMSSendGroupViewController.h"

#include <algorithm>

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
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "shell/ui/POProgressHUD.h"

using pf::messageui::MessageComposeResult;
using pf::messageui::MessageComposeViewController;

namespace {

bool isTablet() { return pf::Device::shared().idiom() == pf::Device::Idiom::Tablet; }

}  // namespace

VTSMSSendGroupViewController::VTSMSSendGroupViewController() { setProgressNo(0); }

VTSMSSendGroupViewController::~VTSMSSendGroupViewController() {
    if (stepTimer_) stepTimer_->invalidate();
}

void VTSMSSendGroupViewController::viewDidLoad() {
    VTSMSSendViewController::viewDidLoad();
    beginRun();
    if (!saveData()) {
        sendFinishWithErrorMessage(tr("Sending stopped: the progress of the messages cannot be saved, so a message "
                                      "could be sent twice."));
        return;
    }
    transitionInProgress_ = false;
    startStepTimer(1.0);
}

void VTSMSSendGroupViewController::viewWillAppear(bool animated) {
    VTSMSSendViewController::viewWillAppear(animated);
    transitionInProgress_ = false;
}

void VTSMSSendGroupViewController::startStepTimer(double interval) {
    if (stepTimer_) stepTimer_->invalidate();
    std::weak_ptr<VTSMSSendGroupViewController> weak =
        std::static_pointer_cast<VTSMSSendGroupViewController>(shared_from_this());
    stepTimer_ = pf::Timer::scheduled(interval, true, [weak](pf::Timer&) {
        if (auto self = weak.lock()) self->sendNext();
    });
}

void VTSMSSendGroupViewController::sendNext() {
    if (isFinished()) {
        if (stepTimer_) stepTimer_->invalidate();
        return;
    }
    if (transitionInProgress_) return;
    if (stepTimer_) stepTimer_->invalidate();
    stepTimer_.reset();
    sendMessages();
}

VTSMSSendWindow VTSMSSendGroupViewController::windowFrom(std::int32_t first) const {
    VTSMSSendWindow::Rows rows;
    rows.count = rowCount();
    rows.isDuplicate = [this](std::int32_t row) { return isDuplicateRow(row); };
    rows.numbers = [this](std::int32_t row) { return numbersOfRow(row); };
    // One composer carries one set of pictures: a block whose pictures
    // differ starts a window of its own.
    rows.fitsWith = [this](std::int32_t a, std::int32_t b) { return samePictures(a, b); };
    return VTSMSSendWindow::from(first, VTGroupMessages::getMaxRecipientsPerMessage(), rows);
}

void VTSMSSendGroupViewController::sendMessages() {
    const std::int32_t p = progressNo();
    if (p >= rowCount()) {
        waitForTimeInterval(0.5);
        return;
    }
    VTSMSSendWindow window = windowFrom(p);
    duplicatesCount_ = 0;
    for (std::int32_t row = p; row < p + window.rowCount; ++row) {
        if (!isDuplicateRow(row)) continue;
        updateSelectedFrom(row, row + 1);
        ++duplicatesCount_;
    }
    windowRows_ = window.rowCount;
    recipientsCount_ = static_cast<std::int32_t>(window.numbers.size());
    saveProgress();
    if (window.numbers.empty()) {
        updateProgress();
        advanceTo(p + window.rowCount);
        waitForTimeInterval(0.5);
        return;
    }
    if (!MessageComposeViewController::canSendText()) {
        sendFinishWithErrorMessage(
            pf::format(tr("Your %@ is not configured to send text messages."), VTContactsUtil::deviceName()));
        return;
    }
    VTSMSSendInFlight record(p, window.rowCount, "", window.numbers);
    // The rows the composer takes, by recipient; the duplicates it passes
    // over get no message.
    for (std::int32_t row = p; row < p + window.rowCount; ++row)
        record.contactIds.push_back(isDuplicateRow(row) ? -1 : contactIdOfRow(row).value_or(-1));
    if (!VTSMSSendRecords::saveInFlight(record)) {
        sendFinishWithErrorMessage(tr("Sending stopped: the progress of the messages cannot be saved, so a message "
                                      "could be sent twice."));
        return;
    }
    windowInFlight_ = true;
    auto composer = std::make_shared<MessageComposeViewController>();
    transitionInProgress_ = true;
    composer->setBody(composerBody(smsBody()));
    composer->setRecipients(window.numbers);
    auto self = std::static_pointer_cast<VTSMSSendGroupViewController>(shared_from_this());
    composer->setMessageComposeDelegate(std::static_pointer_cast<pf::messageui::MessageComposeViewControllerDelegate>(self));
    attachPictures(*composer, p);
    messageFailedAlertViewPresented_ = false;
    composer_ = composer;
    const std::uint64_t generation = ++composerGeneration_;
    std::weak_ptr<VTSMSSendGroupViewController> weak = self;
    if (VTContactsUtil::belowOS6()) {
        messageComposeViewLaunched_ = messageComposeViewDismissed_ = true;
        composer->presentFrom(*this, true);
    } else {
        messageComposeViewLaunched_ = messageComposeViewDismissed_ = false;
        composer->presentFrom(*this, false, [weak, generation, p] {
            auto s = weak.lock();
            if (!s || s->composerGeneration_ != generation) return;
            s->messageComposeViewLaunched_ = true;
            pf::log(pf::LogLevel::Debug, pf::format("presentViewController completion no.%d", p));
        });
    }
}

void VTSMSSendGroupViewController::finishWindowRecord() {
    if (!windowInFlight_) return;
    if (!VTSMSSendRecords::removeInFlight())
        pf::log(pf::LogLevel::Error, "send: a finished window stays recorded as in flight");
    windowInFlight_ = false;
}

void VTSMSSendGroupViewController::messageComposeViewControllerDidFinishWithResult(
    MessageComposeViewController& controller, MessageComposeResult result) {
    std::weak_ptr<VTSMSSendGroupViewController> weak =
        std::static_pointer_cast<VTSMSSendGroupViewController>(shared_from_this());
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
    if (result == MessageComposeResult::Sent) {
        updateSelectedFrom(p, p + windowRows_);
        updateProgress();
        // Past the window before its record goes: a kill in between must
        // not leave the window to be sent again.
        advanceTo(p + windowRows_);
        finishWindowRecord();
        waitForTimeInterval(progressNo() < rowCount() ? usableInterval(VTGroupMessages::getMessageGroupInterval()) : 1.0);
        return;
    }
    // Not sent: the window is no longer on its way.
    finishWindowRecord();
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
    auto alert = std::make_shared<pf::ui::AlertView>("", tr("Do you want to retry again?"),
                                                     std::static_pointer_cast<pf::ui::AlertViewDelegate>(weak.lock()),
                                                     tr("No"), std::vector<std::string>{tr("Yes")});
    alert->setTag(kRetryAlertTag);
    alert->show();
}

void VTSMSSendGroupViewController::retryAnswered(bool yes) {
    if (yes) {
        waitForTimeInterval(1.0);
        return;
    }
    advanceTo(progressNo() + windowRows_);
    if (progressNo() < rowCount()) {
        auto self = std::static_pointer_cast<VTSMSSendGroupViewController>(shared_from_this());
        auto alert = std::make_shared<pf::ui::AlertView>(
            "", tr("Do you want to continue sending the remaining messages?"),
            std::static_pointer_cast<pf::ui::AlertViewDelegate>(self), tr("No"), std::vector<std::string>{tr("Yes")});
        alert->setTag(kContinueAlertTag);
        alert->show();
    } else {
        waitForTimeInterval(1.0);
    }
}

void VTSMSSendGroupViewController::alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) {
    if (isFinished()) return;
    const bool yes = buttonIndex == 1;
    switch (alert.tag()) {
        case kContinueAlertTag:
            if (yes) waitForTimeInterval(1.0);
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

void VTSMSSendGroupViewController::waitForTimeInterval(double seconds) {
    if (HUD_) HUD_->removeFromSuperview();
    HUD_ = makeWaitingHUD(0);
    waitForSeconds_ = wholeSeconds(seconds);
    POProgressHUD* hud = HUD_.get();
    HUD_->showWhileExecuting(
        [hud, total = waitForSeconds_] {
            for (std::int32_t k = 1; k <= total; ++k) {
                hud->setProgress(static_cast<float>(k) / static_cast<float>(total));
                pf::Clock::sleepFor(1.0);
            }
        },
        true);
}

void VTSMSSendGroupViewController::hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) {
    if (!hud || hud != HUD_) {
        VTSMSSendViewController::hudWasHidden(hud);
        return;
    }
    hud->removeFromSuperview();
    HUD_.reset();
    if (isFinished()) return;
    if (progressNo() >= rowCount()) {
        finishRun();
        return;
    }
    if (isTablet()) transitionInProgress_ = false;
    if (messageComposeViewLaunched_ && !messageComposeViewDismissed_) {
        pf::log(pf::LogLevel::Debug, "messageComposeViewDismissed==FALSE, waitForTimeInterval:1");
        waitForTimeInterval(1.0);
    } else {
        startStepTimer(0.5);
    }
}

void VTSMSSendGroupViewController::finishRun() {
    if (stepTimer_) stepTimer_->invalidate();
    sendFinishWithMessage(std::nullopt);
}
