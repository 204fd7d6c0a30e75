/*
 * Per-thread run loops that fire timers, run posted calls and serve descriptor sources, each
 * scheduled in one or more modes. A pass of runMode fires due timers, then runs calls posted
 * before the pass began. It then waits with ppoll on a wake eventfd, the watched descriptors and a
 * one-shot timerfd set to the next deadline, and serves the descriptors that are ready. Timers and
 * sources keep a weak reference to their loop so that a change from any thread wakes it. The
 * loop's mutex is always taken before a timer's or source's own. Callbacks run with no lock held,
 * and retire empties a loop when its thread ends.
 */
#include "platform/foundation/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <tuple>

#include "platform/foundation/Threads.h"

namespace pf {

// Holds a thread's own loop and empties it when the thread ends.
struct LoopHolder {
    // Made on the thread's first call to currentShared; other holders of the shared_ptr may keep
    // the object alive after the thread ends.
    std::shared_ptr<RunLoop> loop;
    ~LoopHolder() {
        // After this, post, addTimer and addFdSource on the loop do nothing, so other threads that
        // still hold it cannot pile up work.
        if (loop) loop->retire();
    }
};

namespace {

// A repeating timer with an interval of 0 or less is raised to this, so it cannot fire on every
// pass without end.
constexpr double kMinimumRepeatInterval = 0.0001;

thread_local LoopHolder tLoop;
// Set on the thread's first request for a loop, so detail::becomeParticipant is called once per
// thread.
thread_local bool tJoinedClock = false;

// The wait for ppoll() until `deadline` of clock time, in `out`; null for
// none. To the nanosecond: whole milliseconds would wake a timer up to one
// late, and a run of timers one after the other would add those up.
const timespec* pollTimeout(double deadline, timespec& out) {
    if (Clock::isVirtual()) return nullptr;  // the clock wakes the loop when the deadline comes
    double remaining = deadline - Clock::now();
    // A deadline beyond kNeverSeconds, including an infinite one, means ppoll waits without a
    // timeout.
    if (remaining > Clock::kNeverSeconds) return nullptr;
    // A deadline already past gives a zero timeout, which makes ppoll a check that does not block.
    if (remaining < 0) remaining = 0;
    const double whole = std::floor(remaining);
    // Example: 2.75 s left gives tv_sec 2 and tv_nsec 750000000. Whole seconds are capped at
    // INT_MAX, with the nanoseconds then 0.
    out.tv_sec = whole >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<time_t>(whole);
    out.tv_nsec = whole >= static_cast<double>(INT_MAX) ? 0 : static_cast<long>((remaining - whole) * 1e9);
    // Guards rounding that would push the nanosecond field out of range.
    if (out.tv_nsec > 999999999L) out.tv_nsec = 999999999L;
    return &out;
}

// Keeps the items `keep` accepts, in their order, and moves the others to
// `dropped`: one pass, however many go.
template <class T, class Keep>
void sweep(std::vector<T>& items, std::vector<T>& dropped, const Keep& keep) {
    // Example: with a, b, c, d where b and c are refused, `dropped` gets b and c, d moves into
    // slot 1, and the vector shrinks to a, d.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!keep(items[i])) {
            dropped.push_back(std::move(items[i]));
            continue;
        }
        if (kept != i) items[kept] = std::move(items[i]);
        ++kept;
    }
    items.resize(kept);
}

}  // namespace

// --- Timer ---------------------------------------------------------------

Timer::Timer(Token, double interval, bool repeats, Callback fn)
    : interval_(repeats ? std::max(interval, kMinimumRepeatInterval) : interval),
      repeats_(repeats),
      fireDate_(Clock::now() + std::max(interval, 0.0)),
      callback_(std::make_shared<Callback>(std::move(fn))) {}

// The Token argument limits construction to create, so a Timer always lives in a shared_ptr that a
// loop can hold.
std::shared_ptr<Timer> Timer::create(double interval, bool repeats, Callback fn) {
    return std::make_shared<Timer>(Token{}, interval, repeats, std::move(fn));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback fn) {
    auto timer = create(interval, repeats, std::move(fn));
    // Joins the calling thread's loop in addTimer's default mode.
    RunLoop::current().addTimer(timer);
    return timer;
}

// The timer stays in its loop's list until the loop's next fireDueTimers sweep drops it. Clearing
// the callback here releases what it captured at once, after the unlock, since `dropped` outlives
// the guard.
void Timer::invalidate() {
    std::shared_ptr<Callback> dropped;  // destroyed after the lock is released
    std::lock_guard<std::mutex> lock(mutex_);
    valid_ = false;
    dropped = std::move(callback_);
}

