#include "platform/foundation/Threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "tests/support/VirtualClockFixture.h"

namespace {

using tabulink::test::VirtualClockTest;

TEST(MainThread, IsTheTestThreadAndNoOther) {
    EXPECT_TRUE(pf::isMainThread());
    std::atomic<bool> onWorker{true};
    pf::detachNewThread([&] { onWorker = pf::isMainThread(); });
    ASSERT_TRUE(pf::waitForDetachedWork(60));
    EXPECT_FALSE(onWorker);
}

TEST_F(VirtualClockTest, PerformOnMainWithWaitFromAWorkerReturnsAfterTheCallRan) {
    bool workerDone = false;
    bool ranOnMain = false;
    bool seenAfterReturn = false;
    pf::detachNewThread([&] {
        int value = 0;
        pf::performOnMain(
            [&] {
                pf::Clock::sleepFor(1);  // the worker stays blocked meanwhile
                ranOnMain = pf::isMainThread();
                value = 42;
            },
            true);
        seenAfterReturn = value == 42;
        // A flag alone would not wake the main loop; a post does.
        pf::performOnMain([&] { workerDone = true; }, false);
    });
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return workerDone; }, 60));
    ASSERT_TRUE(pf::waitForDetachedWork(60));
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(seenAfterReturn);
    EXPECT_EQ(elapsed(), 1);
}

TEST_F(VirtualClockTest, PerformOnMainFromTheMainThread) {
    bool ran = false;
    pf::performOnMain([&] { ran = true; }, true);
    EXPECT_TRUE(ran);  // waiting on the main thread means now

    ran = false;
    pf::performOnMain([&] { ran = true; }, false);
    EXPECT_FALSE(ran);  // not waiting: a later turn, never inside the call
    EXPECT_TRUE(pf::RunLoop::main().runUntil([&] { return ran; }, 5));
}

TEST_F(VirtualClockTest, SerialQueueRunsTasksInOrderOnOneWorker) {
    pf::SerialQueue queue("test.serial");
    std::vector<int> order;  // touched only by the queue's worker until sync returns
    std::set<std::thread::id> threads;
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            if (i % 10 == 0) pf::Clock::sleepFor(0.5);  // waits must not let later tasks overtake
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
            EXPECT_TRUE(queue.isCurrent());
        });
    }
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(order[i], i);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(elapsed(), 5);
}

TEST_F(VirtualClockTest, SerialQueueSyncWaitsThroughTheClock) {
    pf::SerialQueue queue("test.sync");
    double seen = -1;
    queue.async([] { pf::Clock::sleepFor(15); });
    queue.sync([&] { seen = elapsed(); });
    EXPECT_EQ(seen, 15);
}

TEST_F(VirtualClockTest, SerialQueueDestructorLetsQueuedTasksFinish) {
    std::vector<int> done;
    {
        pf::SerialQueue queue("test.drain");
        for (int i = 0; i < 3; ++i) {
            queue.async([&, i] {
                pf::Clock::sleepFor(1);
                done.push_back(i);
            });
        }
    }
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(elapsed(), 3);
}

TEST_F(VirtualClockTest, SerialQueueMayBeReleasedByItsOwnTask) {
    auto queue = std::make_shared<pf::SerialQueue>("test.self");
    bool ran = false;
    queue->async([&ran, owner = queue]() mutable {
        owner.reset();  // may be the last reference: the destructor runs right here
        pf::performOnMain([&ran] { ran = true; }, false);
    });
    queue.reset();
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return ran; }, 60));
    EXPECT_EQ(elapsed(), 0);
}

TEST_F(VirtualClockTest, GlobalQueueRunsTasksSideBySide) {
    // Each task waits for the other: only concurrent workers finish both.
    std::mutex m;
    pf::Condition c;
    int arrived = 0;
    std::atomic<int> met{0};
    for (int i = 0; i < 2; ++i) {
        pf::ConcurrentQueue::global().async([&] {
            std::unique_lock<std::mutex> lock(m);
            ++arrived;
            c.notifyAll();
            if (c.waitFor(lock, 10, [&] { return arrived == 2; })) ++met;
        });
    }
    ASSERT_TRUE(pf::waitForDetachedWork(60));
    EXPECT_EQ(met.load(), 2);
    EXPECT_EQ(elapsed(), 0);
}

