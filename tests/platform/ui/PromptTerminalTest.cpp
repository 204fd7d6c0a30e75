// The program at a terminal: run under a pseudo-terminal, keys typed, the
// screen read back. The screen follows a send and a resume offer without a
// key typed; lines are edited and recalled; a secret is typed unseen.
#include <signal.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ProgramRun.h"
#include "tests/support/TerminalRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/sms/SmsProgramTest.h"
#include "tests/support/sms/SmsServiceFake.h"

namespace fs = std::filesystem;
using tabulink::test::ProgramRun;
using tabulink::test::SmsServiceFake;
using tabulink::test::TerminalRun;

namespace {

constexpr const char* kFromNumber = "+15550009999";

std::string readText(const fs::path& path) {
    const auto bytes = tabulink::test::readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class PromptTerminalTest : public tabulink::test::SmsProgramTest {
protected:
    void SetUp() override {
        passphrase_ = "terminal test passphrase";
        SmsProgramTest::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(home_ / "Documents");
    }

    std::unique_ptr<TerminalRun> atTerminal() {
        TerminalRun::Options options;
        options.arguments = {"--home", home_.string()};
        options.variables = variables();
        auto t = std::make_unique<TerminalRun>(options);
        EXPECT_GT(t->pid(), 0);
        // The first screen, then the prompt.
        EXPECT_TRUE(t->waitFor(TerminalRun::kPrompt)) << t->output();
        return t;
    }
    // `tabulink | tee session.txt`, with cat for tee: the keys come from the
    // terminal, the output goes down a pipe to its reader.
    TerminalRun::Options pipedToAReader() {
        TerminalRun::Options options;
        options.program = "/bin/sh";
        options.arguments = {"-c", "\"$0\" \"$@\" | cat", tabulink::test::programPath().string(), "--home",
                             home_.string()};
        options.variables = variables();
        return options;
    }
    // Runs a script on the home first (no terminal, on the virtual clock, so
    // that its waits cost no time); `beforeStart` sees the child's pid.
    ProgramRun::Ended script(const std::string& text, const std::function<void(pid_t)>& beforeStart = {}) {
        return run("setup", text, beforeStart);
    }
    // Lines that add the fake's Twilio account and make the send interval
    // as short as it goes.
    std::string accountScript() const {
        return "tab Settings\n"
               "tap-row \"Send Interval\"\n"
               "clear\n"
               "type \"0\"\n"
               "tap \"Save\"\n"
               "tap-row \"SMS Service Accounts\"\n"
               "tap-row 0 0\n"
               "tap \"SID\"\n"
               "type " + ProgramRun::quoted(fake_->user()) + "\n"
               "tap \"Auth Token\"\n"
               "type " + ProgramRun::quoted(fake_->secret()) + "\n"
               "tap \"From Number\"\n"
               "type " + ProgramRun::quoted(kFromNumber) + "\n"
               "tap \"Done\"\n"
               "wait-for " + ProgramRun::quoted(std::string("[0.0] ") + kFromNumber) + " 120\n"
               "back\n"
               "tab Files\n";
    }
    void writeSheet() {
        tabulink::test::writeFileBytes(home_ / "Documents" / "club.csv",
                                       "Message,Hello {Name} the court is booked\nTo\nName,Mobile\n"
                                       "Ann,+15551000001\nBob,+15551000002\nDee,+15551000004\n");
    }
    fs::path history() const { return home_ / "Library" / "command_history"; }
};

}  // namespace

TEST_F(PromptTerminalTest, ASendsProgressAndItsEndAppearWithoutAKeyTyped) {
    writeSheet();
    const auto setUp = script(accountScript());
    ASSERT_EQ(setUp.status, 0) << setUp.output;

    fake_->holdAnswerTo(1);
    auto t = atTerminal();
    ASSERT_NE(t->command("tap-row \"club.csv\"").find("[Send]"), std::string::npos) << t->output();
    ASSERT_NE(t->command("tap \"Send\"").find("How to Send"), std::string::npos) << t->output();
    ASSERT_NE(t->command("tap-row " + ProgramRun::quoted(kFromNumber)).find("[Yes]"), std::string::npos) << t->output();
    // The first message is on its way and stays there: the screen after the
    // command shows the send at its start.
    const std::string started = t->command("alert \"Yes\"");
    ASSERT_NE(started.find("1/3"), std::string::npos) << t->output();

    // From here on no key is typed. The first answer goes, the second too,
    // and the third waits: the screen shows the send two thirds done.
    const std::size_t quiet = t->mark();
    fake_->holdAnswerTo(3);
    EXPECT_TRUE(t->waitFor("2/3", quiet)) << t->output().substr(quiet);
    EXPECT_TRUE(t->waitFor("Progress [#############-------] 67%", quiet)) << t->output().substr(quiet);
    fake_->holdAnswerTo(0);
    EXPECT_TRUE(t->waitFor("The delivery report club_result.xls has been generated.", quiet))
        << t->output().substr(quiet);
    EXPECT_TRUE(t->waitFor("Saved as " + (home_ / "Documents" / "club_result.xls").string(), quiet))
        << t->output().substr(quiet);
    // The prompt is drawn anew below the new screen.
    EXPECT_TRUE(t->waitFor(TerminalRun::kPrompt, t->output().rfind("Saved as "))) << t->output().substr(quiet);

    t->command("alert \"OK\"");
    t->type("quit\r");
    const auto ended = t->wait();
    EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
    EXPECT_EQ(fake_->messages().size(), 3u);
    EXPECT_TRUE(fs::is_regular_file(home_ / "Documents" / "club_result.xls"));
}

// The README's road: a send followed with wait-for. Ctrl-C stops the
// wait-for and gives the prompt back; the send goes on and ends by itself.
TEST_F(PromptTerminalTest, CtrlCStopsAWaitForButNotTheSendItFollows) {
    writeSheet();
    const auto setUp = script(accountScript());
    ASSERT_EQ(setUp.status, 0) << setUp.output;

    fake_->holdAnswerTo(2);
    auto t = atTerminal();
    t->command("tap-row \"club.csv\"");
    t->command("tap \"Send\"");
    t->command("tap-row " + ProgramRun::quoted(kFromNumber));
    ASSERT_NE(t->command("alert \"Yes\"").find("/3"), std::string::npos) << t->output();
    std::size_t from = t->mark();
    t->type("wait-for \"has been generated.\" 600\r");
    // Ctrl-C once the command runs: the terminal takes it as a key, and the
    // program as the command's interrupt.
    ASSERT_TRUE(t->waitFor("600\n", from)) << t->output().substr(from);
    EXPECT_EQ(t->modesNow().c_lflag & ISIG, 0u);
    t->type("\x03");
    ASSERT_TRUE(t->waitFor("error: interrupted before the screen showed \"has been generated.\"", from))
        << t->output().substr(from);
    ASSERT_TRUE(t->waitFor(TerminalRun::kPrompt, t->output().find("error: interrupted", from)))
        << t->output().substr(from);
    // The second message is still held: the send has not ended meanwhile.
    EXPECT_EQ(t->output().find("The delivery report", from), std::string::npos) << t->output().substr(from);

    from = t->mark();
    fake_->holdAnswerTo(0);
    EXPECT_TRUE(t->waitFor("The delivery report club_result.xls has been generated.", from))
        << t->output().substr(from);
    t->command("alert \"OK\"");
    t->type("quit\r");
    const auto ended = t->wait();
    EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
    EXPECT_EQ(fake_->messages().size(), 3u);
}

TEST_F(PromptTerminalTest, TheOfferToResumeACutOffSendAppearsAtTheStart) {
    writeSheet();
    const auto cut = script(accountScript() +
                                "tap-row \"club.csv\"\n"
                                "tap \"Send\"\n"
                                "tap-row " + ProgramRun::quoted(kFromNumber) + "\n"
                                "alert \"Yes\"\n"
                                "wait-for \"has been generated.\" 600\n",
                            [&](pid_t pid) { fake_->killAtMessage(pid, 2, SmsServiceFake::KillWhen::AfterAnswer); });
    ASSERT_EQ(cut.signal, SIGKILL) << cut.output;

    // Nothing typed: the offer comes up by itself.
    auto t = atTerminal();
    EXPECT_TRUE(t->waitFor("Alert: Unsent messages")) << t->output();
    EXPECT_TRUE(t->waitFor("[Later] [Discard] [Resume]")) << t->output();
    t->command("alert \"Later\"");
    t->type("quit\r");
    const auto ended = t->wait();
    EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
}

TEST_F(PromptTerminalTest, LinesAreEditedAndRecalledAndTheHistoryOutlivesTheRun) {
    auto t = atTerminal();
    EXPECT_NE(t->command("tab Settings").find("*Settings*"), std::string::npos) << t->output();
    EXPECT_NE(t->command("tap-row \"About\"").find("Version | 3.3.10"), std::string::npos) << t->output();
    EXPECT_NE(t->command("back").find("Send Interval"), std::string::npos) << t->output();

    const struct {
        const char* name;
        const char* keys;
    } recalls[] = {
        {"Up twice", "\x1b[A\x1b[A\r"},
        {"Ctrl-R and a part of it", "\x12" "Abo\r"},
        {"a word typed, mended with Backspace and the arrows", "tap-row \"Abut\x7f\x7f\x7f" "bout\x1b[D\x1b[C\"\r"},
    };
    for (const auto& r : recalls) {
        SCOPED_TRACE(r.name);
        const std::size_t from = t->mark();
        t->type(r.keys);
        ASSERT_TRUE(t->waitFor("Version | 3.3.10", from)) << t->output().substr(from);
        ASSERT_TRUE(t->waitFor(TerminalRun::kPrompt, t->output().find("Version | 3.3.10", from)));
        ASSERT_NE(t->command("back").find("Send Interval"), std::string::npos);
    }
    t->command("tab Files");
    t->type("quit\r");
    auto ended = t->wait();
    ASSERT_TRUE(ended.exited && ended.status == 0) << ended.output;

    const std::string kept = readText(history());
    EXPECT_NE(kept.find("tab Settings\ntap-row \"About\"\nback\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("tab Files\nquit\n"), std::string::npos) << kept;
    EXPECT_EQ(fs::status(history()).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

    // The next run recalls the last run's commands.
    t = atTerminal();
    const std::size_t from = t->mark();
    t->type("\x1b[A\x1b[A\r");
    ASSERT_TRUE(t->waitFor("> tab Files\n", from)) << t->output().substr(from);
    EXPECT_TRUE(t->waitFor("Tabs: *Files* Contacts Settings", from)) << t->output().substr(from);
    // Ctrl-D on an empty line ends the prompt too (typed at the prompt, not
    // while the command runs).
    ASSERT_TRUE(t->waitFor(TerminalRun::kPrompt, t->output().find("Tabs: *Files*", from)));
    t->type("\x04");
    ended = t->wait();
    EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
}

TEST_F(PromptTerminalTest, ASecretTypedWithTypeSecretIsNeitherShownNorKept) {
    auto t = atTerminal();
    t->command("tab Settings");
    t->command("tap-row \"SMS Service Accounts\"");
    ASSERT_NE(t->command("tap-row 0 0").find("Field \"Auth Token\""), std::string::npos) << t->output();
    t->command("tap \"Auth Token\"");

    std::size_t from = t->mark();
    t->type("type-secret\r");
    ASSERT_TRUE(t->waitFor("Secret for \"Auth Token\" (not shown): ", from)) << t->output().substr(from);
    from = t->mark();
    t->type("s3cr3t-t0ken\r");
    ASSERT_TRUE(t->waitFor(TerminalRun::kPrompt, from)) << t->output().substr(from);
    const std::string after = t->output().substr(from);
    EXPECT_EQ(after.find("s3cr3t"), std::string::npos) << after;
    std::string dots;
    for (int i = 0; i < 12; ++i) dots += "\u2022";
    EXPECT_NE(after.find("Field \"Auth Token\": \"" + dots + "\""), std::string::npos) << after;

    // Typed in the clear into a secret field, a secret is still not kept.
    t->command("clear");
    t->command("type \"plain-t0ken\"");
    t->command("tap \"Cancel\"");
    t->type("quit\r");
    const auto ended = t->wait();
    EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
    const std::string kept = readText(history());
    EXPECT_NE(kept.find("type-secret\n"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("s3cr3t"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("plain-t0ken"), std::string::npos) << kept;
}

TEST_F(PromptTerminalTest, CtrlCDropsTheLineBeingTypedAndAsksAfresh) {
    auto t = atTerminal();
    const struct {
        const char* name;
        const char* keys;  // typed before Ctrl-C
        bool signal;       // a SIGINT from elsewhere (kill -INT) in place of the key
    } lines[] = {
        {"a word", "abc", false},
        {"a whole command", "tab Settings", false},
        {"with the cursor moved back into it", "tab Contacts\x1b[D\x1b[D", false},
        {"an empty line", "", false},
        {"a SIGINT after a whole command", "tab Settings", true},
        {"a SIGINT at an empty line", "", true},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.name);
        std::size_t from = t->mark();
        if (l.signal) {
            t->type(l.keys);
            // The keys are on the line before the signal comes.
            ASSERT_TRUE(t->waitFor(l.keys, from)) << t->output().substr(from);
            ASSERT_EQ(::kill(t->pid(), SIGINT), 0);
        } else {
            t->type(std::string(l.keys) + "\x03");
        }
        ASSERT_TRUE(t->waitFor("^C", from)) << t->output().substr(from);
        ASSERT_TRUE(t->waitFor(TerminalRun::kPrompt, t->output().find("^C", from))) << t->output().substr(from);
        // What was typed is gone: the next line runs alone, and the tab has
        // not changed.
        from = t->mark();
        const std::string shown = t->command("dump");
        EXPECT_NE(shown.find("Tabs: *Files* Contacts Settings"), std::string::npos) << t->output().substr(from);
        EXPECT_EQ(shown.find("error:"), std::string::npos) << shown;
    }
    t->type("quit\r");
    const auto ended = t->wait();
    EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
    const std::string kept = readText(history());
    EXPECT_EQ(kept.find("abc"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("tab "), std::string::npos) << kept;
}

// After Ctrl-Z and fg the prompt and the line typed so far are drawn anew,
// below what the shell wrote meanwhile. Here no shell waits for the program
// to stop (its process group is an orphan, whose terminal stop the system
// passes over), so it goes on at once, as after fg.
TEST_F(PromptTerminalTest, AfterCtrlZThePromptAndTheHalfTypedLineAreDrawnAgain) {
    auto t = atTerminal();
    std::size_t from = t->mark();
    t->type("tab Sett");
    ASSERT_TRUE(t->waitFor("tab Sett", from)) << t->output().substr(from);
    from = t->mark();
    t->type("\x1a");
    ASSERT_TRUE(t->waitFor("> tab Sett", from)) << t->output().substr(from);
    // The line goes on being edited where it was.
    from = t->mark();
    t->type("ings\r");
    EXPECT_TRUE(t->waitFor("Tabs: Files Contacts *Settings*", from)) << t->output().substr(from);
    ASSERT_TRUE(t->waitFor(TerminalRun::kPrompt, from)) << t->output().substr(from);
    t->type("quit\r");
    const auto ended = t->wait();
    EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
}

// `tabulink | tee session.txt`: the keys come from the terminal, the output
// goes down a pipe. The prompt and what is typed go there too, in order with
// the screens.
TEST_F(PromptTerminalTest, WithTheOutputPipedOnThePromptAndTheKeysTypedStillShow) {
    TerminalRun t(pipedToAReader());
    ASSERT_GT(t.pid(), 0);
    ASSERT_TRUE(t.waitFor(TerminalRun::kPrompt)) << t.output();
    std::size_t from = t.mark() - std::string("> ").size();
    t.type("tab Sett");
    ASSERT_TRUE(t.waitFor("> tab Sett", from)) << t.output().substr(from);
    t.type("ings\r");
    ASSERT_TRUE(t.waitFor("Tabs: Files Contacts *Settings*", from)) << t.output().substr(from);
    ASSERT_TRUE(t.waitFor(TerminalRun::kPrompt, t.output().find("*Settings*", from))) << t.output().substr(from);
    t.type("quit\r");
    const auto ended = t.wait();
    EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
    EXPECT_NE(readText(history()).find("tab Settings\nquit\n"), std::string::npos) << readText(history());
}

TEST_F(PromptTerminalTest, AHistorySearchSaysWhatItIsAndCtrlCAbandonsIt) {
    auto t = atTerminal();
    t->command("tab Settings");
    t->command("tab Files");
    const struct {
        const char* name;
        const char* keys;     // after Ctrl-R and "Sett"
        const char* tabNow;   // the tab bar once the keys are handled
    } ends[] = {
        {"Ctrl-C drops the line found", "\x03", "Tabs: *Files* Contacts Settings"},
        {"Ctrl-G goes back to the line as it was, then Enter", "\x07\r", "Tabs: *Files* Contacts Settings"},
        {"Enter runs the line found", "\r", "Tabs: Files Contacts *Settings*"},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        t->command("tab Files");
        std::size_t from = t->mark();
        t->type("\x12" "Sett");
        ASSERT_TRUE(t->waitFor("(history search) \"Sett\": tab Settings", from)) << t->output().substr(from);
        from = t->mark();
        t->type(e.keys);
        ASSERT_TRUE(t->waitFor(TerminalRun::kPrompt, from)) << t->output().substr(from);
        EXPECT_NE(t->command("dump").find(e.tabNow), std::string::npos) << t->output().substr(from);
    }
    // A search that finds nothing says so, and keeps the line as it was.
    std::size_t from = t->mark();
    t->type("\x12" "nothing like it");
    ASSERT_TRUE(t->waitFor("(history search: no more) \"nothing like it\": ", from)) << t->output().substr(from);
    t->type("\x03");
    ASSERT_TRUE(t->waitFor(TerminalRun::kPrompt, from)) << t->output().substr(from);
    t->type("quit\r");
    const auto ended = t->wait();
    EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
}

TEST_F(PromptTerminalTest, InfoLinesGoToTheLogFileNotBetweenTheScreens) {
    const fs::path logFile = home_ / "Library" / "Logs" / "tabulink.log";
    auto t = atTerminal();
    // The first visit to the Contacts tab notes the screen's size.
    t->command("tab Contacts");
    t->command("tab Settings");
    t->type("quit\r");
    const auto ended = t->wait();
    ASSERT_TRUE(ended.exited && ended.status == 0) << ended.output;
    EXPECT_EQ(t->output().find("[info]"), std::string::npos) << t->output();
    // Where the secrets are kept is noted there too, not on the terminal.
    EXPECT_EQ(t->output().find("Secrets: "), std::string::npos) << t->output();
    const std::string logged = readText(logFile);
    EXPECT_NE(logged.find("tabulink[info]: portrait width="), std::string::npos) << logged;
    EXPECT_NE(logged.find("tabulink[info]: Secrets: the encrypted file "), std::string::npos) << logged;
    EXPECT_EQ(fs::status(logFile).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

    // -v shows them at the terminal as well.
    TerminalRun::Options options;
    options.arguments = {"--home", home_.string(), "-v"};
    options.variables = variables();
    TerminalRun verbose(options);
    ASSERT_TRUE(verbose.waitFor(TerminalRun::kPrompt)) << verbose.output();
    verbose.command("tab Contacts");
    verbose.type("quit\r");
    ASSERT_TRUE(verbose.wait().exited);
    EXPECT_NE(verbose.output().find("tabulink[info]: "), std::string::npos) << verbose.output();
}

// `tabulink | tee session.txt`, as the README shows: Ctrl-C during a command
// is the program's alone. The reader of its output lives on (the prompt and
// the screens still come through it), and the command stops.
TEST_F(PromptTerminalTest, CtrlCDuringACommandStopsItAndThePipesReaderLivesOn) {
    TerminalRun t(pipedToAReader());
    ASSERT_GT(t.pid(), 0);
    ASSERT_TRUE(t.waitFor(TerminalRun::kPrompt)) << t.output();
    const struct {
        const char* name;
        const char* line;     // the command
        const char* running;  // what shows once it runs
        bool typedAhead;      // Ctrl-C typed at once after Enter, in the same keys
    } cases[] = {
        {"a wait", "wait 600", "wait 600\n", false},
        {"a wait-for", "wait-for \"never on screen\" 600", "600\n", false},
        {"typed ahead with the command", "wait 600", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t from = t.mark();
        if (c.typedAhead) {
            t.type(std::string(c.line) + "\r\x03");
        } else {
            t.type(std::string(c.line) + "\r");
            ASSERT_TRUE(t.waitFor(c.running, from)) << t.output().substr(from);
            EXPECT_EQ(t.modesNow().c_lflag & ISIG, 0u) << "the terminal would signal the whole job";
            t.type("\x03");
        }
        ASSERT_TRUE(t.waitFor("error: interrupted", from)) << t.output().substr(from);
        ASSERT_TRUE(t.waitFor(TerminalRun::kPrompt, t.output().find("error: interrupted", from)))
            << t.output().substr(from);
        // The reader still passes on what the program writes.
        from = t.mark();
        EXPECT_NE(t.command("tab Settings").find("Tabs: Files Contacts *Settings*"), std::string::npos)
            << t.output().substr(from);
        t.command("tab Files");
    }
    t.type("quit\r");
    const auto ended = t.wait();
    // The pipeline's status is the reader's: it ended by itself.
    EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
    EXPECT_TRUE(TerminalRun::sameModes(t.modesNow(), t.modesAtStart()));
}

// A type-secret question given up with a part of the secret typed, by the
// key or by a SIGINT from elsewhere, or by Ctrl-D before anything is typed:
// the command fails as interrupted, the program goes on, and nothing of
// what was typed shows, runs as a command or lands in the history.
TEST_F(PromptTerminalTest, ATypeSecretQuestionGivenUpLeavesNothingOfTheSecretAnywhere) {
    auto t = atTerminal();
    t->command("tab Settings");
    t->command("tap-row \"SMS Service Accounts\"");
    ASSERT_NE(t->command("tap-row 0 0").find("Field \"Auth Token\""), std::string::npos) << t->output();
    t->command("tap \"Auth Token\"");
    const struct {
        const char* name;
        const char* typed;  // of the secret, before it is given up
        bool signal;        // a SIGINT from elsewhere, else the key below
        const char* key;
    } cases[] = {
        {"Ctrl-C with a part typed", "pa4rt-0ne", false, "\x03"},
        {"a SIGINT from elsewhere with a part typed", "pa4rt-tw0", true, ""},
        {"a SIGINT from elsewhere with a part and Backspace typed", "pa4rt-thr33\x7f\x7f", true, ""},
        {"Ctrl-D at the empty question", "", false, "\x04"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t from = t->mark();
        t->type("type-secret\r");
        ASSERT_TRUE(t->waitFor("Secret for \"Auth Token\" (not shown): ", from)) << t->output().substr(from);
        t->type(c.typed);
        if (c.signal) ASSERT_EQ(::kill(t->pid(), SIGINT), 0);
        else t->type(c.key);
        ASSERT_TRUE(t->waitFor("error: interrupted: no secret was typed", from)) << t->output().substr(from);
        ASSERT_TRUE(t->waitFor(TerminalRun::kPrompt, t->output().find("error: interrupted", from)))
            << t->output().substr(from);
        // Enter on the prompt's line runs nothing of it; the field is as it
        // was, and the program goes on.
        t->type("\r");
        ASSERT_TRUE(t->waitFor(TerminalRun::kPrompt, t->output().find("error: interrupted", from) + 40))
            << t->output().substr(from);
        const std::string shown = t->command("dump");
        EXPECT_NE(shown.find("Field \"Auth Token\": \"\""), std::string::npos) << shown;
        const std::string after = t->output().substr(from);
        EXPECT_EQ(after.find("error: unknown command"), std::string::npos) << after;
        EXPECT_EQ(after.find("pa4rt"), std::string::npos) << after;
    }
    // The question still works after all that.
    std::size_t from = t->mark();
    t->type("type-secret\r");
    ASSERT_TRUE(t->waitFor("(not shown): ", from)) << t->output().substr(from);
    t->type("g00d\r");
    ASSERT_TRUE(t->waitFor(TerminalRun::kPrompt, t->output().find("(not shown): ", from))) << t->output().substr(from);
    EXPECT_NE(t->command("dump").find("Field \"Auth Token\": \"\u2022\u2022\u2022\u2022\""), std::string::npos)
        << t->output().substr(from);
    t->command("tap \"Cancel\"");
    t->type("quit\r");
    const auto ended = t->wait();
    EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
    EXPECT_EQ(ended.output.find("pa4rt"), std::string::npos) << ended.output;
    EXPECT_EQ(ended.output.find("g00d"), std::string::npos) << ended.output;
    const std::string kept = readText(history());
    EXPECT_EQ(kept.find("pa4rt"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("g00d"), std::string::npos) << kept;
    EXPECT_TRUE(TerminalRun::sameModes(t->modesNow(), t->modesAtStart()));
}

// A command's text that holds control characters (here typed literally with
// Ctrl-V) comes back in its error escaped, as the screens show such text:
// nothing of it reaches the terminal as a control sequence.
TEST_F(PromptTerminalTest, AnErrorQuotesTheCommandEscapedAsTheScreensDo) {
    auto t = atTerminal();
    const std::size_t from = t->mark();
    t->type("tap \"\x16\x1b]0;PWNED\x16\x07X\"\r");
    ASSERT_TRUE(t->waitFor("error: no button \"<U+001B>]0;PWNED<U+0007>X\" on screen", from))
        << t->output().substr(from);
    ASSERT_TRUE(t->waitFor(TerminalRun::kPrompt, t->output().find("error: no button", from)));
    const std::string error = t->output().substr(t->output().find("error: no button", from));
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
    EXPECT_EQ(error.find('\x07'), std::string::npos) << error;
    t->type("quit\r");
    EXPECT_TRUE(t->wait().exited);
}