bool Timer::isValid() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return valid_;
}

double Timer::fireDate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fireDate_;
}

// A date moved earlier must cut short a wait that was computed from the old date; hence the wake.
void Timer::setFireDate(double date) {
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fireDate_ = date;
        loop = loop_.lock();
    }
    // The loop may be waiting for the old date.
    if (loop) loop->wake();
}

// --- FdSource --------------------------------------------------------------

FdSource::FdSource(Token, int fd, short events, Callback fn)
    : fd_(fd), events_(events), callback_(std::make_shared<Callback>(std::move(fn))) {}

short FdSource::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void FdSource::setEvents(short events) {
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_ = events;
        loop = loop_.lock();
    }
    if (loop) loop->wake();
}

// The loop drops the source from its list at the next waitAndServeDescriptors sweep.
void FdSource::remove() {
    std::shared_ptr<Callback> dropped;
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        valid_ = false;
        dropped = std::move(callback_);
        loop = loop_.lock();
    }
    // The loop stops polling the descriptor before the caller closes it.
    if (loop) loop->wake();
}

bool FdSource::isValid() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return valid_;
}

// --- RunLoop -----------------------------------------------------------------

RunLoop::RunLoop(Token, bool isMain) : isMain_(isMain), owner_(std::this_thread::get_id()) {
    // Non-blocking, so draining it after a wait never blocks the loop; waiter_ is given its number
    // for detail::signal.
    wakeFd_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wakeFd_) throw std::runtime_error(std::string("run loop: eventfd: ") + std::strerror(errno));
    waiter_.wakeFd = wakeFd_.get();
    // Armed as a relative one-shot timer in waitAndServeDescriptors, so waits end on time on the
    // monotonic clock.
    timerFd_.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!timerFd_) throw std::runtime_error(std::string("run loop: timerfd: ") + std::strerror(errno));
}

RunLoop::~RunLoop() { retire(); }

RunLoop& RunLoop::current() { return *currentShared(); }

// The main thread always gets the main loop; any other thread gets its own thread_local loop, made
// on demand.
std::shared_ptr<RunLoop> RunLoop::currentShared() {
    if (!tJoinedClock) {
        tJoinedClock = true;
        detail::becomeParticipant();
    }
    if (isMainThread()) return mainShared();
    if (!tLoop.loop) tLoop.loop = std::make_shared<RunLoop>(Token{}, false);
    return tLoop.loop;
}

RunLoop& RunLoop::main() { return *mainShared(); }

std::shared_ptr<RunLoop> RunLoop::mainShared() {
    // Never destroyed: other threads may post to it until the very end.
    static auto* loop = new std::shared_ptr<RunLoop>(std::make_shared<RunLoop>(Token{}, true));
    return *loop;
}

// The main loop counts as current on the main thread; any other loop counts as current on the
// thread that made it.
bool RunLoop::isCurrent() const { return isMain_ ? isMainThread() : owner_ == std::this_thread::get_id(); }

void RunLoop::wake() { detail::signal(waiter_); }

// Everything is swapped out under the lock, so the invalidate and remove calls below take only
// their object's own lock, in keeping with the lock order.
void RunLoop::retire() {
    std::deque<Posted> posted;
    std::vector<std::shared_ptr<Timer>> timers;
    std::vector<SourceEntry> sources;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        retired_ = true;
        posted.swap(posted_);
        timers.swap(timers_);
        sources.swap(sources_);
    }
    // Callbacks (and what they hold) go on this thread, outside the lock.
    for (auto& t : timers) t->invalidate();
    for (auto& s : sources) s.source->remove();
}

void RunLoop::post(std::function<void()> fn) { post(std::move(fn), {}); }

// Calls share the nextSeq_ counter with timers. runPostedCalls uses that number to leave calls
// posted during a pass for the next one.
void RunLoop::post(std::function<void()> fn, ModeList modes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (retired_) return;  // `fn` goes with this frame, outside the lock
        posted_.push_back(Posted{nextSeq_++, std::move(fn), std::move(modes)});
    }
    // The wake comes after the unlock, so the woken loop does not find the mutex held.
    wake();
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode) {
    assert(timer);
    {
        // The loop's lock before the timer's, as everywhere.
        std::lock_guard<std::mutex> lock(mutex_);
        std::lock_guard<std::mutex> timerLock(timer->mutex_);
        auto mine = weak_from_this();
        [[maybe_unused]] bool sameLoop = !timer->loop_.owner_before(mine) && !mine.owner_before(timer->loop_);
        assert(timer->loop_.expired() || sameLoop);  // one loop per timer
        timer->loop_ = mine;
        if (retired_) return;
        // An empty modes_ means the timer is not in timers_ yet. The first addTimer appends it and
        // gives it its order number; later ones only add a mode. So a timer is listed once however
        // many modes it has.
        if (timer->modes_.empty()) {
            timer->seq_ = nextSeq_++;
            timers_.push_back(timer);
        }
        if (std::find(timer->modes_.begin(), timer->modes_.end(), mode) == timer->modes_.end())
            timer->modes_.push_back(mode);
    }
    wake();
}

