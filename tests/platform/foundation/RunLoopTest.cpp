/*
 * Tests the run loop's timers, delayed and posted calls, modes and descriptor sources. Most tests
 * use VirtualClockTest: elapsed() gives virtual seconds since the fixture's kStart, and waiting
 * advances that clock without real sleeping, so times compare by exact equality. Tests drive the
 * loop with runUntil(predicate, limit[, mode]), which returns true once the predicate holds and
 * false when the limit passes, or with runMode, which returns Handled or TimedOut. Worker threads
 * from detachNewThread post calls, stop the loop, add timers or run their own loop.
 * waitForDetachedWork waits for those workers before the data they captured goes away. The last
 * test repeats basic serving on the real clock.
 */
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Threads.h"
#include "tests/support/VirtualClockFixture.h"

namespace {

using tabulink::test::VirtualClockTest;
using RunResult = pf::RunLoop::RunResult;

// A mode used only by these tests, so nothing runs in it except what a test puts there.
constexpr const char* kPrivateMode = "TestPrivateRunLoopMode";

// A pipe whose ends close with the test.
struct Pipe {
    // -1 marks an end that is not open, so the destructor closes only what pipe() returned.
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        if (fds[0] >= 0) ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
    }
    int readEnd() const { return fds[0]; }
    int writeEnd() const { return fds[1]; }
};

TEST_F(VirtualClockTest, TimersFireInDateOrderAtTheirDates) {
    const struct {
        const char* name;
        double delay;
    } timers[] = {{"c", 3}, {"a1", 1}, {"b", 2}, {"a2", 1}, {"now", 0}};
    std::vector<std::string> fired;
    std::vector<std::shared_ptr<pf::Timer>> keep;
    for (const auto& t : timers) {
        // t is copied in, so each callback reports its own name and checks that it fired exactly
        // at its delay on the virtual clock.
        keep.push_back(pf::Timer::scheduled(t.delay, false, [&, t](pf::Timer&) {
            fired.push_back(t.name);
            EXPECT_EQ(elapsed(), t.delay) << t.name;
        }));
    }
    EXPECT_TRUE(fired.empty());  // never inside the call that scheduled them
    // The 10 s limit is virtual time, well past the latest timer at 3 s.
    ASSERT_TRUE(pf::RunLoop::current().runUntil([&] { return fired.size() == 5; }, 10));
    // Equal dates keep the order they were added in.
    EXPECT_EQ(fired, (std::vector<std::string>{"now", "a1", "a2", "b", "c"}));
    for (const auto& t : keep) EXPECT_FALSE(t->isValid());  // one-shot timers end after firing
}

TEST_F(VirtualClockTest, FifteenSecondTimerCostsNoRealTime) {
    const auto realStart = std::chrono::steady_clock::now();
    bool fired = false;
    auto timer = pf::Timer::scheduled(15, false, [&](pf::Timer&) { fired = true; });
    EXPECT_TRUE(pf::RunLoop::current().runUntil([&] { return fired; }, 60));
    // Exactly 15 virtual seconds, while the real-time check below shows no real wait took place.
    EXPECT_EQ(elapsed(), 15);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count(), 5.0);
}

TEST_F(VirtualClockTest, RepeatingTimerKeepsItsPhaseUntilInvalidated) {
    std::vector<double> at;
    auto timer = pf::Timer::scheduled(0.5, true, [&](pf::Timer& t) {
        at.push_back(elapsed());
        // Invalidating from inside the callback on the fourth firing ends the timer. The 5 s run
        // below then shows no firing after 2.0, and every firing lands on a multiple of 0.5.
        if (at.size() == 4) t.invalidate();
    });
    EXPECT_FALSE(pf::RunLoop::current().runUntil([] { return false; }, 5));
    EXPECT_EQ(at, (std::vector<double>{0.5, 1.0, 1.5, 2.0}));
    EXPECT_FALSE(timer->isValid());
}

