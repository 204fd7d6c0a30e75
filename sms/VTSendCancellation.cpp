/*
 * Holds a send's cancelled flag, stop function and gate under one mutex. The stop function and the
 * gate are always acted on after the lock is released.
 */
#include "sms/VTSendCancellation.h"

#include "platform/net/NetErrors.h"

void VTSendCancellation::setCancelHandler(std::function<void()> stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cancelled_) {
        stop_ = std::move(stop);
        return;
    }
    lock.unlock();
    // When cancel() came first, the new stop runs at once and is not stored.
    if (stop) stop();
}

void VTSendCancellation::cancel() {
    std::function<void()> stop;
    std::shared_ptr<pf::net::RequestGate> gate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second cancel() does nothing, so the stop function runs only once.
        if (cancelled_) return;
        cancelled_ = true;
        stop = std::move(stop_);
        stop_ = nullptr;
        gate = gate_;
    }
    // The gate and stop are used outside the lock, because the mutex is not recursive and a stop
    // function that calls setCancelHandler would otherwise deadlock.
    if (gate)
        gate->refuse(pf::Error{pf::net::kCFNetworkErrorDomain, pf::net::kURLErrorCancelled, "The send was cancelled", {}});
    if (stop) stop();
}

void VTSendCancellation::setGate(std::shared_ptr<pf::net::RequestGate> gate) {
    std::lock_guard<std::mutex> lock(mutex_);
    gate_ = std::move(gate);
}

std::shared_ptr<pf::net::RequestGate> VTSendCancellation::gate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gate_;
}

bool VTSendCancellation::waitForGoAhead() {
    std::shared_ptr<pf::net::RequestGate> gate = this->gate();
    if (gate && !gate->wait()) return false;
    // The cancelled flag is rechecked after the gate opens.
    return !isCancelled();
}

bool VTSendCancellation::isCancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}