std::shared_ptr<Timer> RunLoop::performAfter(double delay, std::function<void()> fn, ModeList modes) {
    // Each mode is added to the same timer, so it is listed once and, being one-shot, fires only
    // once.
    auto timer = Timer::create(delay, false, [fn = std::move(fn)](Timer&) { fn(); });
    for (const auto& mode : modes) addTimer(timer, mode);
    return timer;
}

std::shared_ptr<FdSource> RunLoop::addFdSource(int fd, short events, FdSource::Callback fn, ModeList modes) {
    auto source = std::make_shared<FdSource>(FdSource::Token{}, fd, events, std::move(fn));
    // Set before the source is shared, so its lock is not needed yet.
    source->loop_ = weak_from_this();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A retired loop hands back a source already invalid, which is never polled.
        if (retired_) {
            source->valid_ = false;
            return source;
        }
        sources_.push_back(SourceEntry{source, std::move(modes)});
    }
    wake();
    return source;
}

// The wake makes a waiting pass gather its timers, calls and sources again against the new common
// modes.
void RunLoop::addCommonMode(const std::string& mode) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(commonModes_.begin(), commonModes_.end(), mode) == commonModes_.end())
            commonModes_.push_back(mode);
    }
    wake();
}

// runMode takes the flag with exchange, so one stop ends one runMode call: the innermost one
// running, or the next to check.
void RunLoop::stop() {
    stopRequested_.store(true);
    wake();
}

std::string RunLoop::currentMode() const {
    assert(isCurrent());
    return modeStack_.empty() ? std::string() : modeStack_.back();
}

// The caller holds mutex_, since commonModes_ is read. An empty list means the common modes.
// Example: with commonModes_ {"a","b"}, an empty list or one holding kCommonRunLoopModes matches
// "a" and "b", while {"x"} matches only "x".
bool RunLoop::scheduledInLocked(const ModeList& modes, const std::string& mode) const {
    if (modes.empty())
        return std::find(commonModes_.begin(), commonModes_.end(), mode) != commonModes_.end();
    for (const auto& m : modes) {
        if (m == mode) return true;
        if (m == kCommonRunLoopModes &&
            std::find(commonModes_.begin(), commonModes_.end(), mode) != commonModes_.end())
            return true;
    }
    return false;
}

void RunLoop::run() {
    // Handled and TimedOut passes just go round again; only a stop ends run.
    while (runMode(kDefaultRunLoopMode, std::numeric_limits<double>::infinity()) != RunResult::Stopped) {
    }
}

bool RunLoop::runUntil(const std::function<bool()>& done, double limitSeconds, const std::string& mode) {
    // `limit` is absolute, so it also bounds each runMode call. A stop still reports whether
    // `done` became true.
    const double limit = Clock::now() + limitSeconds;
    while (!done()) {
        if (Clock::now() >= limit) return false;
        if (runMode(mode, limit) == RunResult::Stopped) return done();
    }
    return true;
}

RunLoop::RunResult RunLoop::runMode(const std::string& mode, double untilDate) {
    assert(isCurrent());
    assert(mode != kCommonRunLoopModes);
    // PopMode pops on every exit, early return or exception, so currentMode always names the
    // innermost running mode.
    modeStack_.push_back(mode);
    struct PopMode {
        std::vector<std::string>& stack;
        ~PopMode() { stack.pop_back(); }
    } popMode{modeStack_};

    for (;;) {
        // waitAndServeDescriptors compares this count to notice a nested run made from inside one
        // of its callbacks.
        ++passCount_;
        if (stopRequested_.exchange(false)) return RunResult::Stopped;
        bool handled = fireDueTimers(mode);
        handled = runPostedCalls(mode) || handled;
        // `handled` is passed in so that, once timers or calls did work, the descriptor check does
        // not block.
        handled = waitAndServeDescriptors(mode, untilDate, handled) || handled;
        // Any work ends the call after one pass; TimedOut comes only after an idle pass at or past
        // untilDate.
        if (handled) return RunResult::Handled;
        if (stopRequested_.exchange(false)) return RunResult::Stopped;
        if (Clock::now() >= untilDate) return RunResult::TimedOut;
    }
}

