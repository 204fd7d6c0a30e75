#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "http/HCHTTPRequest.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

namespace tabulink::test {

// What a group of fake transfers saw, shared between them.
struct TransferCounters {
    std::atomic<int> started{0};
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
};

// A request whose transfer is a timer on the run loop that runs it: after
// `seconds` of clock time it finishes (or fails with a connection failure).
// It records where and how it ran, so tests can check the threads and modes.
class FakeTransportRequest : public HCHTTPRequest {
public:
    FakeTransportRequest(std::string_view url, double seconds, std::shared_ptr<TransferCounters> counters, bool fails = false,
                         bool hasStream = false)
        : HCHTTPRequest(url),
          seconds_(seconds),
          counters_(std::move(counters)),
          fails_(fails),
          hasStream_(hasStream) {}

    // Clock time at which the transfer began; -1 before.
    std::atomic<double> startedAt{-1};
    std::atomic<std::thread::id> transferThread{};
    std::atomic<std::thread::id> cancelLoadThread{};
    std::mutex modeMutex;
    std::string startMode;  // the run-loop mode the transfer was scheduled in

    void finishTransfer() {
        std::lock_guard<std::recursive_mutex> lock(cancelledLock());
        if (complete() || isCancelled()) return;
        endTransfer();
        setComplete(true);
        if (fails_) {
            failWithError(hcError(HCErrorConnectionFailure, "A connection failure occurred"));
            return;
        }
        requestFinished();
        markAsFinished();
    }

    using HCHTTPRequest::scheduleReadStream;
    using HCHTTPRequest::unscheduleReadStream;

protected:
    void startRequest() override {
        transferThread = std::this_thread::get_id();
        startedAt = pf::Clock::now();
        {
            std::lock_guard<std::mutex> lock(modeMutex);
            startMode = runLoopMode();
        }
        ++counters_->started;
        int now = ++counters_->running;
        int seen = counters_->maxRunning;
        while (now > seen && !counters_->maxRunning.compare_exchange_weak(seen, now)) {
        }
        running_ = true;
        scheduleReadStream();
        requestStarted();
        std::weak_ptr<FakeTransportRequest> weak = std::static_pointer_cast<FakeTransportRequest>(self());
        timer_ = pf::RunLoop::current().performAfter(
            seconds_,
            [weak] {
                if (auto r = weak.lock()) r->finishTransfer();
            },
            {runLoopMode()});
    }

    void cancelLoad() override {
        cancelLoadThread = std::this_thread::get_id();
        if (timer_) timer_->invalidate();
        endTransfer();
        HCHTTPRequest::cancelLoad();
    }

    bool hasReadStream() const override { return hasStream_; }

private:
    void endTransfer() {
        if (!running_) return;
        running_ = false;
        --counters_->running;
        unscheduleReadStream();
    }

    const double seconds_;
    const std::shared_ptr<TransferCounters> counters_;
    const bool fails_;
    const bool hasStream_;
    bool running_ = false;  // on the request's own thread
    std::shared_ptr<pf::Timer> timer_;
};

}  // namespace tabulink::test
