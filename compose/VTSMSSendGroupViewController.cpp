/*
 * Sends a shared-body batch one window of rows at a time. startRun stores the batch before the
 * step timer starts. Each sendMessages step cuts a window at progressNo, counts its duplicate
 * rows, saves progress, and then either skips an empty window or records the window as in flight
 * before it presents the composer. stepRecordDone clears that record, and countdownEnded either
 * finishes the run or resumes stepping.
 */
#include "compose/VTSMSSendGroupViewController.h"

#include "compose/VTSMSSendInFlight.h"
#include "compose/VTSMSSendRecords.h"
#include "core/model/VTGroupMessages.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

VTSMSSendGroupViewController::VTSMSSendGroupViewController() : VTSMSSendViewController({.tag = 0, .stepSeconds = 1}) {
    setProgressNo(0);
}

void VTSMSSendGroupViewController::viewDidLoad() {
    VTSMSSendViewController::viewDidLoad();
    if (askAboutEarlierSend()) return;
    startRun();
}

void VTSMSSendGroupViewController::startRun() {
    beginRun();
    // Nothing is sent when the batch cannot be stored first.
    if (!saveData()) {
        stopForUnrecordedSend(true);
        return;
    }
    setTransitionInProgress(false);
    startStepTimer(1.0);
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
    // Past the last row the step only waits, and countdownEnded then finishes the run.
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
    // A window made only of duplicates has no numbers, so progress moves past its rows without a
    // composer. For example, duplicate rows 4–6 lead to advanceTo(7).
    if (window.numbers.empty()) {
        updateProgress();
        advanceTo(p + window.rowCount);
        waitForTimeInterval(0.5);
        return;
    }
    if (!composerAvailable()) return;
    // The record is saved before the composer appears, so an interrupted window is still known as
    // in flight.
    VTSMSSendInFlight record(p, window.rowCount, "", window.numbers);
    record.presentedAt = pf::Clock::now();
    // The rows the composer takes, by recipient; the duplicates it passes
    // over get no message.
    for (std::int32_t row = p; row < p + window.rowCount; ++row)
        record.contactIds.push_back(isDuplicateRow(row) ? -1 : contactIdOfRow(row).value_or(-1));
    if (!VTSMSSendRecords::saveInFlight(record)) {
        stopForUnrecordedSend();
        return;
    }
    windowInFlight_ = true;
    presentComposer(window.numbers, smsBody(), p);
}

void VTSMSSendGroupViewController::stepRecordDone() {
    // The guard leaves the stored record alone after a window that showed no composer.
    if (!windowInFlight_) return;
    if (!VTSMSSendRecords::removeInFlight())
        pf::log(pf::LogLevel::Error, "send: a finished window stays recorded as in flight");
    windowInFlight_ = false;
}

float VTSMSSendGroupViewController::stepInterval() const { return VTGroupMessages::getMessageGroupInterval(); }

void VTSMSSendGroupViewController::countdownEnded() {
    if (progressNo() >= rowCount()) {
        finishRun();
        return;
    }
    resumeStepping();
}
