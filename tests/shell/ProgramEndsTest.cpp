// However a run at a terminal ends or is interrupted, nothing of it is lost
// and the terminal is left as the program found it: the ticked contact is
// ticked at the next start, the session's commands are in the history, and
// the terminal's settings are those it had before the program started. Ctrl-C
// during a command stops only that command.
#include <signal.h>
#include <termios.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ProgramRun.h"
#include "tests/support/TerminalRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::ProgramRun;
using tabulink::test::TerminalRun;

namespace {

constexpr const char* kPeople =
    "BEGIN:VCARD\nVERSION:3.0\nFN:Ann Lee\nN:Lee;Ann;;;\nTEL;TYPE=CELL:+15551000001\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:3.0\nFN:Bob Ray\nN:Ray;Bob;;;\nTEL;TYPE=CELL:+15551000002\nEND:VCARD\n";

constexpr const char* kPassphrase = "ends pass phrase";

// The session typed at the prompt: one contact of two ticked.
const std::vector<std::string> kSession = {
    "tab Contacts",
    "wait-for \"All Contacts | 2\"",
    "tap-row \"All Contacts\"",
    "tap \"Tick\" row \"Ann Lee\"",
    "expect \"1/2\"",
};

// The terminal takes Ctrl-C as a signal: the start's passphrase question.
bool signalsOn(const struct termios& t) { return (t.c_lflag & ISIG) != 0; }

enum class Way {
    Quit,
    Exit,
    EndOfInput,
    Terminated,
    HungUp,
    CtrlCInAWait,
    CtrlCAtTypeSecret,
    CtrlCAtThePassphrase,
};

class ProgramEndsTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(tabulink::test::programPath())) << "build the tabulink target first";
        const fs::path vcf = dir_.path() / "people.vcf";
        tabulink::test::writeFileBytes(vcf, kPeople);
        const auto imported = ProgramRun::run({.arguments = {"--home", imported_.string(), "--import-contacts",
                                                             vcf.string()},
                                               .virtualClock = true});
        ASSERT_TRUE(imported.exited && imported.status == 0) << imported.output;
    }

    // The program at a terminal on `home`, with the secret file's passphrase
    // in its environment or, without, asked for.
    std::unique_ptr<TerminalRun> atTerminal(const fs::path& home, bool passphraseGiven = true) {
        TerminalRun::Options options;
        options.arguments = {"--home", home.string()};
        if (passphraseGiven) options.variables = {{"TABULINK_KEYCHAIN_PASSPHRASE", kPassphrase}};
        auto t = std::make_unique<TerminalRun>(options);
        EXPECT_GT(t->pid(), 0);
        return t;
    }

    // Types the session, each command answered without an error.
    static void typeTheSession(TerminalRun& t) {
        ASSERT_TRUE(t.waitFor(TerminalRun::kPrompt)) << t.output();
        for (const std::string& line : kSession) {
            const std::string shown = t.command(line);
            ASSERT_NE(shown, "") << line << "\n" << t.output();
            ASSERT_EQ(shown.find("error:"), std::string::npos) << line << "\n" << shown;
        }
    }

    // Ctrl-C once the command runs (the terminal shows `running`): the
    // terminal takes it as a key, not as a signal for the whole job; then the
    // command fails as interrupted, the prompt comes back, and the program
    // still answers.
    static void interruptTheCommand(TerminalRun& t, std::size_t from, const std::string& running) {
        ASSERT_TRUE(t.waitFor(running, from)) << t.output().substr(from);
        EXPECT_FALSE(signalsOn(t.modesNow()));
        t.type("\x03");
        ASSERT_TRUE(t.waitFor("error: interrupted", from)) << t.output().substr(from);
        ASSERT_TRUE(t.waitFor(TerminalRun::kPrompt, t.output().find("error: interrupted", from)))
            << t.output().substr(from);
        const std::string shown = t.command("dump");
        EXPECT_NE(shown.find("Navigation: "), std::string::npos) << t.output().substr(from);
        EXPECT_EQ(shown.find("error:"), std::string::npos) << shown;
    }

    tabulink::test::TempDir dir_;
    fs::path imported_ = dir_.path() / "imported";  // a home with the two people and nothing else
};

}  // namespace