TEST_F(VirtualClockTest, RepeatingTimerSkipsMissedFirings) {
    std::vector<double> at;
    auto timer = pf::Timer::scheduled(1, true, [&](pf::Timer&) { at.push_back(elapsed()); });
    // Advances the virtual clock 3.5 s without serving the loop, so the firings due at 1, 2 and 3
    // are missed.
    pf::Clock::sleepFor(3.5);  // the loop is not served meanwhile
    // The run goes to 3.5 + 1.6 = 5.1. It gives one catch-up firing at 3.5, then 4.0 and 5.0 on
    // the original whole-second phase, not 4.5.
    EXPECT_FALSE(pf::RunLoop::current().runUntil([] { return false; }, 1.6));
    timer->invalidate();
    // One late firing for all the missed ones, then back on the whole seconds.
    EXPECT_EQ(at, (std::vector<double>{3.5, 4.0, 5.0}));
}

TEST_F(VirtualClockTest, MovingTheFireDateReschedulesTheTimer) {
    double firedAt = -1;
    auto timer = pf::Timer::scheduled(10, false, [&](pf::Timer&) { firedAt = elapsed(); });
    // setFireDate takes an absolute date: kStart + 2 moves the firing from 10 s to 2 s after the
    // start.
    timer->setFireDate(kStart + 2);
    EXPECT_TRUE(pf::RunLoop::current().runUntil([&] { return firedAt >= 0; }, 60));
    EXPECT_EQ(firedAt, 2);
}

TEST_F(VirtualClockTest, DelayedCallsCanBeCancelled) {
    std::vector<std::string> ran;
    auto first = pf::RunLoop::current().performAfter(2, [&] { ran.push_back("first"); });
    auto second = pf::RunLoop::current().performAfter(3, [&] { ran.push_back("second"); });
    auto third = pf::RunLoop::current().performAfter(4, [&] { ran.push_back("third"); });
    first->invalidate();
    // Cancelled from inside an earlier call, as a socket does with its time-out.
    auto cancelThird = pf::RunLoop::current().performAfter(3.5, [&] { third->invalidate(); });
    EXPECT_FALSE(pf::RunLoop::current().runUntil([] { return false; }, 10));
    EXPECT_EQ(ran, std::vector<std::string>{"second"});
}

TEST_F(VirtualClockTest, RunUntilReturnsFalseWhenItsLimitPasses) {
    const auto realStart = std::chrono::steady_clock::now();
    // With nothing scheduled, the run still uses exactly its 30 s limit of virtual time, and
    // returns false because the predicate never holds.
    EXPECT_FALSE(pf::RunLoop::current().runUntil([] { return false; }, 30));
    EXPECT_EQ(elapsed(), 30);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count(), 5.0);
}

TEST_F(VirtualClockTest, RunModeWithAPastDateServesWhatIsReadyAndReturns) {
    auto& loop = pf::RunLoop::current();
    // A limit equal to now serves nothing, returns TimedOut and leaves the clock where it was.
    EXPECT_EQ(loop.runMode(pf::kDefaultRunLoopMode, pf::Clock::now()), RunResult::TimedOut);
    EXPECT_EQ(elapsed(), 0);
    bool ran = false;
    loop.post([&] { ran = true; });
    // A limit of 0 lies in the past, yet the posted call is still served once before runMode
    // returns Handled.
    EXPECT_EQ(loop.runMode(pf::kDefaultRunLoopMode, 0), RunResult::Handled);
    EXPECT_TRUE(ran);
}

TEST_F(VirtualClockTest, PostsFromAWorkerRunInOrderOnTheLoopThread) {
    constexpr int kCount = 200;
    std::vector<int> seen;
    std::atomic<bool> offMainThread{false};
    auto& loop = pf::RunLoop::main();
    pf::detachNewThread([&] {
        for (int i = 0; i < kCount; ++i) {
            // i is copied into each call. seen is written only by calls served on the main loop,
            // so it needs no lock.
            loop.post([&, i] {
                if (!pf::isMainThread()) offMainThread = true;
                seen.push_back(i);
            });
        }
    });
    ASSERT_TRUE(loop.runUntil([&] { return seen.size() == kCount; }, 60));
    EXPECT_FALSE(offMainThread);
    // The 200 calls from one worker must arrive in the order they were posted.
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(seen[i], i);
}

