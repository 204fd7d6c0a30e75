// Runs the built program on scripts, in a temporary home.

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using tabulink::test::CommandOutcome;
using tabulink::test::programPath;

CommandOutcome runProgram(const std::string& arguments) {
    // Scripts here wait hours of the program's clock: the virtual one.
    return tabulink::test::runCommand("env TABULINK_VIRTUAL_CLOCK=1 '" + programPath().string() + "' " + arguments);
}

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is missing: build the tabulink target first";
    }
    std::string script(const std::string& text) {
        fs::path p = dir.path() / "script.txt";
        tabulink::test::writeFileBytes(p, text);
        return "'" + p.string() + "'";
    }
    std::string homeArgument() { return "--home '" + (dir.path() / "home").string() + "'"; }

    tabulink::test::TempDir dir;
};

}  // namespace

TEST_F(ProgramTest, AScriptRunsOnTheProgramsClockAndSucceeds) {
    CommandOutcome r = runProgram(homeArgument() + " --script " +
                       script("# the start screen\n"
                              "expect \"Tabs: *Files* Contacts Settings\"\n"
                              "wait 3600\n"  // an hour of the program's clock, no real time
                              "dump\n"));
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
        CommandOutcome r = runProgram(homeArgument() + " --script " + script(c.text));
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

TEST_F(ProgramTest, CommandsPipedInRunAsAScript) {
    CommandOutcome r = runProgram(homeArgument() + " < " + script("expect \"Settings\"\ndump\n"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Navigation: [Refresh] Files"), std::string::npos) << r.output;
}

TEST_F(ProgramTest, OptionsAreCheckedAndExplained) {
    struct Case {
        const char* arguments;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"--version", 0, "Tabulink 3.3.10\n"},
        {"--help", 0, "tap-row"},
        {"--frobnicate", 2, "unknown argument \"--frobnicate\""},
        {"--script", 2, "--script needs a file"},  // the file is missing
        {"--script /nonexistent/script.txt", 2, "cannot read the script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        CommandOutcome r = runProgram(homeArgument() + " " + c.arguments);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}
