// SIGTERM and SIGHUP end the program as quitting does: the application
// enters the background and is terminated on the main thread, once, and
// only then does the process end, as the signal would have ended it.
#include "platform/ui/TerminationSignals.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/Application.h"

using namespace pf::ui;
using tabulink::test::Log;
using tabulink::test::UiTest;

namespace {

// Writes down the life events it is told of, and on which thread.
class EndRecordingDelegate : public ApplicationDelegate {
public:
    explicit EndRecordingDelegate(std::shared_ptr<Log> log) : log(std::move(log)) {}
    void applicationWillResignActive(Application&) override { note("resign"); }
    void applicationDidEnterBackground(Application&) override { note("background"); }
    void applicationWillTerminate(Application&) override { note("terminate"); }

    std::shared_ptr<Log> log;

private:
    void note(const std::string& what) { log->push_back(pf::isMainThread() ? what : what + " (off the main thread)"); }
};

class TerminationSignalsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        Application::shared().launch(std::make_shared<EndRecordingDelegate>(log));
        log->clear();
        ended = 0;
        ASSERT_TRUE(TerminationSignals::install([this](int signal) {
            log->push_back(std::string(pf::isMainThread() ? "" : "(off the main thread) ") + "end by " +
                           strsignal(signal));
            ended = signal;
        }));
    }
    void TearDown() override {
        TerminationSignals::uninstall();
        UiTest::TearDown();
    }

    std::shared_ptr<Log> log = std::make_shared<Log>();
    int ended = 0;
};

TEST_F(TerminationSignalsTest, ASignalTerminatesTheApplicationThenEndsTheProcessAsItWould) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        TearDown();
        SetUp();
        // To the process: any thread may take it.
        ASSERT_EQ(::kill(::getpid(), signal), 0);
        ASSERT_TRUE(runUntil([&] { return ended != 0; }));
        EXPECT_EQ(ended, signal);
        EXPECT_EQ(TerminationSignals::received(), signal);
        EXPECT_EQ(*log, (Log{"resign", "background", "terminate", std::string("end by ") + strsignal(signal)}));
        // A second signal while the end is under way changes nothing.
        ASSERT_EQ(::kill(::getpid(), signal), 0);
        spin(1);
        EXPECT_EQ(log->size(), 4u);
    }
}

// A main thread blocked in a read (a script's next line from a pipe) is
// interrupted only by a signal of its own: one taken by another thread is
// passed on to it.
TEST_F(TerminationSignalsTest, ASignalTakenByAnotherThreadIsPassedToTheMainThread) {
    sigset_t term, before;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // Held back on the main thread, so what reaches it stays pending there.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &before), 0);
    std::thread other([term] {
        // The thread began with the main thread's mask: it takes the signal
        // itself.
        ::pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
        ::pthread_kill(::pthread_self(), SIGTERM);
    });
    other.join();
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_TRUE(sigismember(&pending, SIGTERM));
    EXPECT_EQ(ended, 0);
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
    ASSERT_TRUE(runUntil([&] { return ended != 0; }));
    EXPECT_EQ(*log, (Log{"resign", "background", "terminate", "end by Terminated"}));
}

// At the prompt a SIGINT stops a command instead: the interrupt handler runs
// on the main thread, once for each, and the program goes on. Without the
// handler SIGINT ends the program again.
TEST_F(TerminationSignalsTest, WhileAnInterruptHandlerIsSetSigintEndsNothing) {
    std::vector<std::string> handled;
    TerminationSignals::setInterruptHandler(
        [&] { handled.push_back(pf::isMainThread() ? "interrupt" : "interrupt (off the main thread)"); });
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
        ASSERT_TRUE(runUntil([&] { return handled.size() == static_cast<std::size_t>(i + 1); }));
    }
    EXPECT_EQ(handled, (std::vector<std::string>{"interrupt", "interrupt"}));
    EXPECT_EQ(TerminationSignals::received(), 0);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(log->size(), 0u);

    TerminationSignals::setInterruptHandler({});
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    ASSERT_TRUE(runUntil([&] { return ended != 0; }));
    EXPECT_EQ(*log, (Log{"resign", "background", "terminate", "end by Interrupt"}));
    EXPECT_EQ(handled.size(), 2u);
}

// The program's own end (quit, a script's end) may come after a signal's:
// the application is terminated once all the same.
TEST_F(TerminationSignalsTest, TheProgramsOwnEndAfterASignalsEndsNothingTwice) {
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(runUntil([&] { return ended != 0; }));
    Application::shared().terminate();
    TerminationSignals::end(SIGTERM);
    EXPECT_EQ(*log, (Log{"resign", "background", "terminate", "end by Terminated"}));
}

}  // namespace
