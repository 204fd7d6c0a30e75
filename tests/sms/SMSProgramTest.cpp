// The built program on a script: the Settings tab's accounts row leads to
// the account chooser, whose edit mode leads on to the editors.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

TEST(SMSProgramTest, TheSettingsAccountsRowOpensTheAccountChooser) {
    const fs::path program = tabulink::test::programPath();
    ASSERT_TRUE(fs::exists(program)) << program << " is missing: build the tabulink target first";
    tabulink::test::TempDir dir;
    const fs::path script = dir.path() / "script.txt";
    tabulink::test::writeFileBytes(script,
                                   "tab Settings\n"
                                   "tap-row \"SMS Service Accounts\"\n"
                                   "expect \"Accounts [Edit]\"\n"
                                   "expect \"-- Twilio --\"\n"
                                   "expect \"[0.0] Add Account >\"\n"
                                   "expect \"-- Nexmo --\"\n"
                                   "expect \"[1.0] Add Account >\"\n"
                                   "expect-not \"Local\"\n"
                                   "tap \"Edit\"\n"
                                   "expect \"Accounts [Done]\"\n"
                                   "tap-row 1 0\n"
                                   "expect \"New Account\"\n"
                                   "expect \"-- Key --\"\n"
                                   "tap \"Cancel\"\n"
                                   "tap \"Done\"\n"
                                   "back\n"
                                   "expect \"SMS Service Accounts\"\n");
    // The script's waits on the virtual clock: they cost no time.
    using tabulink::test::ProgramRun;
    const auto outcome =
        ProgramRun::run({.arguments = ProgramRun::scriptArguments(dir.path() / "home", script), .virtualClock = true});
    EXPECT_EQ(outcome.status, 0) << outcome.output;
}

}  // namespace
