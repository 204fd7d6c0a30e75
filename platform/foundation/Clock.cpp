#include "platform/foundation/Clock.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

namespace pf {
namespace {

double systemNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A participant thread's registration, given back when the thread ends.
struct Participation {
    bool counted = false;
    ~Participation();
};
thread_local Participation tParticipation;

// Everything the clock keeps. Made on first use and never destroyed, so
// threads that end during the program's exit still find it.
class ClockState {
public:
    std::mutex mutex;

    bool isVirtual() const { return virtual_.load(std::memory_order_acquire); }
    double now() const { return isVirtual() ? virtualNow_.load(std::memory_order_acquire) : systemNow(); }

    void becomeParticipantLocked() {
        if (tParticipation.counted) return;
        tParticipation.counted = true;
        ++participants_;
        ++epoch_;
    }

    void reserve() {
        std::lock_guard<std::mutex> lock(mutex);
        ++participants_;
        ++epoch_;
    }

    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        assert(participants_ > 0);
        --participants_;
        ++epoch_;
        driverCv_.notify_one();
    }

    bool beginWaitLocked(detail::ClockWaiter& w, double deadline) {
        becomeParticipantLocked();
        assert(!w.idle);
        if (w.signalled || deadline <= now()) return false;
        w.deadline = deadline;
        w.idle = true;
        idleWaiters_.push_back(&w);
        if (isVirtual()) driverCv_.notify_one();
        return true;
    }

    void endWaitLocked(detail::ClockWaiter& w) {
        if (w.idle) markBusyLocked(w);
        w.signalled = false;
    }

    void signalLocked(detail::ClockWaiter& w) {
        w.signalled = true;
        if (!w.idle) return;
        markBusyLocked(w);
        if (w.wakeFd >= 0) {
            const std::uint64_t one = 1;
            // A full counter means a wake-up is pending anyway.
            [[maybe_unused]] ssize_t n = ::write(w.wakeFd, &one, sizeof one);
        } else {
            w.cv.notify_one();
        }
    }

    // Blocks the caller on w.cv until it is signalled or, in real time, the
    // deadline passes. The caller holds `lock` on `mutex` and began the wait.
    void blockLocked(std::unique_lock<std::mutex>& lock, detail::ClockWaiter& w) {
        while (!w.signalled) {
            if (isVirtual()) {
                w.cv.wait(lock);
                continue;
            }
            double remaining = w.deadline - systemNow();
            if (remaining <= 0) return;
            if (remaining > Clock::kNeverSeconds) {
                w.cv.wait(lock);
            } else {
                w.cv.wait_for(lock, std::chrono::duration<double>(remaining));
            }
        }
    }

    void useVirtual(double start) {
        std::unique_lock<std::mutex> lock(mutex);
        becomeParticipantLocked();
        virtualNow_.store(start, std::memory_order_release);
        virtual_.store(true, std::memory_order_release);
        ++epoch_;
        if (!driver_.joinable()) {
            driverStop_ = false;
            driver_ = std::thread([this] { drive(); });
        }
        wakeAllLocked();
    }

    void useReal() {
        std::unique_lock<std::mutex> lock(mutex);
        if (!isVirtual()) return;
        virtual_.store(false, std::memory_order_release);
        driverStop_ = true;
        driverCv_.notify_one();
        std::thread driver = std::move(driver_);
        lock.unlock();
        if (driver.joinable()) driver.join();
        lock.lock();
        ++epoch_;
        wakeAllLocked();
    }

    bool othersIdleUntil(double date) {
        std::lock_guard<std::mutex> lock(mutex);
        const int others = participants_ - (tParticipation.counted ? 1 : 0);
        if (static_cast<int>(idleWaiters_.size()) < others) return false;
        for (const detail::ClockWaiter* w : idleWaiters_)
            if (w->deadline < date) return false;
        return !anyPolledDescriptorReadyLocked();
    }

private:
    void markBusyLocked(detail::ClockWaiter& w) {
        w.idle = false;
        idleWaiters_.erase(std::find(idleWaiters_.begin(), idleWaiters_.end(), &w));
        ++epoch_;
    }

    // Every blocked thread looks at the time again.
    void wakeAllLocked() {
        std::vector<detail::ClockWaiter*> all = idleWaiters_;
        for (detail::ClockWaiter* w : all) signalLocked(*w);
    }

    // The earliest deadline worth leaping to, or infinity.
    double earliestDeadlineLocked() const {
        double horizon = now() + Clock::kNeverSeconds;
        double earliest = std::numeric_limits<double>::infinity();
        for (const detail::ClockWaiter* w : idleWaiters_)
            if (w->deadline <= horizon) earliest = std::min(earliest, w->deadline);
        return earliest;
    }

    bool canLeapLocked() const {
        return isVirtual() && !driverStop_ && participants_ > 0 &&
               idleWaiters_.size() == static_cast<std::size_t>(participants_) &&
               std::isfinite(earliestDeadlineLocked());
    }