TEST_F(VirtualClockTest, ConcurrentQueueDestructorWaitsForItsTasks) {
    std::atomic<int> done{0};
    {
        pf::ConcurrentQueue queue("test.concurrent", 3);
        for (int i = 0; i < 6; ++i) {
            queue.async([&] {
                pf::Clock::sleepFor(2);
                ++done;
            });
        }
        EXPECT_TRUE(queue.waitUntilIdle(60));
        EXPECT_EQ(done.load(), 6);
        EXPECT_EQ(elapsed(), 4);  // six tasks of 2 s on three workers
    }
}

TEST_F(VirtualClockTest, DetachedThreadCarriesItsName) {
    std::string name;
    pf::detachNewThread(
        [&] {
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            name = buffer;
        },
        "tabulink.sender.worker");
    ASSERT_TRUE(pf::waitForDetachedWork(60));
    EXPECT_EQ(name, "tabulink.sender");  // the kernel keeps 15 bytes
}

// Work that comes and goes reuses the worker the earlier work left idle,
// under each task's own name, and a serial queue's worker is one of them too.
TEST_F(VirtualClockTest, DetachedWorkAndSerialQueuesReuseIdleWorkers) {
    pf::detachNewThread([] {}, "warm.up");
    ASSERT_TRUE(pf::waitForDetachedWork(60));
    const std::uint64_t started = pf::threadsStarted();
    const char* const names[] = {"first.task", "second.task", "third.task"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string seen;  // written by the worker, read after the wait
        pf::detachNewThread(
            [&seen] {
                char buffer[32] = {};
                pthread_getname_np(pthread_self(), buffer, sizeof buffer);
                seen = buffer;
            },
            name);
        ASSERT_TRUE(pf::waitForDetachedWork(60));
        EXPECT_EQ(seen, name);
        {
            pf::SerialQueue queue("reused.queue");
            queue.sync([] {});
        }
    }
    EXPECT_EQ(pf::threadsStarted(), started);
}

// The hook set for every thread the layer starts (the crash reporter's
// signal stack) reaches the workers that were idle when it was set too:
// each runs it once, before its next task, and no thread is started for it.
thread_local int tHookRuns = 0;
void countHookRun() { ++tHookRuns; }

TEST_F(VirtualClockTest, AStartHookSetLaterRunsOnIdleWorkersBeforeTheirNextTask) {
    pf::ConcurrentQueue queue("hooked.queue", 1);
    queue.async([] {});
    ASSERT_TRUE(queue.waitUntilIdle(60));
    pf::detachNewThread([] {}, "warm.up");
    ASSERT_TRUE(pf::waitForDetachedWork(60));
    const std::uint64_t started = pf::threadsStarted();

    pf::setThreadStartHook(countHookRun);
    struct Restore {
        ~Restore() { pf::setThreadStartHook(nullptr); }
    } restore;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> detachedRuns{-1}, serialRuns{-1}, queueRuns{-1};
        pf::detachNewThread([&] { detachedRuns = tHookRuns; });
        ASSERT_TRUE(pf::waitForDetachedWork(60));
        {
            pf::SerialQueue serial("hooked.serial");
            serial.sync([&] { serialRuns = tHookRuns; });
        }
        queue.async([&] { queueRuns = tHookRuns; });
        ASSERT_TRUE(queue.waitUntilIdle(60));
        EXPECT_EQ(detachedRuns, 1);
        EXPECT_EQ(serialRuns, 1);
        EXPECT_EQ(queueRuns, 1);
    }
    EXPECT_EQ(pf::threadsStarted(), started);
}

TEST_F(VirtualClockTest, WaitingForDetachedWorkHonoursItsLimit) {
    std::mutex m;
    pf::Condition c;
    bool release = false;
    pf::detachNewThread([&] {
        std::unique_lock<std::mutex> lock(m);
        c.wait(lock, [&] { return release; });
    });
    EXPECT_FALSE(pf::waitForDetachedWork(3));
    EXPECT_EQ(elapsed(), 3);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
        c.notifyAll();
    }
    EXPECT_TRUE(pf::waitForDetachedWork(3));
}

}  // namespace
