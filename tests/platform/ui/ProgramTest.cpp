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

ProgramRun::Ended runProgram(Arguments arguments, std::string input = {}) {
    // Scripts here wait hours of the program's clock: the virtual one.
    return ProgramRun::run({.arguments = std::move(arguments), .virtualClock = true, .input = std::move(input)});
}

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is missing: build the tabulink target first";
    }
    std::string script(const std::string& text) {
        fs::path p = dir.path() / "script.txt";
        tabulink::test::writeFileBytes(p, text);
        return p.string();
    }
    // The home, then `more`.
    Arguments onHome(Arguments more) {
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
    EXPECT_TRUE(fs::is_directory(dir.path() / "home" / "Documents"));
}

TEST_F(ProgramTest, AFailingScriptSaysWhereAndExitsWithOne) {
    struct Case {
        const char* name;
        const char* text;
        const char* says;
    };
    const Case cases[] = {
        {"missing target", "dump\ntap \"Send\"\n", "script.txt:2: no button \"Send\" on screen"},
        {"unknown command", "\n\nfly away\n", "script.txt:3: unknown command \"fly\""},
        {"failed expectation", "expect \"Outbox\"\n", "script.txt:1: the screen does not show \"Outbox\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = runProgram(onHome({"--script", script(c.text)}));
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

TEST_F(ProgramTest, CommandsPipedInRunAsAScript) {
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
    const Case cases[] = {
        {.arguments = {"--version"}, .status = 0, .says = "Tabulink 3.3.10\n"},
        {.arguments = {"--help"}, .status = 0, .says = "tap-row"},
        {.arguments = {"--frobnicate"}, .status = 2, .says = "unknown argument \"--frobnicate\""},
        {.arguments = {"--script"}, .status = 2, .says = "--script needs a file"},  // the file is missing
        {.arguments = {"--script", "/nonexistent/script.txt"}, .status = 2, .says = "cannot read the script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const auto r = runProgram(onHome(c.arguments));
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}