bool RunLoop::fireDueTimers(const std::string& mode) {
    const double now = Clock::now();
    // (fire date, order added, timer)
    std::vector<std::tuple<double, std::uint64_t, std::shared_ptr<Timer>>> due;
    std::vector<std::shared_ptr<Timer>> pruned;  // released outside the lock
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The sweep also drops invalid timers, moving them to `pruned`, which is released after
        // the unlock.
        sweep(timers_, pruned, [&](const std::shared_ptr<Timer>& timer) {
            std::lock_guard<std::mutex> timerLock(timer->mutex_);
            if (!timer->valid_) return false;
            if (timer->fireDate_ <= now && scheduledInLocked(timer->modes_, mode))
                due.emplace_back(timer->fireDate_, timer->seq_, timer);
            return true;
        });
    }
    // By fire date, then order added; two timers due at the same date fire in the order they
    // joined the loop.
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });

    bool fired = false;
    for (auto& [date, seq, timer] : due) {
        std::shared_ptr<Timer::Callback> callback;
        {
            // A callback that ran before (or a nested run) may have changed it.
            std::lock_guard<std::mutex> timerLock(timer->mutex_);
            const double current = Clock::now();
            // A callback that ran earlier in this pass may have invalidated this timer or moved
            // its date later.
            if (!timer->valid_ || timer->fireDate_ > current) continue;
            callback = timer->callback_;
            if (timer->repeats_) {
                // Missed firings are skipped; the timer keeps its phase.
                double next = timer->fireDate_ + timer->interval_;
                if (next <= current)
                    next = timer->fireDate_ +
                           timer->interval_ * (std::floor((current - timer->fireDate_) / timer->interval_) + 1);
                timer->fireDate_ = next;
            } else {
                // Invalid before the call, so a nested run cannot fire it again.
                timer->valid_ = false;
                timer->callback_.reset();
            }
        }
        // `due` holds the timer and `callback` holds the function, so both outlive an invalidate
        // made during the call.
        if (callback && *callback) (*callback)(*timer);
        fired = true;
    }
    return fired;
}

double RunLoop::nextTimerDate(const std::string& mode) {
    // Infinity when no valid timer is scheduled in this mode, which lets the wait run until
    // untilDate.
    double next = std::numeric_limits<double>::infinity();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& timer : timers_) {
        std::lock_guard<std::mutex> timerLock(timer->mutex_);
        if (timer->valid_ && scheduledInLocked(timer->modes_, mode)) next = std::min(next, timer->fireDate_);
    }
    return next;
}

// True when a posted call for this mode is waiting, or a one-shot timer in this mode is due
// strictly before `date`; repeating timers do not count.
bool RunLoop::hasWorkBefore(double date, const std::string& mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& p : posted_)
        if (scheduledInLocked(p.modes, mode)) return true;
    for (const auto& timer : timers_) {
        std::lock_guard<std::mutex> timerLock(timer->mutex_);
        if (timer->valid_ && !timer->repeats_ && timer->fireDate_ < date && scheduledInLocked(timer->modes_, mode))
            return true;
    }
    return false;
}

bool RunLoop::runPostedCalls(const std::string& mode) {
    std::uint64_t last;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        last = nextSeq_ - 1;  // calls posted from here on wait for the next pass
    }
    bool ran = false;
    for (;;) {
        std::function<void()> fn;
        {
            // One at a time: a call may run the loop again, and the nested
            // run must still find the calls behind it.
            std::lock_guard<std::mutex> lock(mutex_);
            // Searched from the front each time, so calls for other modes stay queued in their
            // order and the earliest eligible call runs first.
            auto it = std::find_if(posted_.begin(), posted_.end(), [&](const Posted& p) {
                return p.seq <= last && scheduledInLocked(p.modes, mode);
            });
            if (it == posted_.end()) break;
            fn = std::move(it->fn);
            posted_.erase(it);
        }
        // An empty function is dropped without being called, but still counts as a call run.
        if (fn) fn();
        ran = true;
    }
    return ran;
}

