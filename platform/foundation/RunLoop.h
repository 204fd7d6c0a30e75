#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/UniqueFd.h"

namespace pf {

// The mode a loop runs in unless told otherwise.
inline constexpr const char* kDefaultRunLoopMode = "kCFRunLoopDefaultMode";
// Not a mode to run in: work scheduled under this name is served in every
// common mode of the loop (the default mode, plus those added with
// RunLoop::addCommonMode).
inline constexpr const char* kCommonRunLoopModes = "kCFRunLoopCommonModes";

using ModeList = std::vector<std::string>;

class RunLoop;

// A call at a fire date, once or repeating, served by the run loop it was
// added to, on that loop's thread. A loop keeps its timers alive until they
// are invalidated; a one-shot timer is invalidated just before its call.
//
// Thread safety: any member from any thread. invalidate() from the loop's own
// thread guarantees no further call; from another thread a call already under
// way may still finish.
class Timer {
public:
    using Callback = std::function<void(Timer&)>;

    // A timer first due `interval` seconds from now; not yet on any loop.
    // A repeating interval below 0.1 ms is raised to 0.1 ms.
    static std::shared_ptr<Timer> create(double interval, bool repeats, Callback fn);
    // The same, added to the calling thread's loop in the default mode.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback fn);

    // Stops the timer for good and lets go of its callback.
    void invalidate();
    bool isValid() const;
    double fireDate() const;
    void setFireDate(double date);
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }

    struct Token {};  // lets make_shared reach the constructor, nobody else
    Timer(Token, double interval, bool repeats, Callback fn);

private:
    friend class RunLoop;

    const double interval_;
    const bool repeats_;
    mutable std::mutex mutex_;  // guards the fields below
    double fireDate_;
    bool valid_ = true;
    std::shared_ptr<Callback> callback_;  // shared so a call in progress outlives invalidate()
    std::weak_ptr<RunLoop> loop_;
    // Where the loop serves it: kept on the timer itself, so adding it is
    // no search through the loop's timers. Empty until it is added.
    ModeList modes_;
    std::uint64_t seq_ = 0;  // the order it was added in, for timers due at one date
};

// A file descriptor watched by a run loop through poll(2). The callback gets
// the poll result bits (POLLIN, POLLOUT, POLLHUP, POLLERR, POLLNVAL). The
// descriptor is never closed by the source; a descriptor that turns out to be
// closed (POLLNVAL) is reported once and then dropped.
//
// Use non-blocking descriptors: a nested run of the loop may already have
// served what a report announced (the loop polls again before reporting when
// that happened, but another thread may read the descriptor too).
//
// Thread safety: any member from any thread; remove() is safe inside the
// source's own callback.
class FdSource {
public:
    using Callback = std::function<void(FdSource&, short revents)>;

    int fd() const { return fd_; }
    short events() const;
    // Changes what is watched: POLLIN, POLLOUT or both; 0 pauses the source.
    void setEvents(short events);
    // No callback after this (on the loop's thread); the descriptor stays open.
    void remove();
    bool isValid() const;

    struct Token {};
    FdSource(Token, int fd, short events, Callback fn);

private:
    friend class RunLoop;

    const int fd_;
    mutable std::mutex mutex_;  // guards the fields below
    short events_;
    bool valid_ = true;
    std::shared_ptr<Callback> callback_;
    std::weak_ptr<RunLoop> loop_;
};

