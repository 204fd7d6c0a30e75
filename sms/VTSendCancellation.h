#pragma once

#include <functional>
#include <mutex>

// Lets the thread that waits for one number's send stop the request that
// performs it. The request registers how to stop itself; cancel() runs that
// once, from the waiting thread, or at registration when cancel() came first.
//
// Thread safety: any thread. The stop function runs without the lock held.
class VTSendCancellation {
public:
    // `stop` replaces an earlier one; runs at once when already cancelled.
    void setCancelHandler(std::function<void()> stop);
    // Marks the send cancelled and runs the stop function (once).
    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex mutex_;  // guards the two fields below
    bool cancelled_ = false;
    std::function<void()> stop_;
};
