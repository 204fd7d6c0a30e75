#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/UniqueFd.h"
#include "platform/security/TerminalPassphrase.h"

namespace {

// A pseudo-terminal: the program reads and writes the follower side, the
// test plays the person at the leader side.
class TerminalPassphraseTest : public testing::Test {
protected:
    void SetUp() override {
        int leader = -1, follower = -1;
        ASSERT_EQ(::openpty(&leader, &follower, nullptr, nullptr, nullptr), 0);
        leader_.reset(leader);
        follower_.reset(follower);
    }

    // Reads what the program wrote until `text` has appeared; blocks on the
    // terminal, not on a clock.
    std::string readUntil(const std::string& text) {
        while (seen_.find(text) == std::string::npos) {
            char buf[256];
            ssize_t n = ::read(leader_.get(), buf, sizeof buf);
            if (n <= 0) break;
            seen_.append(buf, static_cast<std::size_t>(n));
        }
        return seen_;
    }
    void type(const std::string& text) {
        ASSERT_EQ(::write(leader_.get(), text.data(), text.size()), ssize_t(text.size()));
    }

    pf::UniqueFd leader_;
    pf::UniqueFd follower_;
    std::string seen_;
};

TEST_F(TerminalPassphraseTest, AsksWithoutEchoingWhatIsTyped) {
    std::optional<std::string> answer;
    std::thread asker([&] { answer = pf::security::readPassphrase(follower_.get(), follower_.get(), "Passphrase: "); });
    readUntil("Passphrase: ");
    type("hunter2\n");
    asker.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "hunter2");
    type("after\n");  // echo is back on once the question is over
    const std::string shown = readUntil("after");
    EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
}

// A signal interrupts the read: the question goes on unless the caller
// says to give it up (the program is ending); then nothing typed so far is
// answered, and echo is back on.
TEST_F(TerminalPassphraseTest, AnInterruptedQuestionIsGivenUpWhenTheCallerSaysSo) {
    struct sigaction noted {}, before {};
    noted.sa_handler = [](int) {};
    ::sigemptyset(&noted.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &noted, &before), 0);  // no SA_RESTART: the read is interrupted
    for (const bool giveUp : {false, true}) {
        SCOPED_TRACE(giveUp ? "given up" : "going on");
        std::atomic<bool> stop{false};
        std::atomic<bool> answered{false};
        std::optional<std::string> answer;
        std::thread asker([&] {
            answer = pf::security::readPassphrase(follower_.get(), follower_.get(), "Passphrase: ",
                                                  [&] { return stop.load(); });
            answered = true;
        });
        readUntil("Passphrase: ");
        seen_.clear();
        type("part");
        stop = giveUp;
        if (giveUp) {
            // The thread may not be in its read yet when a signal comes: it
            // is signalled again until the line it ends the question with
            // shows.
            while (!answered) {
                ::pthread_kill(asker.native_handle(), SIGUSR1);
                struct pollfd p {leader_.get(), POLLIN, 0};
                if (::poll(&p, 1, 10) > 0) readUntil("\n");
            }
        } else {
            ::pthread_kill(asker.native_handle(), SIGUSR1);
            type(" of it\n");
        }
        asker.join();
        if (giveUp) {
            EXPECT_FALSE(answer);
        } else {
            ASSERT_TRUE(answer);
            EXPECT_EQ(*answer, "part of it");
        }
        struct termios now;
        ASSERT_EQ(::tcgetattr(follower_.get(), &now), 0);
        EXPECT_NE(now.c_lflag & ECHO, 0u);
    }
    ::sigaction(SIGUSR1, &before, nullptr);
}

TEST_F(TerminalPassphraseTest, ANewFilesPassphraseMustBeTypedTheSameTwice) {
    auto source = pf::security::terminalPassphraseSource("/x/secrets.keychain", follower_.get(), follower_.get());
    pf::security::EncryptedFileStore::PassphraseAnswer answer;
    std::thread asker([&] { answer = source(true); });
    readUntil("New passphrase for the secret file /x/secrets.keychain: ");
    type("one\n");
    readUntil("again: ");
    type("two\n");
    asker.join();
    EXPECT_FALSE(answer.passphrase);
    EXPECT_EQ(answer.reason, "the two passphrases typed differ");
}

TEST(TerminalPassphrase, NoTerminalNoQuestion) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_FALSE(pf::security::readPassphrase(fds[0], fds[1], "Passphrase: "));
    auto answer = pf::security::terminalPassphraseSource("/x", fds[0], fds[1])(false);
    EXPECT_FALSE(answer.passphrase);
    EXPECT_NE(answer.reason.find("no terminal"), std::string::npos);
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
