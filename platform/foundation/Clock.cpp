#include "platform/foundation/Clock.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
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

    void setHandshakeUnderWay(int fd, bool underWay) {
        std::lock_guard<std::mutex> lock(mutex);
        if (underWay)
            handshakes_.insert(fd);
        else
            handshakes_.erase(fd);
    }

    void setHoldObserver(std::function<void()> observer) {
        std::lock_guard<std::mutex> lock(mutex);
        holdObserver_ = std::move(observer);
    }

    // See detail::connectionAwaitsPeer. Called with `mutex` held.
    bool awaitsPeerLocked(int fd) const {
        if (handshakes_.count(fd)) return true;
        tcp_info info{};
        socklen_t length = sizeof info;
        // Not a TCP socket (the loop's own eventfd, a pipe, a file): nothing in flight.
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
        if (info.tcpi_state == TCP_SYN_SENT || info.tcpi_state == TCP_SYN_RECV) return true;
        int unacknowledged = 0;  // sent and not yet acknowledged, or not yet sent
        return ::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0;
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

    // True when a connection an idle loop polls waits for its peer at the
    // network's level: a connect not yet answered, bytes sent that the peer's
    // system has not yet acknowledged, or a TLS handshake under way. The
    // peer is about to answer (or to take the bytes in), however slowly a
    // busy machine lets it.
    // A peer the clock sees (its end polled by an idle loop here, with
    // nothing ready: it waits too) does not hold time.
    bool anyPolledConnectionAwaitingPeerLocked() const {
        for (const detail::ClockWaiter* w : idleWaiters_) {
            const auto* p = static_cast<const pollfd*>(w->pollFds);
            for (unsigned long i = 0; p && i < w->pollCount; ++i)
                if (awaitsPeerLocked(p[i].fd) && !peerPolledByIdleLoopLocked(p[i].fd)) return true;
        }
        return false;
    }

    // Whether the other end of the connection `fd` is a descriptor an idle
    // loop of this process polls: its local address is our peer's, and
    // the other way round.
    bool peerPolledByIdleLoopLocked(int fd) const {
        sockaddr_storage local{}, remote{};
        socklen_t localLength = sizeof local, remoteLength = sizeof remote;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0)
            return false;
        for (const detail::ClockWaiter* w : idleWaiters_) {
            const auto* p = static_cast<const pollfd*>(w->pollFds);
            for (unsigned long i = 0; p && i < w->pollCount; ++i) {
                if (p[i].fd == fd) continue;
                sockaddr_storage theirLocal{}, theirRemote{};
                socklen_t theirLocalLength = sizeof theirLocal, theirRemoteLength = sizeof theirRemote;
                if (::getsockname(p[i].fd, reinterpret_cast<sockaddr*>(&theirLocal), &theirLocalLength) == 0 &&
                    ::getpeername(p[i].fd, reinterpret_cast<sockaddr*>(&theirRemote), &theirRemoteLength) == 0 &&
                    theirLocalLength == remoteLength && theirRemoteLength == localLength &&
                    std::memcmp(&theirLocal, &remote, remoteLength) == 0 &&
                    std::memcmp(&theirRemote, &local, localLength) == 0)
                    return true;
            }
        }
        return false;
    }

    // Whether a connection waiting for its peer holds time now; a hold that
    // has lasted kInFlightLimitSeconds with no participant running lapses.
    bool heldByConnectionsLocked() {
        if (!anyPolledConnectionAwaitingPeerLocked()) {
            heldSince_.reset();
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!heldSince_ || heldEpoch_ != epoch_) {
            heldSince_ = now;
            heldEpoch_ = epoch_;
        }
        return now - *heldSince_ < std::chrono::duration<double>(Clock::kInFlightLimitSeconds);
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
            // Looked at again after another settle, as for a ready descriptor.
            if (heldByConnectionsLocked()) {
                if (auto observer = holdObserver_) {
                    lock.unlock();
                    observer();
                    lock.lock();
                }
                continue;
            }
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
    std::set<int> handshakes_;  // descriptors whose TLS handshake waits for the peer
    std::function<void()> holdObserver_;
    // Since when (real time) connections waiting for their peers have held
    // time, at which epoch: a participant running starts the count again.
    std::optional<std::chrono::steady_clock::time_point> heldSince_;
    std::uint64_t heldEpoch_ = 0;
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

void setHandshakeUnderWay(int fd, bool underWay) {
    if (fd >= 0) state().setHandshakeUnderWay(fd, underWay);
}

bool connectionAwaitsPeer(int fd) {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().awaitsPeerLocked(fd);
}

void setHoldObserver(std::function<void()> observer) { state().setHoldObserver(std::move(observer)); }

}  // namespace detail
}  // namespace pf
