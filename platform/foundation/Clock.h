#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/foundation/Value.h"

namespace pf {

// The one source of time for the whole system: seconds since 1970 as a
// double, read through Clock::now(). Nothing else reads the system time and
// nothing sleeps on the real clock; every wait goes through the clock (a
// Clock::sleepFor, a Condition wait or a RunLoop run).
//
// Real mode (the program): now() is the system time and waits take real time.
//
// Virtual mode (tests): now() stands still until every participant is idle,
// then jumps to the earliest deadline any of them waits for, so a 15-second
// send interval costs no real time.
//  - Participants are the threads started through the pf thread helpers
//    (counted from before they start), threads that use their RunLoop, the
//    thread that installed the virtual clock, and any thread once it has
//    waited through the clock. A thread stops being one when it ends.
//  - A participant is idle only while it waits inside the clock. One that
//    blocks anywhere else (a socket read, a join, a long computation) is busy
//    and holds virtual time still. Threads that are not participants are not
//    seen at all.
//  - A run loop polling descriptors is idle, but bytes written on loopback may
//    still be on their way to it. So time leaps only after the all-idle state
//    has held for kSettleSeconds of real time and a look at every descriptor
//    the idle loops poll finds none ready.
//  - Nor does it leap while a connection an idle loop polls waits for its
//    peer at the level of the network: its connect not yet answered, bytes it
//    sent not yet taken in by the peer's system, or a TLS handshake under way
//    (detail::setHandshakeUnderWay). On a busy machine the peer (another
//    process, or a thread that has not run yet) may need far more than
//    kSettleSeconds for that, and a leap then would pass a time-out the
//    peer would have met. A peer the clock sees (its end of the connection
//    polled by an idle loop of this process) does not hold time: it waits
//    as well. A peer that leaves a connection waiting so for
//    kInFlightLimitSeconds of real time, with no participant running
//    meanwhile, no longer holds time.
//  - A deadline more than kNeverSeconds ahead counts as "no deadline": time
//    never leaps to it. A wait that nothing can end stays a wait; give it a
//    limit (RunLoop::runUntil has one) so a broken test fails instead of
//    hanging.
//
// Thread safety: everything here is safe from any thread. Switch modes only
// while no other thread waits on the clock (a test's set-up and tear-down).
class Clock {
public:
    // Real time the all-idle state must hold before virtual time leaps.
    static constexpr double kSettleSeconds = 0.002;
    // Deadlines further ahead than this are never leapt to.
    static constexpr double kNeverSeconds = 1e9;
    // Real time a connection waiting for its peer holds virtual time at most.
    static constexpr double kInFlightLimitSeconds = 5;

    // Seconds since 1970-01-01 00:00:00 UTC, virtual or real.
    static double now();
    static Date date() { return Date{now()}; }

    // Blocks the calling thread for `seconds` of clock time (none when <= 0).
    static void sleepFor(double seconds);
    // Blocks until now() >= `date`.
    static void sleepUntil(double date);

    // Switches to virtual time starting at `startSeconds` (again: restarts
    // there) and makes the calling thread a participant.
    static void useVirtual(double startSeconds);
    // Back to the system time.
    static void useReal();
    static bool isVirtual();
};

// Installs the virtual clock for the life of a test case, then restores real
// time.
class ScopedVirtualClock {
public:
    explicit ScopedVirtualClock(double startSeconds) { Clock::useVirtual(startSeconds); }
    ~ScopedVirtualClock() { Clock::useReal(); }
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
};

namespace detail {
struct ClockWaiter;
}

// A condition variable whose waits go through the clock: a waiting thread is
// idle for the virtual clock, and a deadline is clock time.
//
// Use it like std::condition_variable: change the shared state under `lock`'s
// mutex, then notify (with or without the mutex held). The predicate is
// checked under the lock; spurious wake-ups are absorbed.
//
// Thread safety: any thread. Must not be destroyed while a thread waits on it.
class Condition {
public:
    Condition() = default;
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    void notifyOne();
    void notifyAll();

    // Waits until pred() holds; no time limit.
    void wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& pred);
    // Waits until pred() holds or the clock reaches `deadline`; returns pred().
    bool waitUntil(std::unique_lock<std::mutex>& lock, double deadline, const std::function<bool()>& pred);
    // The same with a deadline `seconds` from now.
    bool waitFor(std::unique_lock<std::mutex>& lock, double seconds, const std::function<bool()>& pred);

private:
    std::vector<detail::ClockWaiter*> waiters_;  // guarded by the clock's own mutex
};

// The clock's bookkeeping, shared with RunLoop and the thread helpers only.
namespace detail {

// One wait of one thread. The clock marks it idle while the thread blocks and
// signals it when its deadline comes (virtual time) or when another thread
// wakes it. All fields are guarded by the clock's mutex.
struct ClockWaiter {
    double deadline = 0;
    bool idle = false;       // blocked and counted as idle
    bool signalled = false;  // woken since the last endWait; the next wait returns at once
    int wakeFd = -1;         // the run loop's eventfd (it owns it), written to wake its poll; -1 for condition waits
    // Descriptors the blocked loop polls, looked at before time leaps.
    const void* pollFds = nullptr;  // struct pollfd array
    unsigned long pollCount = 0;
    std::condition_variable cv;      // condition waits block on it, with the clock's mutex
};

// Starts a wait: returns false (and does not count the thread as idle) when
// the waiter was signalled already or `deadline` has passed; otherwise the
// waiter is idle until endWait. The calling thread becomes a participant.
bool beginWait(ClockWaiter& waiter, double deadline);
// Ends a wait begun with beginWait (whatever it returned) and clears the signal.
void endWait(ClockWaiter& waiter);
// Wakes the waiter: counted as busy at once, its eventfd written when idle.
void signal(ClockWaiter& waiter);

// Counts a thread about to be started as a participant from now on, so time
// cannot leap between its creation and its first instruction.
void reserveParticipant();
// Called first thing on that thread: it takes over the reservation.
void adoptParticipant();
// Gives back a reservation whose thread could not be started.
void cancelParticipant();
// Makes the calling thread a participant (once; no-op after).
void becomeParticipant();

// Whether every participant but the calling thread waits inside the clock
// with no deadline before `date` and no descriptor ready that its loop
// polls: no other thread of the program has work under way, in either
// mode of the clock. A driver asks it to tell when the program is still.
bool othersIdleUntil(double date);

// Marks the descriptor of a connection whose TLS handshake waits for the
// peer (true), or no longer (false: done, failed or closed). While marked
// and polled by an idle loop, it holds virtual time (see Clock). Unmark
// before the descriptor is closed: its number may be given to another.
void setHandshakeUnderWay(int fd, bool underWay);

// Whether the descriptor is a connection that waits for its peer as the
// clock sees it: a TLS handshake marked above, a TCP connect not yet
// answered, or bytes sent that the peer's system has not acknowledged.
bool connectionAwaitsPeer(int fd);

// Called on the clock's own thread, with no lock held, each time a leap is
// put off because a polled connection awaits its peer: the seam through
// which tests see the hold. Empty for none.
void setHoldObserver(std::function<void()> observer);

}  // namespace detail

}  // namespace pf