// Work served by one thread: posted calls, timers, delayed calls and file
// descriptors, each handled on the loop's own thread, one at a time, never
// inside the call that queued it. A loop runs in one mode at a time and serves
// only what was scheduled in that mode (or under kCommonRunLoopModes when the
// mode is a common one); private modes let a caller run the loop for its own
// work alone.
//
// Time is the Clock's: timers and run limits are clock time, and a loop
// waiting for work is idle for the virtual clock.
//
// Thread safety: post, stop, addTimer, performAfter, addFdSource and
// addCommonMode are safe from any thread. run, runUntil, runMode and
// currentMode only on the loop's own thread; runs may nest (a callback may run
// the loop again, usually in a private mode).
//
// Lifetime: the main thread's loop lives as long as the program. Another
// thread's loop is emptied when its thread ends; later posts to it are dropped.
class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    enum class RunResult {
        Handled,   // a timer, posted call or descriptor was served
        TimedOut,  // the until-date passed with nothing to serve
        Stopped,   // stop() was called
    };

    // The calling thread's loop, made on first use. Makes the thread a
    // participant of the virtual clock.
    static RunLoop& current();
    static std::shared_ptr<RunLoop> currentShared();
    // The main thread's loop (from any thread).
    static RunLoop& main();
    static std::shared_ptr<RunLoop> mainShared();

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // True on the loop's own thread.
    bool isCurrent() const;

    // Queues `fn` for a later turn in the common modes, or in `modes`.
    void post(std::function<void()> fn);
    void post(std::function<void()> fn, ModeList modes);

    // Adds `timer` in `mode` (again for further modes). A timer belongs to
    // one loop only.
    void addTimer(const std::shared_ptr<Timer>& timer, const std::string& mode = kDefaultRunLoopMode);

    // Calls `fn` once after `delay` seconds, in the default mode unless
    // `modes` says otherwise. Invalidate the returned timer to cancel.
    std::shared_ptr<Timer> performAfter(double delay, std::function<void()> fn,
                                        ModeList modes = {kDefaultRunLoopMode});

    // Watches `fd` for `events` (POLLIN, POLLOUT) in `modes`.
    std::shared_ptr<FdSource> addFdSource(int fd, short events, FdSource::Callback fn,
                                          ModeList modes = {kDefaultRunLoopMode});

    // Makes `mode` one of the common modes.
    void addCommonMode(const std::string& mode);

    // Serves the default mode until stop().
    void run();

    // Serves `mode` (the default one unless given) until done() is true or
    // `limitSeconds` of clock time have passed; returns done(). The limit
    // turns a hang into a failure. stop() ends it early. done() is checked
    // after each pass that handled something: another thread that makes it
    // true should post to this loop, or the loop sleeps on until its next
    // event or the limit.
    bool runUntil(const std::function<bool()>& done, double limitSeconds = 60,
                  const std::string& mode = kDefaultRunLoopMode);

    // Serves `mode` until something was handled, `untilDate` (clock time)
    // passed or stop() was called. With a date already past it serves what is
    // ready and returns. An empty mode is simply waited in: posts from other
    // threads may still come.
    RunResult runMode(const std::string& mode, double untilDate);

    // Ends the innermost run in progress; when none is, the next run returns
    // at once.
    void stop();

    // Whether `mode` has work before `date` (clock time): a posted call
    // waiting, or a one-shot timer due by then. Repeating timers do not
    // count: they come back for as long as their owner lives (a redraw, a
    // countdown), so nobody can wait for them to be over.
    bool hasWorkBefore(double date, const std::string& mode = kDefaultRunLoopMode);

    // The mode of the innermost run in progress; empty when not running.
    std::string currentMode() const;

    struct Token {};
    RunLoop(Token, bool isMain);

private:
    struct Posted {
        std::uint64_t seq;
        std::function<void()> fn;
        ModeList modes;  // empty: the common modes
    };
    struct SourceEntry {
        std::shared_ptr<FdSource> source;
        ModeList modes;
    };
    friend class Timer;
    friend class FdSource;
    friend struct LoopHolder;

    void wake();
    void retire();
    bool scheduledInLocked(const ModeList& modes, const std::string& mode) const;
    bool fireDueTimers(const std::string& mode);
    double nextTimerDate(const std::string& mode);
    bool runPostedCalls(const std::string& mode);
    bool waitAndServeDescriptors(const std::string& mode, double untilDate, bool handledAlready);

    const bool isMain_;
    const std::thread::id owner_;  // unused for the main loop, which belongs to the main thread
    UniqueFd wakeFd_;               // eventfd; other threads write it to end a poll
    UniqueFd timerFd_;              // timerfd; ends a poll at the next timer's deadline
    detail::ClockWaiter waiter_;
    std::atomic<bool> stopRequested_{false};

    // Owner thread only.
    std::vector<std::string> modeStack_;
    std::uint64_t passCount_ = 0;  // moves with every pass, nested ones too

    mutable std::mutex mutex_;  // guards the fields below; never held during a callback
    std::deque<Posted> posted_;
    // Invalid timers and removed sources leave these in the next pass that
    // looks at them, all at once, so ending many costs no more than adding
    // them.
    std::vector<std::shared_ptr<Timer>> timers_;
    std::vector<SourceEntry> sources_;
    ModeList commonModes_{kDefaultRunLoopMode};
    std::uint64_t nextSeq_ = 1;
    bool retired_ = false;
};

}  // namespace pf