bool RunLoop::waitAndServeDescriptors(const std::string& mode, double untilDate, bool handledAlready) {
    // Slot 0 is the wake eventfd. `watched` has a null there, so each descriptor's index matches
    // its source.
    std::vector<pollfd> fds{pollfd{wakeFd_.get(), POLLIN, 0}};
    std::vector<std::shared_ptr<FdSource>> watched{nullptr};
    std::vector<SourceEntry> pruned;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A source with no events stays registered but is not polled in this pass.
        sweep(sources_, pruned, [&](const SourceEntry& entry) {
            FdSource& source = *entry.source;
            std::lock_guard<std::mutex> sourceLock(source.mutex_);
            if (!source.valid_) return false;
            if (source.events_ != 0 && scheduledInLocked(entry.modes, mode)) {
                fds.push_back(pollfd{source.fd_, source.events_, 0});
                watched.push_back(entry.source);
            }
            return true;
        });
    }

    // If this pass already did work, the deadline is in the past, so the wait does not block.
    // Otherwise it is the earlier of untilDate and the next timer date.
    const double deadline = handledAlready ? -std::numeric_limits<double>::infinity()
                                           : std::min(untilDate, nextTimerDate(mode));
    fds.reserve(fds.size() + 1);  // room for the timer descriptor, without moving what the waiter sees
    // waiter_ points into `fds`; the reserve above keeps that pointer valid when the timer
    // descriptor is appended.
    waiter_.pollFds = fds.data();
    waiter_.pollCount = fds.size();
    int ready = 0;
    bool timerWatched = false;
    // When beginWait refuses, there is no wait: the sources alone are checked without blocking,
    // and not at all if there are none.
    if (detail::beginWait(waiter_, deadline)) {
        timespec wait{};
        const timespec* timeout = pollTimeout(deadline, wait);
        // ppoll() lets its own timeout run late by a thousandth of the wait
        // (half a millisecond on a half-second timer); a timer descriptor
        // wakes the loop at the deadline.
        if (timeout && (timeout->tv_sec > 0 || timeout->tv_nsec > 0)) {
            itimerspec once{};
            once.it_value = *timeout;
            // A zero it_interval and flags 0 make a relative one-shot alarm; if arming fails,
            // ppoll falls back on its own timeout.
            if (::timerfd_settime(timerFd_.get(), 0, &once, nullptr) == 0) {
                fds.push_back(pollfd{timerFd_.get(), POLLIN, 0});
                timerWatched = true;
                // With the timer descriptor armed, ppoll waits without a timeout of its own.
                timeout = nullptr;
            }
        }
        ready = ::ppoll(fds.data(), fds.size(), timeout, nullptr);
    } else if (fds.size() > 1) {
        ready = ::poll(fds.data(), fds.size(), 0);
    }
    detail::endWait(waiter_);
    waiter_.pollFds = nullptr;
    waiter_.pollCount = 0;
    // A timeout or a failed ppoll (EINTR, say) serves nothing; runMode decides whether to loop
    // again.
    if (ready <= 0) return false;

    // Reading resets the eventfd counter, or it would report ready on every later pass.
    if (fds[0].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wakeFd_.get(), &count, sizeof count);
    }
    // The timer descriptor is the last slot only when it was armed this pass, and it is drained
    // the same way.
    if (timerWatched && (fds.back().revents & POLLIN)) {
        std::uint64_t expirations;
        [[maybe_unused]] ssize_t n = ::read(timerFd_.get(), &expirations, sizeof expirations);
    }

    bool served = false;
    const std::uint64_t pass = passCount_;
    // Starts past the wake descriptor; the timer descriptor's slot lies beyond `watched` and is
    // never visited.
    for (std::size_t i = 1; i < watched.size(); ++i) {
        short revents = fds[i].revents;
        if (revents == 0) continue;
        if (passCount_ != pass) {
            // A nested run may have served this descriptor already.
            pollfd again{fds[i].fd, fds[i].events, 0};
            // A fresh zero-timeout poll gives the descriptor's present state; nothing ready means
            // it is skipped.
            if (::poll(&again, 1, 0) <= 0) continue;
            revents = again.revents;
        }
        FdSource& source = *watched[i];
        std::shared_ptr<FdSource::Callback> callback;
        {
            std::lock_guard<std::mutex> sourceLock(source.mutex_);
            // A source removed since the poll is skipped without a call.
            if (!source.valid_) continue;
            callback = source.callback_;
        }
        if (callback && *callback) (*callback)(source, revents);
        served = true;
        // A closed descriptor cannot be watched: it would report forever.
        if (revents & POLLNVAL) source.remove();
    }
    return served;
}

}  // namespace pf
