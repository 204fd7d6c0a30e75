// The program at a terminal (a pseudo-terminal): the secret file's passphrase
// is asked before the first command is read, never echoed, and never takes a
// command line for itself.
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TerminalRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::TerminalRun;

namespace {

// The program on a pseudo-terminal of its own, with no passphrase in its
// environment and no desktop keyring to reach (TerminalRun's environment).
std::unique_ptr<TerminalRun> atTerminal(const fs::path& home) {
    TerminalRun::Options options;
    options.arguments = {"--home", home.string()};
    auto t = std::make_unique<TerminalRun>(options);
    EXPECT_GT(t->pid(), 0);
    return t;
}

class TerminalProgramTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(tabulink::test::programPath())) << "build the tabulink target first";
    }
    fs::path home() const { return dir_.path() / "home"; }
    fs::path secretFile() const { return home() / "Library" / "Keychain" / "secrets.keychain"; }
    tabulink::test::TempDir dir_;
};

TEST_F(TerminalProgramTest, ThePassphraseIsAskedFirstNeverEchoedAndNeverTakesACommand) {
    const std::string passphrase = "terminal pass phrase";
    {
        auto t = atTerminal(home());
        // A new file: asked twice, before the first screen.
        ASSERT_TRUE(t->waitFor("New passphrase for the secret file")) << t->output();
        EXPECT_EQ(t->output().find("Navigation:"), std::string::npos) << "a screen came before the passphrase";
        std::size_t from = t->mark();
        t->type(passphrase + "\r");
        ASSERT_TRUE(t->waitFor("The same passphrase again", from)) << t->output();
        from = t->mark();
        t->type(passphrase + "\r");
        // Then the first command is the first command.
        ASSERT_TRUE(t->waitFor("Navigation:", from)) << t->output();
        ASSERT_TRUE(t->waitFor(TerminalRun::kPrompt, from)) << t->output();
        EXPECT_NE(t->command("tab Settings").find("Send Interval"), std::string::npos) << t->output();
        t->type("quit\r");
        const auto ended = t->wait();
        EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
        EXPECT_EQ(ended.output.find(passphrase), std::string::npos) << ended.output;
        EXPECT_TRUE(fs::is_regular_file(secretFile()));
    }
    {
        // Again: a wrong one is said at once and asked again; the right one
        // then opens it, and the commands after it reach the program.
        auto t = atTerminal(home());
        ASSERT_TRUE(t->waitFor("Passphrase for the secret file")) << t->output();
        std::size_t from = t->mark();
        t->type("not it\r");
        ASSERT_TRUE(t->waitFor("The passphrase does not open the secret file", from)) << t->output();
        ASSERT_TRUE(t->waitFor("Try again (2 tries left).", from)) << t->output();
        ASSERT_TRUE(t->waitFor("Passphrase for the secret file", from)) << t->output();
        EXPECT_EQ(t->output().find("Navigation:", from), std::string::npos) << "a screen came before the passphrase";
        from = t->mark();
        t->type(passphrase + "\r");
        ASSERT_TRUE(t->waitFor("Navigation:", from)) << t->output();
        EXPECT_EQ(t->output().find("does not open", from), std::string::npos) << t->output().substr(from);
        ASSERT_TRUE(t->waitFor(TerminalRun::kPrompt, from)) << t->output();
        EXPECT_NE(t->command("tab Settings").find("Send Interval"), std::string::npos) << t->output();
        t->type("quit\r");
        const auto ended = t->wait();
        EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
        EXPECT_EQ(ended.output.find("not it"), std::string::npos) << ended.output;
    }
}

TEST_F(TerminalProgramTest, ThreeWrongPassphrasesEndTheProgramBeforeAnyScreen) {
    {
        auto t = atTerminal(home());
        ASSERT_TRUE(t->waitFor("New passphrase for the secret file")) << t->output();
        t->type("the right one\r");
        ASSERT_TRUE(t->waitFor("The same passphrase again")) << t->output();
        t->type("the right one\r");
        ASSERT_TRUE(t->waitFor(TerminalRun::kPrompt)) << t->output();
        t->type("quit\r");
        ASSERT_EQ(t->wait().status, 0);
    }
    auto t = atTerminal(home());
    std::size_t from = 0;
    for (const std::string said : {"Try again (2 tries left).", "Try again (1 try left).", "3 answers did not open"}) {
        SCOPED_TRACE(said);
        ASSERT_TRUE(t->waitFor("Passphrase for the secret file", from)) << t->output().substr(from);
        from = t->mark();
        t->type("wrong\r");
        ASSERT_TRUE(t->waitFor(said, from)) << t->output().substr(from);
        from = t->output().find(said, from) + said.size();
    }
    const auto ended = t->wait();
    EXPECT_TRUE(ended.exited && ended.status == 1) << ended.output;
    EXPECT_EQ(ended.output.find("Navigation:"), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find("start again with its passphrase"), std::string::npos) << ended.output;
    // The file is as it was: the right passphrase still opens it.
    EXPECT_TRUE(fs::is_regular_file(secretFile()));
}

// A new file's two passphrases that differ are no wrong passphrase of a file:
// what is said, and the advice at the end, fit a file still to be made.
TEST_F(TerminalProgramTest, ThreePairsThatDifferEndTheProgramWithoutAFile) {
    auto t = atTerminal(home());
    std::size_t from = 0;
    for (const std::string said :
         {"Try again (2 tries left).", "Try again (1 try left).", "3 answers did not make the secret file"}) {
        SCOPED_TRACE(said);
        ASSERT_TRUE(t->waitFor("New passphrase for the secret file", from)) << t->output().substr(from);
        from = t->mark();
        t->type("one\r");
        ASSERT_TRUE(t->waitFor("The same passphrase again", from)) << t->output().substr(from);
        t->type("two\r");
        ASSERT_TRUE(t->waitFor(said, from)) << t->output().substr(from);
        from = t->output().find(said, from) + said.size();
    }
    const auto ended = t->wait();
    EXPECT_TRUE(ended.exited && ended.status == 1) << ended.output;
    EXPECT_NE(ended.output.find("the two passphrases typed differ"), std::string::npos) << ended.output;
    EXPECT_NE(ended.output.find("type the same new passphrase twice"), std::string::npos) << ended.output;
    for (const char* misfit : {"Set TABULINK_KEYCHAIN_PASSPHRASE", "Moving the file away", "Navigation:"})
        EXPECT_EQ(ended.output.find(misfit), std::string::npos) << misfit << "\n" << ended.output;
    EXPECT_FALSE(fs::exists(secretFile()));
}

}  // namespace
