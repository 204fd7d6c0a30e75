// The fake services' hook that ends a sending program at a chosen message:
// what the end-to-end tests of sending stand on.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/UniqueFd.h"
#include "sms/TwilioServiceAccount.h"
#include "tests/sms/SmsServiceTestSupport.h"

extern char** environ;

using namespace tabulink::test;

namespace {

// A child that lives until it is killed: `cat` reading a pipe that this
// process keeps open.
class Child {
public:
    Child() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        char name[] = "cat";
        char* argv[] = {name, nullptr};
        if (posix_spawnp(&pid_, "cat", &actions, nullptr, argv, environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        writeEnd_.reset(fds[1]);
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The signal that ended it (waits for its end); 0 when it exited.
    int endingSignal() {
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        reaped_ = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // Whether it has ended, without waiting.
    bool ended() {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
    }

private:
    pid_t pid_ = 0;
    pf::UniqueFd writeEnd_;
    bool reaped_ = false;
};

class SmsServiceFakeTest : public ServiceTest {};

TEST_F(SmsServiceFakeTest, AChildIsKilledAtTheChosenMessageBeforeOrAfterTheAnswer) {
    const std::vector<std::string> numbers = {"+15551110001", "+15551110002", "+15551110003"};
    for (auto when : {SmsServiceFake::KillWhen::BeforeAnswer, SmsServiceFake::KillWhen::AfterAnswer}) {
        SCOPED_TRACE(when == SmsServiceFake::KillWhen::BeforeAnswer ? "before" : "after");
        HCHTTPRequest::clearSession();
        Child child;
        ASSERT_GT(child.pid(), 0);
        TwilioFake fake;
        fake.useServiceAddress();
        fake.killAtMessage(child.pid(), 2, when);
        auto account = std::make_shared<TwilioServiceAccount>("1", fake.user(), fake.secret(), "+15550000000");
        pf::Error transport;
        account->sendTextMessage("Hello", numbers,
                                [&](const pf::Error&, const pf::Error& sendError) { transport = sendError; });
        EXPECT_FALSE(transport) << transport.localizedDescription;
        EXPECT_TRUE(pf::RunLoop::main().runUntil([&] { return fake.killed(); }, 30));
        EXPECT_EQ(child.endingSignal(), SIGKILL);
        // This process was not the one told to end: every message went.
        const auto messages = fake.messages();
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[1].index, 2);
        EXPECT_EQ(messages[1].to, numbers[1]);
    }
}

TEST_F(SmsServiceFakeTest, TheKillWaitsForItsMessage) {
    Child child;
    ASSERT_GT(child.pid(), 0);
    NexmoFake fake;
    fake.useServiceAddress();
    fake.killAtMessage(child.pid(), 3, SmsServiceFake::KillWhen::BeforeAnswer);
    auto account = std::make_shared<NexmoServiceAccount>("1", fake.user(), fake.secret(), "+15550000000");
    account->sendTextMessage("Hello", {"+15551110001", "+15551110002"}, nullptr);
    EXPECT_EQ(fake.messages().size(), 2u);
    EXPECT_FALSE(fake.killed());
    EXPECT_FALSE(child.ended());
    // A message with wrong credentials is no message.
    auto stranger = std::make_shared<NexmoServiceAccount>("2", fake.user(), "wrong", "+15550000000");
    stranger->sendTextMessage("Hello", {"+15551110003"}, nullptr);
    EXPECT_FALSE(fake.killed());
    EXPECT_EQ(fake.messagesTo("+15551110003"), 0);
    account->sendTextMessage("Hello", {"+15551110003"}, nullptr);
    EXPECT_TRUE(fake.killed());
    EXPECT_EQ(child.endingSignal(), SIGKILL);
}

}  // namespace