    // True when a descriptor an idle loop polls is ready: that loop is about
    // to wake, so it is not really idle.
    bool anyPolledDescriptorReadyLocked() const {
        // Only fd and events are read: the blocked loop's poll() owns revents.
        std::vector<pollfd> fds;
        for (const detail::ClockWaiter* w : idleWaiters_) {
            const auto* p = static_cast<const pollfd*>(w->pollFds);
            for (unsigned long i = 0; p && i < w->pollCount; ++i) fds.push_back(pollfd{p[i].fd, p[i].events, 0});
        }
        return !fds.empty() && ::poll(fds.data(), fds.size(), 0) > 0;
    }

    // The virtual clock's own thread: waits for the all-idle state, lets it
    // settle, then moves time to the earliest deadline and wakes its waiters.
    void drive() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!driverStop_) {
            if (!canLeapLocked()) {
                driverCv_.wait(lock);
                continue;
            }
            const std::uint64_t seen = epoch_;
            const auto settled = std::chrono::steady_clock::now() +
                                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(Clock::kSettleSeconds));
            while (!driverStop_ && epoch_ == seen && std::chrono::steady_clock::now() < settled)
                driverCv_.wait_until(lock, settled);
            if (driverStop_ || epoch_ != seen || !canLeapLocked()) continue;
            if (anyPolledDescriptorReadyLocked()) continue;
            double to = earliestDeadlineLocked();
            if (to > virtualNow_.load(std::memory_order_relaxed))
                virtualNow_.store(to, std::memory_order_release);
            std::vector<detail::ClockWaiter*> due;
            for (detail::ClockWaiter* w : idleWaiters_)
                if (w->deadline <= to) due.push_back(w);
            for (detail::ClockWaiter* w : due) signalLocked(*w);
        }
    }

    std::atomic<bool> virtual_{false};
    std::atomic<double> virtualNow_{0};
    // The rest is guarded by `mutex`.
    int participants_ = 0;
    std::uint64_t epoch_ = 0;  // moves whenever a participant turns busy or the count changes
    std::vector<detail::ClockWaiter*> idleWaiters_;
    std::condition_variable driverCv_;
    std::thread driver_;
    bool driverStop_ = false;
};

ClockState& state() {
    static ClockState* s = new ClockState;
    return *s;
}

Participation::~Participation() {
    if (counted) state().release();
}

}  // namespace

double Clock::now() { return state().now(); }

void Clock::sleepFor(double seconds) {
    if (seconds > 0) sleepUntil(now() + seconds);
}

void Clock::sleepUntil(double date) {
    ClockState& s = state();
    detail::ClockWaiter w;
    std::unique_lock<std::mutex> lock(s.mutex);
    while (s.now() < date) {
        if (s.beginWaitLocked(w, date)) s.blockLocked(lock, w);
        s.endWaitLocked(w);
    }
}

void Clock::useVirtual(double startSeconds) { state().useVirtual(startSeconds); }
void Clock::useReal() { state().useReal(); }
bool Clock::isVirtual() { return state().isVirtual(); }

Condition::~Condition() {
    [[maybe_unused]] std::lock_guard<std::mutex> lock(state().mutex);
    assert(waiters_.empty());
}

void Condition::notifyOne() {
    ClockState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (detail::ClockWaiter* w : waiters_) {
        if (!w->signalled) {
            s.signalLocked(*w);
            return;
        }
    }
}

void Condition::notifyAll() {
    ClockState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (detail::ClockWaiter* w : waiters_) s.signalLocked(*w);
}

void Condition::wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& pred) {
    waitUntil(lock, std::numeric_limits<double>::infinity(), pred);
}

bool Condition::waitFor(std::unique_lock<std::mutex>& lock, double seconds, const std::function<bool()>& pred) {
    return waitUntil(lock, Clock::now() + seconds, pred);
}

bool Condition::waitUntil(std::unique_lock<std::mutex>& lock, double deadline, const std::function<bool()>& pred) {
    ClockState& s = state();
    while (!pred()) {
        if (s.now() >= deadline) return false;
        detail::ClockWaiter w;
        {
            std::unique_lock<std::mutex> clockLock(s.mutex);
            // Joined while the caller's mutex is still held: the notify that
            // follows any change made after pred() was checked finds it.
            waiters_.push_back(&w);
            if (s.beginWaitLocked(w, deadline)) {
                lock.unlock();
                s.blockLocked(clockLock, w);
            }
            waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &w));
            s.endWaitLocked(w);
        }
        if (!lock.owns_lock()) lock.lock();
    }
    return true;
}

namespace detail {

bool beginWait(ClockWaiter& waiter, double deadline) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().beginWaitLocked(waiter, deadline);
}

void endWait(ClockWaiter& waiter) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().endWaitLocked(waiter);
}

void signal(ClockWaiter& waiter) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().signalLocked(waiter);
}

void reserveParticipant() { state().reserve(); }

void adoptParticipant() { tParticipation.counted = true; }

void cancelParticipant() { state().release(); }

void becomeParticipant() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().becomeParticipantLocked();
}

bool othersIdleUntil(double date) { return state().othersIdleUntil(date); }

}  // namespace detail
}  // namespace pf
