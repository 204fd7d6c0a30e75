#include "platform/foundation/Clock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/foundation/UniqueFd.h"
#include "tests/support/VirtualClockFixture.h"

namespace {

using tabulink::test::VirtualClockTest;
using SteadyClock = std::chrono::steady_clock;

double realSecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// A TCP listener on 127.0.0.1 that nobody serves, as a peer in another
// process would be, and connections to it.
class LoopbackPeer {
public:
    // `backlog` 0 takes one connection; the SYN of the next goes unanswered.
    explicit LoopbackPeer(int backlog = 8) : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener_.get(), backlog), 0);
        socklen_t length = sizeof address_;
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address_), &length);
    }

    // A non-blocking connection to the listener; connected, or (when the
    // listener's queue is full) still waiting for the answer to its SYN.
    pf::UniqueFd connect() {
        pf::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
        EXPECT_TRUE(rc == 0 || errno == EINPROGRESS);
        return fd;
    }
    // Waits for the connection's handshake to end; true when it is connected.
    static bool connected(int fd) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 10'000) != 1) return false;
        int err = 1;
        socklen_t length = sizeof err;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) == 0 && err == 0;
    }
    // The listener's side of the next connection (blocking accept).
    pf::UniqueFd accept() { return pf::UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)); }

private:
    pf::UniqueFd listener_;
    sockaddr_in address_{};
};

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

TEST(ClockConnections, ConnectionsWaitingForTheirPeersAreTold) {
    LoopbackPeer peer;
    pf::UniqueFd idle = peer.connect();
    ASSERT_TRUE(LoopbackPeer::connected(idle.get()));
    pf::UniqueFd accepted = peer.accept();
    LoopbackPeer full(0);
    pf::UniqueFd queued = full.connect();  // takes the listener's one place
    ASSERT_TRUE(LoopbackPeer::connected(queued.get()));
    pf::UniqueFd unanswered = full.connect();  // its SYN is dropped: the queue is full
    pf::UniqueFd marked = peer.connect();
    ASSERT_TRUE(LoopbackPeer::connected(marked.get()));
    pf::detail::setHandshakeUnderWay(marked.get(), true);
    pf::UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    pf::UniqueFd unmarked = peer.connect();
    ASSERT_TRUE(LoopbackPeer::connected(unmarked.get()));
    pf::detail::setHandshakeUnderWay(unmarked.get(), true);
    pf::detail::setHandshakeUnderWay(unmarked.get(), false);

    const struct {
        const char* name;
        int fd;
        bool awaits;
    } cases[] = {
        {"a connection with nothing on its way", idle.get(), false},
        {"the listener's side of it", accepted.get(), false},
        {"a connect the peer has not answered", unanswered.get(), true},
        {"a TLS handshake under way", marked.get(), true},
        {"a handshake that has ended", unmarked.get(), false},
        {"a loop's wake descriptor, no socket", wake.get(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pf::detail::connectionAwaitsPeer(c.fd), c.awaits);
    }
    pf::detail::setHandshakeUnderWay(marked.get(), false);
}

TEST_F(VirtualClockTest, TimeWaitsWhileAPolledConnectionAwaitsItsPeer) {
    // A worker's loop waits for a peer that the clock cannot see (another
    // process) with a 30 s time-out. While its handshake is under way, time
    // must not leap to the time-out: the peer answers after the clock has
    // put off its leap three times. Without the mark, nothing holds time
    // and the time-out comes, as it should for a peer that stays silent;
    // so it does for a peer the clock sees waiting itself (its end polled
    // by an idle loop of the clock's).
    const struct {
        const char* name;
        bool handshakeUnderWay;
        bool peerPolled;
        double answeredAt;  // clock seconds; negative: the time-out came
    } cases[] = {
        {"a handshake under way", true, false, 0},
        {"nothing on its way", false, false, -1},
        {"a handshake under way with a peer the clock sees", true, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Clock::useVirtual(kStart);
        LoopbackPeer peer;
        pf::UniqueFd client = peer.connect();
        ASSERT_TRUE(LoopbackPeer::connected(client.get()));
        // Shared with the observer, which runs on the clock's thread.
        auto server = std::make_shared<pf::UniqueFd>(peer.accept());
        auto holds = std::make_shared<std::atomic<int>>(0);
        pf::detail::setHoldObserver([server, holds] {
            if (++*holds == 3) EXPECT_EQ(::write(server->get(), "x", 1), 1);
        });
        std::atomic<double> answeredAt{-2};
        std::atomic<bool> timedOut{false};
        if (c.peerPolled)
            pf::detachNewThread([&, fd = server->get()] {
                pf::RunLoop& loop = pf::RunLoop::current();
                auto source = loop.addFdSource(fd, POLLIN, [](pf::FdSource&, short) {});
                loop.runUntil([&] { return answeredAt > -2 || timedOut; }, 60);
                source->remove();
            });
        pf::detachNewThread([&, fd = client.get(), mark = c.handshakeUnderWay] {
            pf::RunLoop& loop = pf::RunLoop::current();
            if (mark) pf::detail::setHandshakeUnderWay(fd, true);
            auto source = loop.addFdSource(fd, POLLIN, [&](pf::FdSource& s, short) {
                pf::detail::setHandshakeUnderWay(fd, false);
                answeredAt = elapsed();
                s.remove();
            });
            auto timeOut = loop.performAfter(30, [&] { timedOut = true; });
            loop.runUntil([&] { return answeredAt > -2 || timedOut; }, 60);
            source->remove();
            timeOut->invalidate();
            pf::detail::setHandshakeUnderWay(fd, false);
        });
        EXPECT_TRUE(pf::waitForDetachedWork(120));
        pf::detail::setHoldObserver(nullptr);
        if (c.answeredAt >= 0) {
            EXPECT_FALSE(timedOut);
            EXPECT_EQ(answeredAt, c.answeredAt);
            EXPECT_GE(*holds, 3);
        } else {
            EXPECT_TRUE(timedOut);
            EXPECT_EQ(*holds, 0);
        }
    }
}

}  // namespace
