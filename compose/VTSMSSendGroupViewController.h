#pragma once

#include <cstdint>
#include <memory>

#include "compose/VTSMSSendViewController.h"
#include "compose/VTSMSSendWindow.h"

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
class VTSMSSendGroupViewController : public VTSMSSendViewController {
public:
    VTSMSSendGroupViewController();

    void viewDidLoad() override;

    // One step: the window from progressNo.
    void sendMessages() override;

    // The window from `first`, as a composer takes it.
    VTSMSSendWindow windowFrom(std::int32_t first) const;

    std::int32_t recipientsCount() const { return recipientsCount_; }
    std::int32_t duplicatesCount() const { return duplicatesCount_; }

protected:
    void startRun() override;
    void countdownEnded() override;
    // The window, the group interval, a second's wait at the end.
    std::int32_t stepRows() const override { return windowRows_; }
    float stepInterval() const override;
    double endWait() const override { return 1.0; }
    void stepRecordDone() override;

    std::int32_t recipientsCount_ = 0;
    std::int32_t duplicatesCount_ = 0;
    // Rows the current window covers, duplicates included.
    std::int32_t windowRows_ = 0;
    bool windowInFlight_ = false;
};
