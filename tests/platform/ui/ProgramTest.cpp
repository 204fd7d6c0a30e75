// Runs the built program on scripts, in a temporary home. The program is
// found beside the test in the build tree (or at $TABULINK_PROGRAM).
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

fs::path program() {
    if (const char* p = std::getenv("TABULINK_PROGRAM")) return p;
    // <build>/tests/platform/ui/test_pf_ui beside <build>/tabulink
    return fs::read_symlink("/proc/self/exe").parent_path() / "../../../tabulink";
}

struct Outcome {
    int status = -1;
    std::string output;  // standard output and error
};

Outcome runProgram(const std::string& arguments) {
    std::string command = "'" + program().string() + "' " + arguments + " 2>&1";
    Outcome r;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, pipe)) r.output += buf;
    int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(program())) << program() << " is missing: build the tabulink target first";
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
    Outcome r = runProgram(homeArgument() + " --script " +
                       script("# the start screen\n"
                              "expect \"Tabulink 3.3.10\"\n"
                              "wait 3600\n"  // an hour of the program's clock, no real time
                              "dump\n"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Home: " + (dir.path() / "home").string()), std::string::npos) << r.output;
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
        {"failed expectation", "expect \"Contacts\"\n", "script.txt:1: the screen does not show \"Contacts\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = runProgram(homeArgument() + " --script " + script(c.text));
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

TEST_F(ProgramTest, CommandsPipedInRunAsAScript) {
    Outcome r = runProgram(homeArgument() + " < " + script("expect \"Home:\"\ndump\n"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Tabulink 3.3.10"), std::string::npos) << r.output;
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
        {"--script", 2, "unknown argument \"--script\""},  // the file is missing
        {"--script /nonexistent/script.txt", 2, "cannot read the script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome r = runProgram(homeArgument() + " " + c.arguments);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}
