#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/net/RequestGate.h"

// Lets the thread that waits for one number's send stop the request that
// performs it. The request registers how to stop itself; cancel() runs that
// once, from the waiting thread, or at registration when cancel() came first.
//
// It also carries the send's go-ahead, when it has one: the request connects
// at once but writes nothing before the gate opens (the caller stores the
// number as in flight meanwhile). Cancelling refuses a gate not yet open.
//
// Thread safety: any thread. The stop function runs without the lock held.
class VTSendCancellation {
public:
    void setGate(std::shared_ptr<pf::net::RequestGate> gate);
    std::shared_ptr<pf::net::RequestGate> gate() const;
    // Blocks until the go-ahead (true at once without a gate); false when
    // the gate was refused or the send cancelled.
    bool waitForGoAhead();

    // `stop` replaces an earlier one; runs at once when already cancelled.
    void setCancelHandler(std::function<void()> stop);
    // Marks the send cancelled and runs the stop function (once).
    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex mutex_;  // guards the two fields below
    bool cancelled_ = false;
    std::function<void()> stop_;
    std::shared_ptr<pf::net::RequestGate> gate_;
};
