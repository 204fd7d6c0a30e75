/*
 * Holds a one-time decision, an empty Error for the go-ahead or a refusal, and hands it to
 * callbacks queued by whenDecided and to threads blocked in wait.
 */
#include "platform/net/RequestGate.h"

#include <utility>

#include "platform/net/NetErrors.h"

namespace pf::net {

void RequestGate::open() { decide(Error()); }

void RequestGate::refuse(Error reason) {
    // An empty error would read as the go-ahead.
    if (!reason) reason = Error{kCFNetworkErrorDomain, kURLErrorCancelled, "The request was not let go", {}};
    decide(std::move(reason));
}

// The first call wins and later ones return at once. Waiters are taken out under the lock but run
// after it is released, so a callback may call back into the gate.
void RequestGate::decide(Error refusal) {
    std::vector<std::function<void(const Error&)>> waiters;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (refusal_) return;
        refusal_ = std::move(refusal);
        waiters.swap(waiters_);
    }
    decided_.notifyAll();
    for (const auto& then : waiters) then(*refusal_);
}

void RequestGate::whenDecided(std::function<void(const Error& refusal)> then) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!refusal_) {
        waiters_.push_back(std::move(then));
        return;
    }
    const Error refusal = *refusal_;
    lock.unlock();
    then(refusal);
}

bool RequestGate::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    decided_.wait(lock, [this] { return refusal_.has_value(); });
    return !*refusal_;
}

}  // namespace pf::net