TEST_F(VirtualClockTest, ACallPostedFromACallWaitsForTheNextPass) {
    auto& loop = pf::RunLoop::current();
    std::vector<std::string> order;
    loop.post([&] {
        order.push_back("outer");
        // Posted while a call is being served, so it waits for the next runMode. The first run
        // returns Handled after the outer call alone.
        loop.post([&] { order.push_back("inner"); });
        order.push_back("outer done");
    });
    EXPECT_EQ(loop.runMode(pf::kDefaultRunLoopMode, pf::Clock::now() + 1), RunResult::Handled);
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "outer done"}));
    EXPECT_EQ(loop.runMode(pf::kDefaultRunLoopMode, pf::Clock::now() + 1), RunResult::Handled);
    EXPECT_EQ(order.back(), "inner");
}

TEST_F(VirtualClockTest, TimersFireOnlyInTheModesTheyWereScheduledIn) {
    const std::string tracking = "TestTrackingRunLoopMode";
    // Adds tracking to the set that kCommonRunLoopModes stands for, so a timer added in common
    // modes also fires in tracking.
    pf::RunLoop::current().addCommonMode(tracking);
    const struct {
        const char* scheduledIn;
        std::string runIn;
        bool fires;
    } cases[] = {
        {pf::kDefaultRunLoopMode, pf::kDefaultRunLoopMode, true},
        {kPrivateMode, pf::kDefaultRunLoopMode, false},  // a private timer waits for its own mode
        {kPrivateMode, kPrivateMode, true},
        {pf::kDefaultRunLoopMode, kPrivateMode, false},  // and a private run serves nothing else
        {pf::kCommonRunLoopModes, pf::kDefaultRunLoopMode, true},
        {pf::kCommonRunLoopModes, tracking, true},  // every common mode
        {pf::kCommonRunLoopModes, kPrivateMode, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scheduledIn) + " run in " + c.runIn);
        bool fired = false;
        // Created unscheduled, so addTimer below chooses its mode. The 5 s limit is well past the
        // 1 s timer, so false means the run's mode did not serve the timer.
        auto timer = pf::Timer::create(1, false, [&](pf::Timer&) { fired = true; });
        pf::RunLoop::current().addTimer(timer, c.scheduledIn);
        EXPECT_EQ(pf::RunLoop::current().runUntil([&] { return fired; }, 5, c.runIn), c.fires);
        // Invalidated so a timer that never fired cannot fire during a later row.
        timer->invalidate();
    }
}

TEST_F(VirtualClockTest, PostedCallsRunInCommonModesUnlessGivenTheirOwn) {
    auto& loop = pf::RunLoop::current();
    std::vector<std::string> ran;
    loop.post([&] { ran.push_back("common"); });
    // Given its own mode. The call above has no mode list, so it goes to the common modes, which
    // do not include kPrivateMode. The private run therefore serves only "private", and the
    // default run then serves "common".
    loop.post([&] { ran.push_back("private"); }, {kPrivateMode});
    EXPECT_EQ(loop.runMode(kPrivateMode, pf::Clock::now() + 1), RunResult::Handled);
    EXPECT_EQ(ran, std::vector<std::string>{"private"});
    EXPECT_EQ(loop.runMode(pf::kDefaultRunLoopMode, pf::Clock::now() + 1), RunResult::Handled);
    EXPECT_EQ(ran, (std::vector<std::string>{"private", "common"}));
}

TEST_F(VirtualClockTest, NestedPrivateRunLeavesDefaultWorkForLater) {
    auto& loop = pf::RunLoop::current();
    std::vector<std::string> order;
    // Due at 1 s. It cannot fire until the posted call below returns at 3 s, because the nested
    // runs serve only kPrivateMode.
    auto defaultTimer = pf::Timer::scheduled(1, false, [&](pf::Timer&) { order.push_back("default timer"); });
    loop.post([&] {
        // As a synchronous request does: spin a private mode until its own work is done.
        bool privateDone = false;
        auto t = pf::Timer::create(3, false, [&](pf::Timer&) { privateDone = true; });
        loop.addTimer(t, kPrivateMode);
        // Inside a call that runUntil serves, the loop reports the default mode.
        EXPECT_EQ(loop.currentMode(), pf::kDefaultRunLoopMode);
        while (!privateDone) loop.runMode(kPrivateMode, pf::Clock::now() + 60);
        order.push_back("private done");
    });
    // The order "private done" before "default timer", with elapsed 3, shows the default timer
    // waited for the nested private run to finish.
    ASSERT_TRUE(loop.runUntil([&] { return order.size() == 2; }, 10));
    EXPECT_EQ(order, (std::vector<std::string>{"private done", "default timer"}));
    EXPECT_EQ(elapsed(), 3);
}

