// Runs the built program on scripts, in a temporary home.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using tabulink::test::ProgramRun;
using tabulink::test::programPath;
using Arguments = std::vector<std::string>;

// The input, when given, reaches the program as commands piped in, which it reports under the name
// stdin; the default empty input leaves a run driven by its arguments alone.
ProgramRun::Ended runProgram(Arguments arguments, std::string input = {}) {
    // Scripts here wait hours of the program's clock: the virtual one.
    return ProgramRun::run({.arguments = std::move(arguments), .virtualClock = true, .input = std::move(input)});
}

// Each test gets its own TempDir, so the home under it starts empty. The program's files from one
// test never reach another.
class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        // Asserting here stops the test before any run, so a missing build gives this one message
        // rather than every case failing on its status.
        ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is missing: build the tabulink target first";
    }
    // Every call writes the same script.txt, so a later call overwrites the earlier one. That is
    // why each loop case runs before the next script is written, and why the expected failures all
    // name script.txt.
    std::string script(const std::string& text) {
        fs::path p = dir.path() / "script.txt";
        tabulink::test::writeFileBytes(p, text);
        return p.string();
    }
    // The home, then `more`.
    Arguments onHome(Arguments more) {
        // The home goes in front of the test's own options, so {"--version"} becomes {"--home",
        // "<dir>/home", "--version"}.
        more.insert(more.begin(), {"--home", (dir.path() / "home").string()});
        return more;
    }

    tabulink::test::TempDir dir;
};

}  // namespace

TEST_F(ProgramTest, AScriptRunsOnTheProgramsClockAndSucceeds) {
    const auto r = runProgram(onHome({"--script", script("# the start screen\n"
                                                         "expect \"Tabs: *Files* Contacts Settings\"\n"
                                                         "wait 3600\n"  // an hour of the program's clock, no real time
                                                         "dump\n")}));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Navigation: [Refresh] Files"), std::string::npos) << r.output;
    // Starting with a fresh --home, the run creates Documents inside it.
    EXPECT_TRUE(fs::is_directory(dir.path() / "home" / "Documents"));
}

TEST_F(ProgramTest, AFailingScriptSaysWhereAndExitsWithOne) {
    struct Case {
        const char* name;
        const char* text;
        const char* says;
    };
    // Failures cite the 1-based line, counting blank lines: "fly away" follows two empty lines,
    // hence :3.
    const Case cases[] = {
        {"missing target", "dump\ntap \"Send\"\n", "script.txt:2: no button \"Send\" on screen"},
        {"unknown command", "\n\nfly away\n", "script.txt:3: unknown command \"fly\""},
        {"failed expectation", "expect \"Outbox\"\n", "script.txt:1: the screen does not show \"Outbox\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = runProgram(onHome({"--script", script(c.text)}));
        // A script failure exits with 1, unlike the 2 for bad options checked below.
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

TEST_F(ProgramTest, CommandsPipedInRunAsAScript) {
    // With no --script in the arguments, the piped input is taken as the script.
    const auto r = runProgram(onHome({}), "expect \"Settings\"\ndump\n");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Navigation: [Refresh] Files"), std::string::npos) << r.output;
}

TEST_F(ProgramTest, OptionsAreCheckedAndExplained) {
    struct Case {
        Arguments arguments;
        int status;
        const char* says;
    };
    // Every option error exits with 2, and --help and --version exit with 0.
    const Case cases[] = {
        {.arguments = {"--version"}, .status = 0, .says = "Tabulink 3.3.10\n"},
        {.arguments = {"--help"}, .status = 0, .says = "tap-row"},
        {.arguments = {"--frobnicate"}, .status = 2, .says = "unknown argument \"--frobnicate\""},
        {.arguments = {"--script"}, .status = 2, .says = "--script needs a file"},  // the file is missing
        {.arguments = {"--script", "/nonexistent/script.txt"}, .status = 2, .says = "cannot read the script"},
    };
    for (const Case& c : cases) {
        // The cases have no name, so the last argument labels each one in a failure.
        SCOPED_TRACE(c.arguments.back());
        const auto r = runProgram(onHome(c.arguments));
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

// A script saved by another editor: a byte-order mark at its start, and
// lines that end LF, CR LF, CR CR LF or CR alone. Each runs as written, and
// a failure names its line as the editor counts it.
TEST_F(ProgramTest, AScriptFilesByteOrderMarkAndEveryLineEndAreTakenAsAnEditorMeansThem) {
    const struct {
        const char* name;
        const char* start;
        const char* end;
    } cases[] = {
        {"LF with a byte-order mark", "\xEF\xBB\xBF", "\n"},
        {"CR LF", "", "\r\n"},
        {"CR LF with a byte-order mark", "\xEF\xBB\xBF", "\r\n"},
        {"CR CR LF", "", "\r\r\n"},
        {"CR alone with a byte-order mark", "\xEF\xBB\xBF", "\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string end = c.end;
        const std::string text = std::string(c.start) + "tab Settings" + end + "# a comment" + end + end +
                                 "expect \"Send Interval\"" + end + "tap \"Nowhere\"" + end + "tab Files" + end;
        const auto r = runProgram(onHome({"--script", script(text)}));
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("script.txt:5: no button \"Nowhere\" on screen"), std::string::npos) << r.output;
        // Piped in, the same.
        const auto piped = runProgram(onHome({}), text);
        EXPECT_EQ(piped.status, 1) << piped.output;
        EXPECT_NE(piped.output.find("stdin:5: no button \"Nowhere\" on screen"), std::string::npos) << piped.output;
    }
    // Whole, it succeeds.
    const auto whole = runProgram(onHome({"--script", script("\xEF\xBB\xBFtab Settings\r\r\nexpect \"Send Interval\"\r")}));
    EXPECT_EQ(whole.status, 0) << whole.output;
}

// A failure that quotes the script's line shows its control characters
// escaped, as the screens do.
TEST_F(ProgramTest, AFailureQuotesTheLineEscapedAsTheScreensDo) {
    // The quoted button name holds ESC and BEL bytes. The expected message shows each of them as
    // <U+hex>, and the two checks at the end require that neither raw byte appears anywhere in the
    // output.
    const auto r = runProgram(onHome({"--script", script("tap \"\x1b]0;PWNED\x07X\"\n")}));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("script.txt:1: no button \"<U+001B>]0;PWNED<U+0007>X\" on screen"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('\x07'), std::string::npos) << r.output;
}
