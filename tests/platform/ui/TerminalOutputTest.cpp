// The program's output never waits for the terminal: a terminal stopped
// with Ctrl-S takes nothing, and what is written meanwhile waits, in order,
// until it takes text again (the main loop writes it then); a reader that
// has gone makes the output gone, once.
#include "platform/ui/TerminalOutput.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UniqueFd.h"
#include "tests/support/TestSupport.h"

namespace {

using pf::ui::TerminalOutput;

// What the leader side of a terminal has to read now.
std::string readWaiting(int fd) { return tabulink::test::readUntilQuiet(fd, 50); }

TEST(TerminalOutput, WhatAStoppedTerminalCannotTakeWaitsInOrderAndGoesOnceItTakesTextAgain) {
    int leader = -1, follower = -1;
    ASSERT_EQ(::openpty(&leader, &follower, nullptr, nullptr, nullptr), 0);
    pf::UniqueFd leaderFd(leader), followerFd(follower);
    struct termios raw {};
    ::tcgetattr(follower, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(follower, TCSANOW, &raw);
    // Ctrl-S.
    ::tcflow(follower, TCOOFF);

    TerminalOutput output(follower);
    std::string sent;
    for (int i = 0; i < 2000; ++i) {
        const std::string line = "line " + std::to_string(i) + " of the screen\n";
        if (i % 2 == 0) {
            output.write(line);
        } else {
            // Through the stream, as the line editor writes: in order with
            // the rest.
            std::fputs(line.c_str(), output.stream());
            std::fflush(output.stream());
        }
        sent += line;
    }
    EXPECT_TRUE(output.isWaiting());
    EXPECT_FALSE(output.takeDropped());
    EXPECT_EQ(readWaiting(leader), "");

    // Ctrl-Q: it all comes, in order, while the loop runs.
    ::tcflow(follower, TCOON);
    std::string shown;
    pf::RunLoop::main().runUntil(
        [&] {
            shown += readWaiting(leader);
            return shown.size() >= sent.size();
        },
        30);
    EXPECT_EQ(shown, sent);
    EXPECT_FALSE(output.isWaiting());
    EXPECT_FALSE(output.isGone());
}

TEST(TerminalOutput, PastItsBoundTextIsDroppedAndSaidSo) {
    int leader = -1, follower = -1;
    ASSERT_EQ(::openpty(&leader, &follower, nullptr, nullptr, nullptr), 0);
    pf::UniqueFd leaderFd(leader), followerFd(follower);
    ::tcflow(follower, TCOOFF);
    TerminalOutput output(follower, 1000);
    output.write(std::string(800, 'a'));
    EXPECT_FALSE(output.takeDropped());
    output.write(std::string(800, 'b'));
    EXPECT_TRUE(output.takeDropped());
    EXPECT_FALSE(output.takeDropped());
    ::tcflow(follower, TCOON);
    EXPECT_TRUE(output.drain(30));
}

TEST(TerminalOutput, AReaderThatHasGoneMakesItGoneOnceAndNothingEndsTheProcess) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    pf::UniqueFd reader(fds[0]), writer(fds[1]);
    TerminalOutput output(writer.get());
    int told = 0;
    output.setGoneHandler([&] { ++told; });
    output.write("read\n");
    char buf[16];
    ASSERT_EQ(::read(reader.get(), buf, sizeof buf), 5);
    reader.reset();
    // No SIGPIPE: the write fails, and the output is gone.
    output.write("nobody reads this\n");
    output.write("nor this\n");
    EXPECT_TRUE(output.isGone());
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(output.drain(1));
}

}  // namespace
