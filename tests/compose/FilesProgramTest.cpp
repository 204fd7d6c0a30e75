// The built program on scripts: the Files tab's list with its search and
// open-in, and a send left unfinished by an earlier run, which a script
// waits for and discards, getting the report of what was sent, or resumes.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compose/VTSMSSendIndividualViewController.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Sandbox.h"
#include "tests/compose/SendTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::RowSpec;

namespace {

class FilesProgramTest : public tabulink::test::SendScreenTest {
protected:
    void SetUp() override {
        SendScreenTest::SetUp();
        ASSERT_TRUE(fs::exists(tabulink::test::programPath())) << "build the tabulink target first";
    }

    // The program in this case's home on `script`.
    tabulink::test::CommandOutcome run(const std::string& script) {
        const fs::path file = scripts.path() / "script.txt";
        tabulink::test::writeFileBytes(file, script);
        // The script's waits on the virtual clock: they cost no time.
        return tabulink::test::runCommand("env LANG=C LC_ALL=C TABULINK_VIRTUAL_CLOCK=1 '" +
                                          tabulink::test::programPath().string() + "' --home '" + home().string() +
                                          "' --script '" + file.string() + "' < /dev/null");
    }

    tabulink::test::TempDir scripts;
};

}  // namespace

TEST_F(FilesProgramTest, TheFirstStartsSamplesAreListedSearchedAndOpenedElsewhere) {
    const auto outcome = run(
        "expect \"Tabs: *Files* Contacts Settings\"\n"
        "expect \"sample3.xls\"\n"
        "tap \"Search\"\n"
        "type \"sample4\"\n"
        "wait-for \"Field \\\"Search\\\": \\\"sample4\\\"\"\n"
        "wait 1\n"
        "expect \"sample4.xls\"\n"
        "expect-not \"sample3.xls\"\n"
        "tap \"Cancel\"\n"
        "tap \"vt_uncheckedImage\" row \"sample.csv\"\n"
        "tap \"vt_previewIcon\"\n"
        "expect \"Not found other applications.\"\n"
        "alert \"OK\"\n"
        "other-program \"Sheets\" csv xls xlsx\n"
        "tap \"vt_previewIcon\"\n"
        "expect \"Action sheet: Open in\"\n"
        "alert \"Sheets\"\n"
        "expect-not \"Open in\"\n");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
}

TEST_F(FilesProgramTest, AScriptWaitsForTheUnsentBatchAndDiscardsItForItsReport) {
    // What an earlier run that was killed after two of three rows left.
    markFirstStartDone();
    auto list = makeList({{RowSpec("+15551000001"), RowSpec("+15551000002"), RowSpec("+15551000003")}});
    auto screen = std::make_shared<VTSMSSendIndividualViewController>();
    fill(*screen, list);
    screen->setSmsBody("Hi");
    ASSERT_TRUE(screen->saveData());
    screen->recordResult(0, 1, "", "", "");
    screen->recordResult(1, 2, "21211", "Invalid number", "");
    screen->advanceTo(2);
    tabulink::test::writeFileBytes(documents() / "list.xls", "x");

    const auto outcome = run(
        "wait-for \"Unsent messages\" 10\n"
        "expect \"Sending list.xls stopped after 2 of 3 messages. Resume it, or discard the rest?\"\n"
        "alert \"Discard\"\n"
        "expect \"The delivery report list_result.xls has been generated.\"\n"
        "alert \"OK\"\n"
        "expect \"list_result.xls\"\n");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    auto report = readWithXlrd(documents() / "list_result.xls");
    ASSERT_EQ(report.exitCode, 0);
    ASSERT_GE(report.cells.size(), 6u);
    EXPECT_EQ(report.cells[3][2], "OK");
    EXPECT_EQ(report.cells[4][2], "Failed");
    EXPECT_EQ(report.cells[5][2], "Unsent");

    // The next start finds nothing left to ask about.
    const auto again = run(
        "wait 5\n"
        "expect-not \"Unsent messages\"\n"
        "expect-not \"Find unsent messages\"\n");
    EXPECT_EQ(again.status, 0) << again.output;
}

TEST_F(FilesProgramTest, AScriptResumesTheUnsentBatchThroughTheComposer) {
    // An earlier run through the composer, one body for all, stopped after
    // the first of three rows.
    markFirstStartDone();
    auto list = makeList({{RowSpec("+15551000001"), RowSpec("+15551000002"), RowSpec("+15551000003")}});
    auto screen = std::make_shared<VTSMSSendIndividualViewController>();
    fill(*screen, list);
    screen->setSmsBody("Hi");
    ASSERT_TRUE(screen->saveData());
    screen->advanceTo(1);
    tabulink::test::writeFileBytes(documents() / "list.xls", "x");

    const auto outcome = run(
        "wait-for \"Unsent messages\" 10\n"
        "alert \"Resume\"\n"
        "wait-for \"To: +15551000002, +15551000003\" 30\n"
        "send\n"
        "wait-for \"Tabs: *Files* Contacts Settings\" 30\n"
        "expect-not \"Sending\"\n");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    // Only the rows left went, once each.
    EXPECT_EQ(outboxRecipients(), (std::vector<std::vector<std::string>>{{"+15551000002", "+15551000003"}}));

    // The run ended: the next start finds nothing left to ask about.
    const auto again = run(
        "wait 5\n"
        "expect-not \"Unsent messages\"\n"
        "expect-not \"New Message\"\n");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(outboxRecipients().size(), 1u);
}