TEST_F(VirtualClockTest, StopFromAWorkerEndsRun) {
    auto& loop = pf::RunLoop::main();
    pf::detachNewThread([&loop] {
        pf::Clock::sleepFor(5);
        loop.stop();
    });
    loop.run();
    EXPECT_EQ(elapsed(), 5);
}

TEST_F(VirtualClockTest, DescriptorSourceReportsReadabilityAndCanRemoveItself) {
    Pipe pipe;
    auto& loop = pf::RunLoop::current();
    int calls = 0;
    std::string got;
    // Reads what is ready, then removes itself on its first report.
    auto source = loop.addFdSource(pipe.readEnd(), POLLIN, [&](pf::FdSource& s, short revents) {
        ++calls;
        EXPECT_TRUE(revents & POLLIN);
        char buffer[16];
        ssize_t n = ::read(s.fd(), buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        s.remove();
    });
    // The write end is copied into the worker, which writes after one virtual second. The source
    // must report at exactly elapsed 1.
    pf::detachNewThread([fd = pipe.writeEnd()] {
        pf::Clock::sleepFor(1);
        EXPECT_EQ(::write(fd, "ping", 4), 4);
    });
    ASSERT_TRUE(loop.runUntil([&] { return calls > 0; }, 10));
    EXPECT_EQ(got, "ping");
    EXPECT_EQ(elapsed(), 1);
    // Waits for the writer before the test writes to the same pipe itself.
    ASSERT_TRUE(pf::waitForDetachedWork(10));

    // Removed: more data is not reported.
    EXPECT_EQ(::write(pipe.writeEnd(), "more", 4), 4);
    // After remove(), fresh data goes unreported for the whole 2 s and the source is no longer
    // valid.
    EXPECT_FALSE(loop.runUntil([&] { return calls > 1; }, 2));
    EXPECT_FALSE(source->isValid());
}

TEST_F(VirtualClockTest, ThousandsOfEndedTimersAndSourcesAreLetGoInOnePassAndTheRestStillServed) {
    // As a flood of connections leaves the loop: many ended at once between
    // a few that go on. (How long it takes is measured in bench/.)
    Pipe pipe;
    auto& loop = pf::RunLoop::current();
    constexpr int kEnded = 5000;
    // Weak pointers hold no ownership, so expired() shows the loop itself let the ended items go.
    std::vector<std::weak_ptr<pf::Timer>> endedTimers;
    std::vector<std::weak_ptr<pf::FdSource>> endedSources;
    std::vector<std::shared_ptr<pf::Timer>> liveTimers;
    int fired = 0, reported = 0;
    for (int i = 0; i < kEnded; ++i) {
        auto timer = loop.performAfter(60, [] { ADD_FAILURE() << "an invalidated timer fired"; });
        auto source = loop.addFdSource(pipe.readEnd(), POLLIN, [](pf::FdSource&, short) {
            ADD_FAILURE() << "a removed source reported";
        });
        endedTimers.push_back(timer);
        endedSources.push_back(source);
        // Every 1000th row adds a live timer at 1 + i / 1000 s. i = 0, 1000, …, 4000 gives five
        // timers at 1 to 5 s.
        if (i % 1000 == 0) liveTimers.push_back(loop.performAfter(1 + i / 1000, [&] { ++fired; }));
        timer->invalidate();
        source->remove();
    }
    auto live = loop.addFdSource(pipe.readEnd(), POLLIN, [&](pf::FdSource& s, short) {
        char byte;
        if (::read(s.fd(), &byte, 1) == 1) ++reported;
    });
    ASSERT_EQ(::write(pipe.writeEnd(), "x", 1), 1);
    // A limit of -1 makes a single pass, which serves the readable pipe through live. After that
    // pass every ended timer and source must already be released.
    loop.runMode(pf::kDefaultRunLoopMode, -1);
    EXPECT_EQ(reported, 1);
    // Nothing of the ended ones is held any more: their memory is back.
    for (int i = 0; i < kEnded; ++i) {
        EXPECT_TRUE(endedTimers[i].expired()) << i;
        EXPECT_TRUE(endedSources[i].expired()) << i;
        // Stops at the first held item, so one fault does not print 5000 failures.
        if (!endedTimers[i].expired() || !endedSources[i].expired()) break;
    }
    // The five live timers still fire at 1 to 5 s, so elapsed ends at exactly 5.
    ASSERT_TRUE(loop.runUntil([&] { return fired == 5; }, 10));
    EXPECT_EQ(elapsed(), 5);
    live->remove();
}

TEST_F(VirtualClockTest, DescriptorSourceReportsWritability) {
    Pipe pipe;
    auto& loop = pf::RunLoop::current();
    short seen = 0;
    // An empty pipe's write end is writable at once, so the first report comes at elapsed 0.
    // setEvents(0) stops the reports without removing the source.
    auto source = loop.addFdSource(pipe.writeEnd(), POLLOUT, [&](pf::FdSource& s, short revents) {
        seen = revents;
        s.setEvents(0);  // paused: an empty pipe would report for ever
    });
    EXPECT_TRUE(loop.runUntil([&] { return seen != 0; }, 5));
    EXPECT_TRUE(seen & POLLOUT);
    EXPECT_EQ(elapsed(), 0);
    EXPECT_FALSE(loop.runUntil([] { return false; }, 1));
    source->remove();
}

TEST_F(VirtualClockTest, DescriptorSourceInAPrivateModeWaitsForThatMode) {
    Pipe pipe;
    auto& loop = pf::RunLoop::current();
    bool reported = false;
    // Scheduled only in kPrivateMode. The data is pending, but the 2 s default-mode run does not
    // report it, and the private-mode run then does.
    auto source = loop.addFdSource(
        pipe.readEnd(), POLLIN, [&](pf::FdSource& s, short) {
            reported = true;
            s.remove();
        },
        {kPrivateMode});
    ASSERT_EQ(::write(pipe.writeEnd(), "x", 1), 1);
    EXPECT_FALSE(loop.runUntil([&] { return reported; }, 2));
    EXPECT_TRUE(loop.runUntil([&] { return reported; }, 2, kPrivateMode));
}

TEST_F(VirtualClockTest, TimeDoesNotLeapWhileBytesPassBetweenTwoLoops) {
    // Between one side's write and the other side's wake-up both loops may
    // look idle; a leap there would end the runs at their 10 s limits.
    constexpr int kRoundTrips = 200;
    int sv[2];
    // Non-blocking ends make each read loop stop once no byte is left, instead of blocking the
    // loop.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
    pf::detachNewThread([fd = sv[1]] {
        int echoed = 0;
        // Runs on the worker's own loop and echoes every byte it reads.
        auto source = pf::RunLoop::current().addFdSource(fd, POLLIN, [&](pf::FdSource&, short) {
            char byte;
            while (::read(fd, &byte, 1) == 1) {
                EXPECT_EQ(::write(fd, &byte, 1), 1);
                ++echoed;
            }
        });
        EXPECT_TRUE(pf::RunLoop::current().runUntil([&] { return echoed == kRoundTrips; }, 10));
        source->remove();
    });
    int received = 0;
    auto source = pf::RunLoop::current().addFdSource(sv[0], POLLIN, [&](pf::FdSource&, short) {
        char byte;
        while (::read(sv[0], &byte, 1) == 1) {
            // Each received byte sends the next one. The 200th is not answered, so the echo side
            // sees exactly 200.
            if (++received < kRoundTrips) {
                EXPECT_EQ(::write(sv[0], "x", 1), 1);
            }
        }
    });
    ASSERT_EQ(::write(sv[0], "x", 1), 1);
    EXPECT_TRUE(pf::RunLoop::current().runUntil([&] { return received == kRoundTrips; }, 10));
    // Zero virtual time: the clock must not move while a byte is in flight between the two loops.
    EXPECT_EQ(elapsed(), 0);
    source->remove();
    // Waits for the echo thread before the descriptors it reads are closed.
    ASSERT_TRUE(pf::waitForDetachedWork(60));
    ::close(sv[0]);
    ::close(sv[1]);
}

TEST_F(VirtualClockTest, ALoopOnAWorkerThreadServesItsOwnTimers) {
    // Atomic because the worker writes these and the main thread reads them after
    // waitForDetachedWork.
    std::atomic<double> firedAt{-1};
    std::atomic<bool> onWorker{false};
    pf::detachNewThread([&] {
        bool fired = false;
        // Scheduled on the worker's own current loop, which the worker serves itself.
        auto timer = pf::Timer::scheduled(7, false, [&](pf::Timer&) {
            fired = true;
            firedAt = elapsed();
            onWorker = !pf::isMainThread();
        });
        EXPECT_TRUE(pf::RunLoop::current().runUntil([&] { return fired; }, 60));
    });
    ASSERT_TRUE(pf::waitForDetachedWork(60));
    EXPECT_EQ(firedAt.load(), 7);
    EXPECT_TRUE(onWorker);
}

TEST_F(VirtualClockTest, WorkBeforeADateIsAPostedCallOrAOneShotTimerDueByThen) {
    auto& loop = pf::RunLoop::current();
    const double start = pf::Clock::now();
    const struct {
        const char* name;
        // Returns the added timer, so it can be invalidated after the row, or nullptr when the row
        // adds none.
        std::function<std::shared_ptr<pf::Timer>()> add;
        bool work;         // in the default mode, before start + 0.5
        bool privateWork;  // in the private mode, before then
    } cases[] = {
        {"nothing", [] { return nullptr; }, false, false},
        {"a posted call", [&] { loop.post([] {}); return nullptr; }, true, false},
        {"a call posted in another mode", [&] { loop.post([] {}, {kPrivateMode}); return nullptr; }, false, true},
        {"a timer due before", [&] { return loop.performAfter(0.3, [] {}); }, true, false},
        {"a timer due just at the date", [&] { return loop.performAfter(0.5, [] {}); }, false, false},
        {"a timer due later", [&] { return loop.performAfter(2, [] {}); }, false, false},
        {"a repeating timer due before", [&] {
             auto t = pf::Timer::create(0.25, true, [](pf::Timer&) {});
             loop.addTimer(t);
             return t;
         }, false, false},
        {"a timer of another mode", [&] { return loop.performAfter(0.1, [] {}, {kPrivateMode}); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto timer = c.add();
        // Only a posted call or a one-shot timer due strictly before the date counts. A timer due
        // exactly at start + 0.5, a later one, a repeating timer and work in the other mode do
        // not.
        EXPECT_EQ(loop.hasWorkBefore(start + 0.5), c.work);
        EXPECT_EQ(loop.hasWorkBefore(start + 0.5, kPrivateMode), c.privateWork);
        if (timer) timer->invalidate();
        // What is left is served before the next row.
        loop.runMode(pf::kDefaultRunLoopMode, pf::Clock::now());
        loop.runMode(kPrivateMode, pf::Clock::now());
        EXPECT_FALSE(loop.hasWorkBefore(start + 0.5));
        EXPECT_FALSE(loop.hasWorkBefore(start + 0.5, kPrivateMode));
    }
}

TEST_F(VirtualClockTest, TimerAddedFromAnotherThreadWakesTheLoop) {
    auto& loop = pf::RunLoop::main();
    std::atomic<bool> fired{false};
    pf::detachNewThread([&] {
        auto t = pf::Timer::create(2, false, [&](pf::Timer&) { fired = true; });
        // Added from the worker to the main loop while it waits. The loop must wake and fire the
        // timer at exactly 2 s.
        loop.addTimer(t);
    });
    EXPECT_TRUE(loop.runUntil([&] { return fired.load(); }, 60));
    EXPECT_EQ(elapsed(), 2);
}

}  // namespace

namespace {

TEST(RealClockRunLoop, ServesPostsFromAWorkerAndDueTimers) {
    // Runs on the real clock, so it only checks that the work gets served, not when.
    ASSERT_FALSE(pf::Clock::isVirtual());
    auto& loop = pf::RunLoop::main();
    std::vector<std::string> ran;
    auto timer = loop.performAfter(0, [&] { ran.push_back("timer"); });
    // The post runs on the main loop, so ran is written only on the main thread.
    pf::detachNewThread([&loop, &ran] { loop.post([&ran] { ran.push_back("post"); }); });
    EXPECT_TRUE(loop.runUntil([&] { return ran.size() == 2; }, 60));
    // Waits for the worker, which holds references to loop and ran.
    EXPECT_TRUE(pf::waitForDetachedWork(60));
}

}  // namespace