TEST_F(ProgramEndsTest, NothingIsLostAndTheTerminalIsAsItWasHoweverARunEnds) {
    const struct {
        const char* name;
        Way way;
        int signal;             // the signal that ends the process, or 0 for an exit with 0
        const char* alsoTyped;  // a command of the session beyond kSession, kept in the history too
    } ways[] = {
        {"quit", Way::Quit, 0, "quit"},
        {"exit", Way::Exit, 0, "exit"},
        {"Ctrl-D", Way::EndOfInput, 0, ""},
        {"SIGTERM", Way::Terminated, SIGTERM, ""},
        {"SIGHUP, the terminal closed", Way::HungUp, SIGHUP, ""},
        {"Ctrl-C during wait 5", Way::CtrlCInAWait, 0, "wait 5"},
        {"Ctrl-C at type-secret", Way::CtrlCAtTypeSecret, 0, "type-secret"},
        {"Ctrl-C at the passphrase question of the next start", Way::CtrlCAtThePassphrase, SIGINT, "quit"},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        const fs::path home = dir_.path() / (std::string("home-") + std::to_string(static_cast<int>(w.way)));
        fs::copy(imported_, home, fs::copy_options::recursive);

        auto t = atTerminal(home);
        typeTheSession(*t);
        if (HasFatalFailure()) return;
        const std::size_t from = t->mark();
        switch (w.way) {
        case Way::Quit:
        case Way::CtrlCAtThePassphrase:
            t->type("quit\r");
            break;
        case Way::Exit:
            t->type("exit\r");
            break;
        case Way::EndOfInput:
            t->type("\x04");
            break;
        case Way::Terminated:
            ASSERT_EQ(::kill(t->pid(), SIGTERM), 0);
            break;
        case Way::HungUp:
            ASSERT_EQ(::kill(t->pid(), SIGHUP), 0);
            break;
        case Way::CtrlCInAWait:
            t->type("wait 5\r");
            interruptTheCommand(*t, from, "wait 5\n");
            t->type("quit\r");
            break;
        case Way::CtrlCAtTypeSecret:
            for (const char* line : {"tab Settings", "tap-row \"SMS Service Accounts\"", "tap-row 0 0",
                                     "tap \"Auth Token\""})
                ASSERT_EQ(t->command(line).find("error:"), std::string::npos) << line << "\n" << t->output();
            t->type("type-secret\r");
            interruptTheCommand(*t, from, "(not shown): ");
            t->type("quit\r");
            break;
        }
        if (HasFatalFailure()) return;
        auto ended = t->wait();
        if (w.way == Way::CtrlCAtThePassphrase) {
            ASSERT_TRUE(ended.exited && ended.status == 0) << ended.output;
            // The next start asks for the secret file's passphrase, and
            // Ctrl-C there ends it before anything else.
            t = atTerminal(home, /*passphraseGiven=*/false);
            ASSERT_TRUE(t->waitFor("New passphrase for the secret file")) << t->output();
            ASSERT_TRUE(t->waitForModes(signalsOn)) << t->output();
            t->type("\x03");
            ended = t->wait();
            EXPECT_EQ(ended.output.find("Navigation:"), std::string::npos) << ended.output;
            EXPECT_FALSE(fs::exists(home / "Library" / "Keychain" / "secrets.keychain"));
        }
        if (w.signal) {
            EXPECT_FALSE(ended.exited) << ended.output;
            EXPECT_EQ(ended.signal, w.signal) << ended.output;
        } else {
            EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
        }
        EXPECT_TRUE(TerminalRun::sameModes(t->modesNow(), t->modesAtStart())) << ended.output;

        const auto bytes = tabulink::test::readFileBytes(home / "Library" / "command_history");
        const std::string history(bytes.begin(), bytes.end());
        std::string typed;
        for (const std::string& line : kSession) typed += line + "\n";
        EXPECT_NE(history.find(typed), std::string::npos) << history;
        if (*w.alsoTyped) EXPECT_NE(history.find(std::string(w.alsoTyped) + "\n"), std::string::npos) << history;

        const fs::path check = dir_.path() / "check.script";
        tabulink::test::writeFileBytes(check,
                                       "tab Contacts\n"
                                       "wait-for \"Selected Contacts | 1\"\n"
                                       "tap-row \"Selected Contacts\"\n"
                                       "expect \"Ann Lee\"\n"
                                       "expect-not \"Bob Ray\"\n");
        const auto again = ProgramRun::run({.arguments = ProgramRun::scriptArguments(home, check),
                                            .variables = {{"TABULINK_KEYCHAIN_PASSPHRASE", kPassphrase}},
                                            .virtualClock = true});
        EXPECT_TRUE(again.exited && again.status == 0) << again.output;
    }
}
