// The lock-free list the signal handler walks, and the signal handler's
// registration on it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "crashreporter/TLCrashAsyncList.h"
#include "crashreporter/TLCrashSignalHandler.h"

namespace {

std::vector<int> walk(const TLCrashAsyncList<int>& list) {
    std::vector<int> values;
    list.setReading(true);
    for (auto* node = list.next(nullptr); node; node = list.next(node)) values.push_back(node->value);
    list.setReading(false);
    return values;
}

TEST(AsyncList, AppendPrependAndRemove) {
    TLCrashAsyncList<int> list;
    list.append(2);
    list.append(3);
    list.prepend(1);
    list.append(4);
    EXPECT_EQ(walk(list), (std::vector<int>{1, 2, 3, 4}));
    int removed = 0;
    EXPECT_TRUE(list.removeFirst([](int v) { return v % 2 == 0; }, &removed));
    EXPECT_EQ(removed, 2);
    EXPECT_TRUE(list.removeFirst([](int v) { return v == 4; }));  // the tail
    EXPECT_TRUE(list.removeFirst([](int v) { return v == 1; }));  // the head
    EXPECT_FALSE(list.removeFirst([](int v) { return v == 9; }));
    EXPECT_EQ(walk(list), (std::vector<int>{3}));
    list.append(5);  // the tail is right after removals
    list.prepend(0);
    EXPECT_EQ(walk(list), (std::vector<int>{0, 3, 5}));
}

TEST(AsyncList, ARemovedNodeStaysWalkableWhileSomeoneReads) {
    TLCrashAsyncList<int> list;
    for (int i = 1; i <= 3; ++i) list.append(i);
    list.setReading(true);
    auto* second = list.next(list.next(nullptr));
    ASSERT_EQ(second->value, 2);
    ASSERT_TRUE(list.removeFirst([](int v) { return v == 2; }));
    // The reader standing on it still finds its way on.
    auto* third = list.next(second);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->value, 3);
    // A node parked for a reader is not handed out again while one reads.
    list.append(4);
    EXPECT_EQ(second->value, 2);
    list.setReading(false);
    EXPECT_EQ(walk(list), (std::vector<int>{1, 3, 4}));
}

TEST(AsyncList, ReadersNeverSeeAHalfMadeOrFreedNode) {
    TLCrashAsyncList<int> list;
    std::atomic<bool> done{false};
    std::atomic<long> seen{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                list.setReading(true);
                for (auto* node = list.next(nullptr); node; node = list.next(node)) {
                    EXPECT_GE(node->value, 0);
                    seen.fetch_add(1, std::memory_order_relaxed);
                }
                list.setReading(false);
            }
        });
    }
    for (int i = 0; i < 3000; ++i) {
        if (i % 2) list.append(i);
        else list.prepend(i);
        if (i % 3 == 0) list.removeFirst([](int) { return true; });
    }
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(walk(list).size(), 2000u);
}

// Runs `body` in a forked child and answers how it ended: its exit status,
// or 1000 + the signal that ended it.
int inChild(void (*body)()) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

int gCalls = 0;
bool notHandled(int, siginfo_t*, void*, void*, const TLCrashSignalHandlerNext* next) {
    ++gCalls;
    return next != nullptr && TLCrashSignalHandler::callNext(next, SIGUSR1, nullptr, nullptr);
}

TEST(SignalHandler, ThePreviousActionDecides) {
    // SIG_IGN before ours: nobody handles it, the forwarder calls it handled
    // and the signal is not raised again.
    EXPECT_EQ(inChild([] {
                  ::signal(SIGUSR1, SIG_IGN);
                  pf::Error error;
                  if (!TLCrashSignalHandler::sharedHandler().registerHandlerForSignal(SIGUSR1, notHandled, nullptr,
                                                                                      &error))
                      ::_exit(2);
                  ::raise(SIGUSR1);
                  ::_exit(gCalls == 1 ? 7 : 3);
              }),
              7);
    // SIG_DFL before ours: raised again, and the default action ends it.
    EXPECT_EQ(inChild([] {
                  ::signal(SIGUSR1, SIG_DFL);
                  TLCrashSignalHandler::sharedHandler().registerHandlerForSignal(SIGUSR1, notHandled, nullptr, nullptr);
                  ::raise(SIGUSR1);
                  ::_exit(3);
              }),
              1000 + SIGUSR1);
    // A handler of its own before ours: it still runs, once, however often
    // the signal was registered.
    EXPECT_EQ(inChild([] {
                  static int previous = 0;
                  ::signal(SIGUSR1, [](int) { ++previous; });
                  TLCrashSignalHandler& handler = TLCrashSignalHandler::sharedHandler();
                  handler.registerHandlerForSignal(SIGUSR1, notHandled, nullptr, nullptr);
                  handler.registerHandlerForSignal(SIGUSR1, notHandled, nullptr, nullptr);
                  // The second registration kept the first saved action: ours
                  // is not its own predecessor.
                  ::raise(SIGUSR1);
                  ::_exit(previous == 1 && gCalls == 2 ? 7 : 10 + previous);
              }),
              7);
}

TEST(SignalHandler, AFailedRegistrationLeavesTheLockFree) {
    EXPECT_EQ(inChild([] {
                  TLCrashSignalHandler& handler = TLCrashSignalHandler::sharedHandler();
                  pf::Error error;
                  // SIGKILL cannot be caught: sigaction refuses.
                  if (handler.registerHandlerWithSignal(SIGKILL, &error)) ::_exit(2);
                  if (error.code != 1 || error.localizedDescription != "Failed to register signal handler") ::_exit(3);
                  if (!handler.registerHandlerWithSignal(SIGUSR2, &error)) ::_exit(4);
                  ::_exit(7);
              }),
              7);
}

}  // namespace
