#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/Threads.h"
#include "tests/support/VirtualClockFixture.h"

namespace {

using tabulink::test::VirtualClockTest;
using SteadyClock = std::chrono::steady_clock;

double realSecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

TEST_F(VirtualClockTest, SleepMovesTimeByExactlyTheAskedAmount) {
    const struct {
        double seconds;
        double expectedAdvance;
    } cases[] = {
        {15, 15},      // the send interval
        {0.5, 0.5},
        {3600, 3600},  // an hour costs no more than a second
        {0, 0},        // nothing to wait for
        {-3, 0},       // a negative wait must not move time back
    };
    const auto realStart = SteadyClock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const double before = pf::Clock::now();
        pf::Clock::sleepFor(c.seconds);
        EXPECT_DOUBLE_EQ(pf::Clock::now() - before, c.expectedAdvance);
    }
    EXPECT_LT(realSecondsSince(realStart), 5.0);
}

TEST_F(VirtualClockTest, RestartingTheVirtualClockSetsItsDate) {
    pf::Clock::sleepFor(10);
    pf::Clock::useVirtual(42);
    EXPECT_EQ(pf::Clock::now(), 42);
    EXPECT_EQ(pf::Clock::date().secondsSince1970, 42);
    EXPECT_TRUE(pf::Clock::isVirtual());
}

TEST(RealClock, ReadsTheSystemTime) {
    ASSERT_FALSE(pf::Clock::isVirtual());
    const double system =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(pf::Clock::now(), system, 5.0);
}

TEST(RealClock, ConditionWakesOnNotifyFromAnotherThread) {
    std::mutex m;
    pf::Condition c;
    bool ready = false;
    pf::detachNewThread([&] {
        std::lock_guard<std::mutex> lock(m);
        ready = true;
        c.notifyAll();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(c.waitFor(lock, 60, [&] { return ready; }));
    }
    EXPECT_TRUE(pf::waitForDetachedWork(60));
}

TEST_F(VirtualClockTest, ConditionWaitEndsAtItsDeadlineWhenNobodyNotifies) {
    std::mutex m;
    pf::Condition c;
    std::unique_lock<std::mutex> lock(m);
    EXPECT_FALSE(c.waitFor(lock, 3, [] { return false; }));
    EXPECT_EQ(elapsed(), 3);
    EXPECT_TRUE(lock.owns_lock());
}

TEST_F(VirtualClockTest, ConditionWaitEndsWhenAWorkerNotifies) {
    std::mutex m;
    pf::Condition c;
    bool ready = false;
    pf::detachNewThread([&] {
        pf::Clock::sleepFor(2);
        std::lock_guard<std::mutex> lock(m);
        ready = true;
        c.notifyOne();
    });
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(c.waitFor(lock, 10, [&] { return ready; }));
    EXPECT_EQ(elapsed(), 2);  // woken by the worker, not by the 10 s deadline
}

TEST_F(VirtualClockTest, SleepersWakeInDeadlineOrderAtTheirOwnTimes) {
    const double sleeps[] = {5, 3, 7, 3};
    std::mutex m;
    std::vector<std::pair<int, double>> woke;
    for (int i = 0; i < 4; ++i) {
        pf::detachNewThread([&, i] {
            pf::Clock::sleepFor(sleeps[i]);
            std::lock_guard<std::mutex> lock(m);
            woke.emplace_back(i, elapsed());
        });
    }
    ASSERT_TRUE(pf::waitForDetachedWork(60));
    ASSERT_EQ(woke.size(), 4u);
    for (const auto& [index, at] : woke) {
        SCOPED_TRACE(index);
        EXPECT_EQ(at, sleeps[index]);
    }
    EXPECT_EQ(woke.back().first, 2);
    EXPECT_EQ(elapsed(), 7);
}

TEST_F(VirtualClockTest, TimeStaysWhileAWorkerIsBusyAndLeapsOnceItWaits) {
    std::mutex m;
    pf::Condition c;
    bool reported = false;
    bool done = false;
    double seenByWorker = -1;
    double wokeAt = -1;
    pf::detachNewThread([&] {
        // Busy outside the clock for far longer than the settle time.
        const auto until = SteadyClock::now() + std::chrono::milliseconds(100);
        while (SteadyClock::now() < until) {
        }
        {
            std::lock_guard<std::mutex> lock(m);
            seenByWorker = elapsed();
            reported = true;
            c.notifyAll();
        }
        pf::Clock::sleepFor(15);
        std::lock_guard<std::mutex> lock(m);
        wokeAt = elapsed();
        done = true;
        c.notifyAll();
    });
    std::unique_lock<std::mutex> lock(m);
    // A clock that ignored the busy worker would leap to this 10 s deadline.
    EXPECT_TRUE(c.waitFor(lock, 10, [&] { return reported; }));
    EXPECT_EQ(seenByWorker, 0);
    EXPECT_TRUE(c.waitFor(lock, 60, [&] { return done; }));
    EXPECT_EQ(wokeAt, 15);
}

TEST_F(VirtualClockTest, OthersAreIdleOnlyWhileEachWaitsInTheClockWithNoDeadlineBefore) {
    const struct {
        const char* name;
        double workerDeadline;  // seconds from now it waits for; < 0: busy outside the clock
        bool idleWithinHalfASecond;
        bool idleWithinATenth;
    } cases[] = {
        {"waits with no deadline", 1e6, true, true},
        {"waits for 0.2 s", 0.2, false, true},
        {"busy", -1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex m;
        pf::Condition cv;
        bool release = false;
        std::atomic<bool> started{false};
        std::atomic<bool> stopBusy{false};
        pf::detachNewThread([&] {
            started = true;
            if (c.workerDeadline < 0) {
                while (!stopBusy) std::this_thread::yield();
                return;
            }
            std::unique_lock<std::mutex> lock(m);
            cv.waitFor(lock, c.workerDeadline, [&] { return release; });
        });
        while (!started) std::this_thread::yield();
        // A wait of the main thread ends only once the worker waits too (or
        // stays busy: then it is not given the chance to end).
        if (c.workerDeadline >= 0) pf::Clock::sleepFor(0.01);
        const double now = pf::Clock::now();
        EXPECT_EQ(pf::detail::othersIdleUntil(now + 0.5), c.idleWithinHalfASecond);
        EXPECT_EQ(pf::detail::othersIdleUntil(now + 0.1), c.idleWithinATenth);
        stopBusy = true;
        {
            std::lock_guard<std::mutex> lock(m);
            release = true;
        }
        cv.notifyAll();
        ASSERT_TRUE(pf::waitForDetachedWork(60));
    }
    // With every worker idle in the pool again (which a wait of the main
    // thread lets them reach), the program is still.
    pf::Clock::sleepFor(0.01);
    EXPECT_TRUE(pf::detail::othersIdleUntil(pf::Clock::now() + 0.5));
}

TEST_F(VirtualClockTest, NeverLeapsToADeadlineBeyondTheHorizon) {
    std::mutex m;
    pf::Condition c;
    bool release = false;
    pf::detachNewThread([&] {
        std::unique_lock<std::mutex> lock(m);
        c.waitFor(lock, 1e10, [&] { return release; });
    });
    // The worker's distant deadline must not be taken for the next event.
    EXPECT_FALSE(pf::waitForDetachedWork(5));
    EXPECT_EQ(elapsed(), 5);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
        c.notifyAll();
    }
    EXPECT_TRUE(pf::waitForDetachedWork(5));
    EXPECT_EQ(elapsed(), 5);
}

}  // namespace
