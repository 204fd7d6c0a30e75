// The built program driven on scripts along the whole sending road, from a
// fresh home: a sheet opened from the Files tab and sent through a Twilio
// account on the loopback fake (the delivery report read back by
// python3-xlrd and by the importer), a run killed at each message and
// resumed from the Files tab, and the composer's group windows.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTGroupRecipient.h"
#include "core/model/VTSendResult.h"
#include "core/storage/SQDatabase.h"
#include "platform/foundation/HomeLock.h"
#include "platform/foundation/Error.h"
#include "tests/compose/SendTestSupport.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/sms/SmsProgramTest.h"
#include "tests/sms/SmsTestSupport.h"
#include "tests/support/sms/SmsServiceFake.h"

namespace fs = std::filesystem;
using tabulink::test::SmsServiceFake;
using tabulink::test::NexmoFake;
using tabulink::test::TwilioFake;
using tabulink::test::XlrdSheet;
using tabulink::test::readWithXlrd;
using tabulink::test::KillCase;
using tabulink::test::ProgramRun;
using tabulink::test::ImportedRow;
using tabulink::test::importReport;

namespace {

// The sender of the account the scripts add.
constexpr const char* kFromNumber = "+15550009999";
// What the send screens write for a message whose fate is unknown.
constexpr const char* kMayHaveBeenSent = "The message may have been sent.";

std::string readText(const fs::path& path) {
    const auto bytes = tabulink::test::readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool xlrdMissing() {
    return !fs::exists("/usr/bin/python3") ||
           tabulink::test::runCommand("/usr/bin/python3 -c 'import xlrd'").status != 0;
}

// One recipient row of a test sheet and what its delivery report must say.
struct SheetRow {
    std::string name;
    std::string mobile;
};

// A sheet in the layout the importer reads: one block, a body with the
// name's tag, a heading row, then the rows.
std::string sheetText(const std::string& body, const std::vector<SheetRow>& rows) {
    std::string text = "Message," + body + "\nTo\nName,Mobile\n";
    for (const auto& r : rows) text += r.name + "," + r.mobile + "\n";
    return text;
}

// The lines of a script that add the fake's account through the Settings
// tab's account chooser (its service's section: 0 Twilio, 1 Nexmo), then go
// back to the Files tab.
std::string addAccountScript(const SmsServiceFake& fake, int section = 0) {
    return "tab Settings\n" + tabulink::test::addAccountLines(fake, kFromNumber, section) + "tab Files\n";
}

// Lines that send the ticked rows of the open sheet through the account the
// script added.
std::string sendTickedThroughAccountScript() {
    return "tap \"vt_sendIcon.png\"\n"
           "expect \"How to Send\"\n"
           "tap-row " + ProgramRun::quoted(kFromNumber) + "\n"
           "alert \"Yes\"\n";
}

// Lines that open `sheet` from the Files tab and send it through the account
// the script added.
std::string sendThroughAccountScript(const std::string& sheet) {
    return "tap-row " + ProgramRun::quoted(sheet) + "\n" + sendTickedThroughAccountScript();
}

// A fresh home with its documents folder, the Twilio fake, and the variables
// that point the program at it with a keychain file under a passphrase.
class SendRoadProgramTest : public tabulink::test::SmsProgramTest {
protected:
    void SetUp() override {
        SmsProgramTest::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(home_ / "Documents");
    }
};

// The sheet of the road: a tagged body, so each row gets its own text
// through the account, and one row repeating an earlier one (same number,
// same text), which is passed over as a duplicate.
const std::vector<SheetRow> kClubRows = {
    {"Ann", "+15551000001"},
    {"Bob", "+15551000002"},
    {"Ann", "+15551000001"},
    {"Dee", "+15551000004"},
};
constexpr const char* kClubBody = "Hello {Name} the court is booked";
// The numbers a message must go to, once each, in the order of the rows.
const std::vector<std::string> kClubNumbers = {"+15551000001", "+15551000002", "+15551000004"};

// What the report's SendResult column says for a result code.
std::string resultText(std::int32_t code) {
    switch (code) {
    case VTSendResult::kSent: return "OK";
    case VTSendResult::kFailed: return "Failed";
    case VTSendResult::kDuplicated: return "Duplicated";
    default: return "Unsent";
    }
}

// The report's recipient rows as xlrd reads them: the cells under the
// heading row (the one starting with "Name"), keyed by heading.
std::vector<std::map<std::string, std::string>> reportRowsByXlrd(const XlrdSheet& sheet) {
    std::vector<std::map<std::string, std::string>> rows;
    const std::vector<std::string>* headings = nullptr;
    for (const auto& cells : sheet.cells) {
        if (!headings) {
            if (!cells.empty() && cells[0] == "Name") headings = &cells;
            continue;
        }
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < cells.size() && i < headings->size(); ++i) row[(*headings)[i]] = cells[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

// A service, the section of its accounts in the chooser, and how it words
// its refusal.
struct ServiceCase {
    const char* name;
    std::function<std::unique_ptr<SmsServiceFake>()> make;
    int section;
    std::string refusalCode;
    const char* refusal;  // a part of the refusal's message
};

std::string serviceCaseName(const testing::TestParamInfo<ServiceCase>& info) { return info.param.name; }

class SendRoadServiceProgramTest : public SendRoadProgramTest, public testing::WithParamInterface<ServiceCase> {};

TEST_P(SendRoadServiceProgramTest, ASheetSentThroughAnAccountLeavesAReportOfEveryRow) {
    const ServiceCase& service = GetParam();
    fake_ = service.make();
    // Bob's number is one the service refuses.
    fake_->setModeForNumber("+15551000002", SmsServiceFake::Mode::Refuse);
    tabulink::test::writeFileBytes(documents() / "club.csv", sheetText(kClubBody, kClubRows));

    const auto ended = run("send", addAccountScript(*fake_, service.section) + sendThroughAccountScript("club.csv") +
                                       "wait-for \"has been generated.\" 600\n"
                                       "expect \"club_result.xls\"\n"
                                       "alert \"OK\"\n"
                                       "expect \"Group SMS / 0/4\"\n");
    ASSERT_TRUE(ended.exited) << "ended by signal " << ended.signal << "\n" << ended.output;
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_GE(fake_->verifications(), 1) << "the editor checks the account before it keeps it";

    // One message per number that is not a duplicate, each with its row's text.
    const auto messages = fake_->messages();
    ASSERT_EQ(messages.size(), kClubNumbers.size());
    const char* names[] = {"Ann", "Bob", "Dee"};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(kClubNumbers[i]);
        EXPECT_EQ(messages[i].to, kClubNumbers[i]);
        EXPECT_EQ(messages[i].from, kFromNumber);
        EXPECT_EQ(messages[i].text, std::string("Hello ") + names[i] + " the court is booked");
    }

    const fs::path report = documents() / "club_result.xls";
    ASSERT_TRUE(fs::is_regular_file(report));
    const struct {
        std::int32_t result;
        const char* message;  // a part of the row's result message
    } expected[] = {
        {VTSendResult::kSent, ""},
        {VTSendResult::kFailed, service.refusal},
        // The report's row 4 is Ann's first (after Message, To, headings).
        {VTSendResult::kDuplicated, "Not sent: row 4 has the same number and text."},
        {VTSendResult::kSent, ""},
    };

    std::string failure;
    const auto imported = importReport(report, failure);
    ASSERT_EQ(imported.size(), kClubRows.size()) << failure;
    for (std::size_t i = 0; i < imported.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " by the importer");
        EXPECT_EQ(imported[i].name, kClubRows[i].name);
        EXPECT_EQ(imported[i].mobile, kClubRows[i].mobile);
        EXPECT_EQ(imported[i].sendResult, expected[i].result);
        EXPECT_NE(imported[i].resultMessage.find(expected[i].message), std::string::npos) << imported[i].resultMessage;
    }

    if (xlrdMissing()) GTEST_SKIP() << "python3-xlrd is not installed (scripts/install-deps): the report was read "
                                       "by the importer only";
    const XlrdSheet sheet = readWithXlrd(report);
    ASSERT_EQ(sheet.exitCode, 0);
    const auto rows = reportRowsByXlrd(sheet);
    ASSERT_EQ(rows.size(), kClubRows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " by xlrd");
        auto cell = [&](const std::string& heading) {
            auto it = rows[i].find(heading);
            return it == rows[i].end() ? std::string("(no " + heading + " column)") : it->second;
        };
        EXPECT_EQ(cell("Name"), kClubRows[i].name);
        EXPECT_EQ(cell("Mobile"), kClubRows[i].mobile);
        EXPECT_EQ(cell("SendResult"), resultText(expected[i].result));
        EXPECT_NE(cell("ResultMessage").find(expected[i].message), std::string::npos) << cell("ResultMessage");
        // Every row was settled by this run through the account, the
        // duplicate too.
        EXPECT_EQ(cell("SendService"), service.name);
        EXPECT_FALSE(cell("SendTimeStamp").empty());
    }
    EXPECT_EQ(rows[1].at("ResultCode"), service.refusalCode);
}

INSTANTIATE_TEST_SUITE_P(
    Services, SendRoadServiceProgramTest,
    testing::Values(ServiceCase{"Twilio", [] { return std::make_unique<TwilioFake>(); }, 0,
                                std::to_string(TwilioFake::kRefusalCode), "is not a valid phone number"},
                    ServiceCase{"Nexmo", [] { return std::make_unique<NexmoFake>(); }, 1,
                                std::to_string(NexmoFake::kRefusalCode), NexmoFake::kRefusalText}),
    serviceCaseName);

class SendResumeProgramTest : public SendRoadProgramTest, public testing::WithParamInterface<KillCase> {};

TEST_P(SendResumeProgramTest, AKilledRunResumesFromTheFilesTabAndNoNumberGetsItTwice) {
    const KillCase c = GetParam();
    tabulink::test::writeFileBytes(documents() / "club.csv", sheetText(kClubBody, kClubRows));

    const auto killed = run("killed",
                            addAccountScript(*fake_) + sendThroughAccountScript("club.csv") +
                                "wait-for \"has been generated.\" 600\n",
                            [&](pid_t pid) { fake_->killAtMessage(pid, c.message, c.when); });
    ASSERT_EQ(killed.signal, SIGKILL) << "the run was to be killed at message " << c.message << "\n" << killed.output;
    ASSERT_TRUE(fake_->killed());
    ASSERT_EQ(fake_->messages().size(), static_cast<std::size_t>(c.message));
    EXPECT_FALSE(fs::exists(documents() / "club_result.xls"));

    // A new run on the same home: the Files tab offers the rest; after the
    // last message nothing is left to send, and it says so.
    const bool last = c.message == static_cast<int>(kClubNumbers.size());
    const std::string offer = last ? "wait-for \"[Finish]\" 120\n"
                                     "expect \"Unfinished send\"\n"
                                     "expect \"stopped after its last message (4 of 4): nothing is left to send.\"\n"
                                     "expect-not \"[Resume]\"\n"
                                     "alert \"Finish\"\n"
                                   : "wait-for \"[Resume]\" 120\n"
                                     "expect \"Unsent messages\"\n"
                                     "alert \"Resume\"\n"
                                     "alert \"Yes\"\n";
    const auto resumed = run("resumed", offer +
                                            "wait-for \"has been generated.\" 600\n"
                                            "expect \"club_result.xls\"\n"
                                            "alert \"OK\"\n"
                                            "wait 5\n"
                                            "expect-not \"Unsent messages\"\n"
                                            "expect-not \"Unfinished send\"\n");
    ASSERT_TRUE(resumed.exited) << "ended by signal " << resumed.signal << "\n" << resumed.output;
    EXPECT_EQ(resumed.status, 0) << resumed.output;

    // Each number got the message once: the one in flight at the kill
    // reached the service and is never sent again.
    const auto messages = fake_->messages();
    EXPECT_EQ(messages.size(), kClubNumbers.size());
    for (const auto& number : kClubNumbers) {
        SCOPED_TRACE(number);
        EXPECT_EQ(fake_->messagesTo(number), 1);
    }
    const std::string inFlight = kClubNumbers[static_cast<std::size_t>(c.message - 1)];

    // The report holds every row: the one in flight as may have been sent
    // (after the answer the run may have kept the acceptance first), the
    // duplicate as such, the others sent.
    std::string failure;
    const auto imported = importReport(documents() / "club_result.xls", failure);
    ASSERT_EQ(imported.size(), kClubRows.size()) << failure;
    for (std::size_t i = 0; i < imported.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " (" + imported[i].mobile + ") by the importer");
        EXPECT_EQ(imported[i].mobile, kClubRows[i].mobile);
        if (i == 2) {
            EXPECT_EQ(imported[i].sendResult, VTSendResult::kDuplicated);
        } else if (imported[i].mobile == inFlight && imported[i].sendResult != VTSendResult::kSent) {
            EXPECT_EQ(imported[i].sendResult, VTSendResult::kFailed);
            EXPECT_NE(imported[i].resultMessage.find(kMayHaveBeenSent), std::string::npos) << imported[i].resultMessage;
        } else if (imported[i].mobile == inFlight) {
            EXPECT_EQ(c.when, SmsServiceFake::KillWhen::AfterAnswer)
                << "a row whose answer never came reads as sent";
        } else {
            EXPECT_EQ(imported[i].sendResult, VTSendResult::kSent) << imported[i].resultMessage;
        }
    }

    if (xlrdMissing()) GTEST_SKIP() << "python3-xlrd is not installed (scripts/install-deps): the report was read "
                                       "by the importer only";
    const auto rows = reportRowsByXlrd(readWithXlrd(documents() / "club_result.xls"));
    ASSERT_EQ(rows.size(), imported.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i) + " by xlrd");
        EXPECT_EQ(rows[i].count("SendResult") ? rows[i].at("SendResult") : "", resultText(imported[i].sendResult));
        EXPECT_EQ(rows[i].count("ResultMessage") ? rows[i].at("ResultMessage") : "", imported[i].resultMessage);
    }
}

// Every message of the sheet, killed before and after its answer.
INSTANTIATE_TEST_SUITE_P(EveryMessage, SendResumeProgramTest,
                         testing::ValuesIn(tabulink::test::killAtEachMessage(3)), tabulink::test::killCaseName);

// Lines that open `sheet` and send it through the account an earlier run
// added, then write the report.
std::string sendAgainScript(const std::string& sheet) {
    return sendThroughAccountScript(sheet) +
           "wait-for \"has been generated.\" 600\n"
           "alert \"OK\"\n";
}

// How often the service took each (number, text).
std::map<std::pair<std::string, std::string>, int> journal(const SmsServiceFake& fake) {
    std::map<std::pair<std::string, std::string>, int> taken;
    for (const auto& m : fake.messages()) ++taken[{m.to, m.text}];
    return taken;
}

// A run killed at one message of a sheet, then what the next run sees.
class KilledSendProgramTest : public SendRoadProgramTest {
protected:
    // Adds the account and sends `rows`, killed at message `k` before its
    // answer; the run must have been killed there.
    void sendKilledAt(const std::vector<SheetRow>& rows, int k) {
        tabulink::test::writeFileBytes(documents() / "club.csv", sheetText(kClubBody, rows));
        const auto killed = run("killed",
                                addAccountScript(*fake_) + sendThroughAccountScript("club.csv") +
                                    "wait-for \"has been generated.\" 600\n",
                                [&](pid_t pid) {
                                    fake_->killAtMessage(pid, k, SmsServiceFake::KillWhen::BeforeAnswer);
                                });
        ASSERT_EQ(killed.signal, SIGKILL) << "the run was to be killed at message " << k << "\n" << killed.output;
        ASSERT_TRUE(fake_->killed());
        ASSERT_EQ(fake_->messages().size(), static_cast<std::size_t>(k));
    }

    fs::path library() const { return home_ / "Library"; }
    fs::path batchFile() const { return library() / "vt_smsBatch.sqlite"; }

    // Sends the report `report` again through the account, Ann's second row
    // (row 2 of its recipients) ticked by hand besides the rows it offers:
    // the service never takes one text for one number twice.
    void sendAgainWithAnnsSecondRowTicked(const std::string& report) {
        const auto again = run("again", "tap-row " + ProgramRun::quoted(report) + "\n"
                                        "tap \"vt_uncheckedImage.png\" row 2 2\n" +
                                            sendTickedThroughAccountScript() +
                                            "wait-for \"has been generated.\" 600\n"
                                            "alert \"OK\"\n");
        ASSERT_TRUE(again.exited) << again.output;
        EXPECT_EQ(again.status, 0) << again.output;
        for (const auto& [message, count] : journal(*fake_))
            EXPECT_EQ(count, 1) << message.first << " got \"" << message.second << "\" " << count << " times";
    }

    // The report's rows by the program's importer.
    std::vector<ImportedRow> report() {
        std::string failure;
        auto rows = importReport(documents() / "club_result.xls", failure);
        EXPECT_FALSE(rows.empty()) << failure;
        return rows;
    }
};

TEST_F(KilledSendProgramTest, ASecondProgramOnAHeldHomeSaysWhoHoldsItAndTouchesNothing) {
    sendKilledAt(kClubRows, 1);
    const fs::path stored[] = {library() / "vtparams.sqlite", batchFile(),
                               library() / "SMSServiceAccounts" / "accounts.plist",
                               library() / "Preferences" / "Tabulink.plist"};
    std::map<fs::path, std::vector<unsigned char>> before;
    for (const auto& f : stored) {
        ASSERT_TRUE(fs::exists(f)) << f;
        before[f] = tabulink::test::readFileBytes(f);
    }
    {
        // This test holds the home, as a running program does.
        pid_t holder = 0;
        std::optional<pf::HomeLock> lock = pf::HomeLock::acquire(library(), &holder, nullptr);
        ASSERT_TRUE(lock);
        const auto second = run("second",
                                "wait-for \"[Resume]\" 120\n"
                                "alert \"Resume\"\n"
                                "alert \"Yes\"\n"
                                "wait-for \"has been generated.\" 600\n");
        ASSERT_TRUE(second.exited) << second.output;
        EXPECT_NE(second.status, 0);
        EXPECT_NE(second.output.find("is in use by another tabulink (process " + std::to_string(::getpid()) + ")"),
                  std::string::npos)
            << second.output;
        EXPECT_EQ(fake_->messages().size(), 1u);
        for (const auto& f : stored) EXPECT_EQ(tabulink::test::readFileBytes(f), before[f]) << f;
    }
    // Let go, the home is this program's: the send resumes.
    const auto resumed = run("resumed",
                             "wait-for \"[Resume]\" 120\n"
                             "alert \"Resume\"\n"
                             "alert \"Yes\"\n"
                             "wait-for \"has been generated.\" 600\n");
    ASSERT_TRUE(resumed.exited) << resumed.output;
    EXPECT_EQ(resumed.status, 0) << resumed.output;
    for (const auto& number : kClubNumbers) EXPECT_EQ(fake_->messagesTo(number), 1) << number;
}

TEST_F(KilledSendProgramTest, AKillAtTheFirstNumberOfARowSendsItsOtherNumbersOnResume) {
    // Ann's cell holds two numbers.
    const std::vector<SheetRow> rows = {{"Ann", "\"+15551000001\n+15551000011\""},
                                        {"Bob", "+15551000002"},
                                        {"Dee", "+15551000004"}};
    sendKilledAt(rows, 1);
    const auto resumed = run("resumed",
                             "wait-for \"[Resume]\" 120\n"
                             "alert \"Resume\"\n"
                             "alert \"Yes\"\n"
                             "wait-for \"has been generated.\" 600\n"
                             "alert \"OK\"\n");
    ASSERT_TRUE(resumed.exited) << resumed.output;
    EXPECT_EQ(resumed.status, 0) << resumed.output;
    // The number in flight is never sent again; the row's other number,
    // which certainly did not get it, is.
    for (const char* number : {"+15551000001", "+15551000011", "+15551000002", "+15551000004"})
        EXPECT_EQ(fake_->messagesTo(number), 1) << number;
    const auto imported = report();
    ASSERT_EQ(imported.size(), 3u);
    EXPECT_EQ(imported[0].sendResult, VTSendResult::kFailed);
    EXPECT_EQ(imported[0].resultMessage, "+15551000001: The message may have been sent.");
    EXPECT_EQ(imported[1].sendResult, VTSendResult::kSent);
    EXPECT_EQ(imported[2].sendResult, VTSendResult::kSent);
}

// What becomes of Bob's record in flight before the next start.
struct InFlightEdit {
    const char* name;
    const char* statement;  // run with the record's key
};

class DamagedInFlightProgramTest : public KilledSendProgramTest, public testing::WithParamInterface<InFlightEdit> {};

TEST_P(DamagedInFlightProgramTest, TheDamageIsToldAndThatRowIsNotSentAgain) {
    sendKilledAt(kClubRows, 2);
    {
        SQDatabase db((library() / "vtparams.sqlite").string());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate(GetParam().statement, "vt_smsInFlight"));
        ASSERT_EQ(db.changes(), 1);
        db.close();
    }
    const auto resumed = run("resumed",
                             "wait-for \"[Resume]\" 120\n"
                             "expect \"(row 2) was damaged\"\n"
                             "alert \"Resume\"\n"
                             "alert \"Yes\"\n"
                             "wait-for \"has been generated.\" 600\n"
                             "alert \"OK\"\n");
    ASSERT_TRUE(resumed.exited) << resumed.output;
    EXPECT_EQ(resumed.status, 0) << resumed.output;
    for (const auto& number : kClubNumbers) EXPECT_EQ(fake_->messagesTo(number), 1) << number;
    const auto imported = report();
    ASSERT_EQ(imported.size(), kClubRows.size());
    EXPECT_EQ(imported[0].sendResult, VTSendResult::kSent);
    EXPECT_EQ(imported[1].sendResult, VTSendResult::kFailed);
    EXPECT_EQ(imported[1].resultMessage, "The record of this message was damaged. The message may have been sent.");
    EXPECT_EQ(imported[2].sendResult, VTSendResult::kDuplicated);
    EXPECT_EQ(imported[3].sendResult, VTSendResult::kSent);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, DamagedInFlightProgramTest,
    testing::Values(InFlightEdit{"Damaged", "UPDATE sub_blob_params SET param_value = X'3C706C00' WHERE param_key = ?"},
                    // Only the record goes (a targeted edit of the store);
                    // the note that its row began, kept in the other table,
                    // stays.
                    InFlightEdit{"Deleted", "DELETE FROM sub_blob_params WHERE param_key = ?"}),
    [](const testing::TestParamInfo<InFlightEdit>& info) { return std::string(info.param.name); });

// How a send ends: at its run's end, or from the Files tab (Discard after it
// was killed at its second message; Finish after its last).
enum class EndedBy { RunsEnd, Discard, Finish };

// The file operation of a send's ending the kill lands at.
struct EndingKill {
    const char* name;
    EndedBy by;
    const char* folder;  // of the home
    std::uint32_t events;
    std::function<bool(const std::string& name)> matches;
};

class KilledEndingProgramTest : public KilledSendProgramTest, public testing::WithParamInterface<EndingKill> {};

// A send's end killed at one of its file operations: the next start finds
// the send as it was (asked about as before, never as damaged) or ended, and
// in the end there is one report. No number got its message twice, and a
// row that never went is never reported as one that may have.
TEST_P(KilledEndingProgramTest, TheNextStartFindsTheSendAsItWasOrEndedAndOneReportIsWritten) {
    const EndingKill& c = GetParam();
    std::string script;
    switch (c.by) {
        case EndedBy::RunsEnd:
            tabulink::test::writeFileBytes(documents() / "club.csv", sheetText(kClubBody, kClubRows));
            fs::create_directories(home_ / "Library");  // watched from the first start on
            script = addAccountScript(*fake_) + sendThroughAccountScript("club.csv") +
                     "wait-for \"has been generated.\" 600\n";
            break;
        case EndedBy::Discard:
            ASSERT_NO_FATAL_FAILURE(sendKilledAt(kClubRows, 2));
            script = "wait-for \"[Discard]\" 120\nalert \"Discard\"\nwait-for \"has been generated.\" 120\n";
            break;
        case EndedBy::Finish:
            ASSERT_NO_FATAL_FAILURE(sendKilledAt(kClubRows, 3));
            script = "wait-for \"[Finish]\" 120\nalert \"Finish\"\nwait-for \"has been generated.\" 120\n";
            break;
    }
    const std::size_t sentBefore = fake_->messages().size();
    tabulink::test::FileEventWatch watch(home_ / c.folder, c.events, c.matches);
    const auto killed = runKilledAt("ending", script, watch);
    ASSERT_EQ(killed.signal, SIGKILL) << killed.output;

    // The next start: the send as it was (then ended as it was to be), or
    // ended; never damaged.
    if (const std::string answered = endTheSendTheNextStartOffers(); !answered.empty())
        EXPECT_EQ(answered, c.by == EndedBy::Discard ? "Discard" : "Finish");

    // One report, and nothing the program writes while it writes one.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(documents())) {
        const std::string name = e.path().filename().string();
        if (name.find("club") != std::string::npos || name.find('$') != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"club.csv", "club_result.xls"}));
    EXPECT_EQ(fake_->messages().size(), c.by == EndedBy::RunsEnd ? kClubNumbers.size() : sentBefore);
    for (const auto& number : kClubNumbers) EXPECT_LE(fake_->messagesTo(number), 1) << number;
    const auto imported = report();
    ASSERT_EQ(imported.size(), kClubRows.size());
    EXPECT_EQ(imported[0].sendResult, VTSendResult::kSent);
    EXPECT_EQ(imported[2].sendResult, VTSendResult::kDuplicated);
    // Dee's row: sent at the run's end, in flight at the Finish's kill,
    // never tried before the Discard.
    switch (c.by) {
        case EndedBy::RunsEnd: EXPECT_EQ(imported[3].sendResult, VTSendResult::kSent); break;
        case EndedBy::Finish:
            EXPECT_EQ(imported[3].sendResult, VTSendResult::kFailed);
            EXPECT_NE(imported[3].resultMessage.find(kMayHaveBeenSent), std::string::npos);
            break;
        case EndedBy::Discard:
            EXPECT_EQ(imported[3].sendResult, VTSendResult::kUnsent) << imported[3].resultMessage;
            break;
    }
}

bool isReport(const std::string& name) { return name == "club_result.xls"; }
bool isReportBeingWritten(const std::string& name) { return name.rfind("club_result.xls$xlstmp$", 0) == 0; }
bool isBatch(const std::string& name) { return name == "vt_smsBatch.sqlite"; }

INSTANTIATE_TEST_SUITE_P(
    Ends, KilledEndingProgramTest,
    testing::Values(
        EndingKill{"RunsEndWhileItsReportIsWritten", EndedBy::RunsEnd, "Documents", IN_CREATE, isReportBeingWritten},
        EndingKill{"RunsEndAsItsReportIsInPlace", EndedBy::RunsEnd, "Documents", IN_MOVED_TO, isReport},
        EndingKill{"RunsEndAsItsBatchGoes", EndedBy::RunsEnd, "Library", IN_DELETE, isBatch},
        EndingKill{"DiscardWhileItsReportIsWritten", EndedBy::Discard, "Documents", IN_CREATE, isReportBeingWritten},
        EndingKill{"DiscardAsItsReportIsInPlace", EndedBy::Discard, "Documents", IN_MOVED_TO, isReport},
        EndingKill{"DiscardAsItsBatchGoes", EndedBy::Discard, "Library", IN_DELETE, isBatch},
        EndingKill{"FinishWhileItsReportIsWritten", EndedBy::Finish, "Documents", IN_CREATE, isReportBeingWritten},
        EndingKill{"FinishAsItsReportIsInPlace", EndedBy::Finish, "Documents", IN_MOVED_TO, isReport},
        EndingKill{"FinishAsItsBatchGoes", EndedBy::Finish, "Library", IN_DELETE, isBatch}),
    [](const testing::TestParamInfo<EndingKill>& info) { return std::string(info.param.name); });

TEST_F(KilledSendProgramTest, ADamagedBatchIsToldNeverResumedAndItsResultsAreReported) {
    sendKilledAt(kClubRows, 2);
    tabulink::test::writeFileBytes(batchFile(), std::string(8192, '\x5a'));
    const auto next = run("next",
                          "wait-for \"[Discard]\" 120\n"
                          "expect \"cannot be resumed: its saved state is damaged (its file)\"\n"
                          "expect-not \"[Resume]\"\n"
                          "alert \"Discard\"\n"
                          "wait-for \"has been generated.\" 120\n"
                          "alert \"OK\"\n"
                          "wait 5\n"
                          "expect-not \"Unsent messages\"\n");
    ASSERT_TRUE(next.exited) << next.output;
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_EQ(fake_->messages().size(), 2u);
    const auto imported = report();
    ASSERT_EQ(imported.size(), kClubRows.size());
    EXPECT_EQ(imported[0].sendResult, VTSendResult::kSent);
    EXPECT_EQ(imported[1].sendResult, VTSendResult::kFailed);
    EXPECT_NE(imported[1].resultMessage.find(kMayHaveBeenSent), std::string::npos) << imported[1].resultMessage;
    EXPECT_EQ(imported[2].sendResult, VTSendResult::kUnsent);
    EXPECT_EQ(imported[3].sendResult, VTSendResult::kUnsent);
    // The damaged file is kept aside, not read again.
    EXPECT_FALSE(fs::exists(batchFile()));
    EXPECT_TRUE(fs::exists(batchFile().string() + ".unreadable"));
}

// The user rotated the account's token at the service: the run ends at the
// first refusal with one alert naming the account, nothing goes out, the
// rows stay unsent; once the account is mended, the resume sends each row
// once.
TEST_F(SendRoadProgramTest, ARotatedTokenEndsTheRunOnceAndTheMendedAccountResumesEveryRowOnce) {
    tabulink::test::writeFileBytes(documents() / "club.csv", sheetText(kClubBody, kClubRows));
    const auto added = run("add", addAccountScript(*fake_));
    ASSERT_EQ(added.status, 0) << added.output;
    const std::string rotated = "a new token";
    fake_->rotateSecret(rotated);
    const auto sent = run("send", sendThroughAccountScript("club.csv") +
                                      "wait-for \"did not accept the login of the account " +
                                      std::string(fake_->user()) + ", so sending has stopped\" 120\n"
                                      "expect \"(HTTP status 401). Authenticate.\"\n"
                                      "expect \"then resume the send from the Files tab.\"\n"
                                      "expect-not \"Do you want to retry again?\"\n"
                                      "alert \"OK\"\n"
                                      "wait 5\n"
                                      "expect-not \"Do you want\"\n");
    ASSERT_TRUE(sent.exited) << sent.output;
    EXPECT_EQ(sent.status, 0) << sent.output;
    EXPECT_TRUE(fake_->messages().empty());
    EXPECT_FALSE(fs::exists(documents() / "club_result.xls"));

    // The account mended in its editor; then the send resumed.
    const auto resumed = run("resume",
                             "wait-for \"[Resume]\" 120\n"
                             "alert \"Later\"\n"
                             "tab Settings\n"
                             "tap-row \"SMS Service Accounts\"\n"
                             "tap \"Edit\"\n"
                             "tap-row 0 0\n"
                             "expect \"Edit Account\"\n"
                             "tap \"\" row 1 0\n"
                             "clear\n"
                             "type " + ProgramRun::quoted(rotated) + "\n"
                             "tap \"Done\"\n"
                             "wait-for \"Navigation: Accounts [Done]\" 120\n"
                             "tap \"Done\"\n"
                             "back\n"
                             "tab Files\n"
                             "wait-for \"[Resume]\" 120\n"
                             "alert \"Resume\"\n"
                             "alert \"Yes\"\n"
                             "wait-for \"has been generated.\" 600\n"
                             "alert \"OK\"\n");
    ASSERT_TRUE(resumed.exited) << resumed.output;
    EXPECT_EQ(resumed.status, 0) << resumed.output;
    for (const auto& number : kClubNumbers) EXPECT_EQ(fake_->messagesTo(number), 1) << number;
    EXPECT_EQ(fake_->messages().size(), kClubNumbers.size());
    std::string failure;
    const auto imported = importReport(documents() / "club_result.xls", failure);
    ASSERT_EQ(imported.size(), kClubRows.size()) << failure;
    for (std::size_t i = 0; i < imported.size(); ++i)
        EXPECT_EQ(imported[i].sendResult, i == 2 ? VTSendResult::kDuplicated : VTSendResult::kSent)
            << "row " << i << ": " << imported[i].resultMessage;

    // The log tells each number's and each row's outcome and why the run
    // stopped, and holds no secret, old or new.
    const std::string log = readText(home_ / "Library" / "Logs" / "tabulink.log");
    EXPECT_NE(log.find("number 1 of 1 not sent: The service did not accept the account's login (HTTP status 401)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("send: stopped at row 1 of 4: the service refused the login of the Twilio account " +
                       std::string(fake_->user())),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("send: row 4 of 4: sent"), std::string::npos) << log;
    for (const std::string& secret : {std::string(TwilioFake::kAuthToken), rotated})
        EXPECT_EQ(tabulink::test::filesHolding(home_, secret), std::vector<std::string>{}) << secret;
}

TEST_F(SendRoadProgramTest, AWrongPassphraseStopsTheSendBeforeAnyRequest) {
    tabulink::test::writeFileBytes(documents() / "club.csv", sheetText(kClubBody, kClubRows));
    const auto added = run("add", addAccountScript(*fake_));
    ASSERT_EQ(added.status, 0) << added.output;
    const std::size_t requestsBefore = fake_->requests().size();
    passphrase_ = "not the passphrase";
    // No question whether to send automatically: it stops before that.
    const auto sent = run("send", "tap-row \"club.csv\"\n"
                                  "tap \"vt_sendIcon.png\"\n"
                                  "expect \"How to Send\"\n"
                                  "tap-row " + ProgramRun::quoted(kFromNumber) + "\n"
                                  "wait-for \"The keychain could not be opened\" 60\n"
                                      "expect \"Nothing was sent.\"\n");
    ASSERT_TRUE(sent.exited) << sent.output;
    EXPECT_EQ(sent.status, 0) << sent.output;
    EXPECT_EQ(fake_->requests().size(), requestsBefore);
    EXPECT_TRUE(fake_->messages().empty());
    EXPECT_FALSE(fs::exists(documents() / "club_result.xls"));
}

// --- Nothing sent twice around the sending road ------------------------------

// The message of Ann's, Bob's and Dee's rows of the club sheet.
std::string clubText(const std::string& name) { return "Hello " + name + " the court is booked"; }

// What became of a killed send's stored state before the next start.
struct StoreLoss {
    const char* name;
    std::function<void(const fs::path& library)> apply;
    bool deeSendable;  // Dee's row is still known not to have gone
};

class KilledDuplicateProgramTest : public KilledSendProgramTest, public testing::WithParamInterface<StoreLoss> {};

TEST_P(KilledDuplicateProgramTest, ADiscardedSendsReportSentAgainSendsNoMessageTwice) {
    if (xlrdMissing()) GTEST_SKIP() << "python3-xlrd is not installed (scripts/install-deps)";
    // Killed at Bob's message: Ann's went; her second row, the same number
    // and text, was never reached.
    sendKilledAt(kClubRows, 2);
    GetParam().apply(library());
    const auto discarded = run("discard",
                               "wait-for \"[Discard]\" 120\n"
                               "alert \"Discard\"\n"
                               "wait-for \"has been generated.\" 120\n"
                               "alert \"OK\"\n");
    ASSERT_TRUE(discarded.exited) << discarded.output;
    ASSERT_EQ(discarded.status, 0) << discarded.output;
    const auto rows = reportRowsByXlrd(readWithXlrd(documents() / "club_result.xls"));
    ASSERT_EQ(rows.size(), kClubRows.size());
    EXPECT_EQ(rows[2].at("SendResult"), "Duplicated");
    EXPECT_EQ(rows[2].at("ResultMessage"), "Not sent: row 4 has the same number and text.");
    EXPECT_EQ(rows[3].at("SendResult"), GetParam().deeSendable ? "Unsent" : "Failed");

    // The report sent again through the account, the duplicate ticked by
    // hand besides the rows the report offers.
    ASSERT_NO_FATAL_FAILURE(sendAgainWithAnnsSecondRowTicked("club_result.xls"));
    EXPECT_EQ(fake_->messagesTo(kClubRows[0].mobile), 1);
    EXPECT_EQ(fake_->messagesTo(kClubRows[3].mobile), GetParam().deeSendable ? 1 : 0);
    // The new report says why the duplicate went nowhere.
    const auto resent = reportRowsByXlrd(readWithXlrd(documents() / "club_result_result.xls"));
    ASSERT_EQ(resent.size(), kClubRows.size());
    EXPECT_EQ(resent[2].at("SendResult"), "Duplicated");
    EXPECT_EQ(resent[2].at("ResultMessage"), "Not sent: row 4 has the same number and text.");
}

INSTANTIATE_TEST_SUITE_P(
    Stores, KilledDuplicateProgramTest,
    testing::Values(StoreLoss{"Whole", [](const fs::path&) {}, true},
                    StoreLoss{"ResultsLost",
                              [](const fs::path& library) {
                                  SQDatabase db((library / "vtparams.sqlite").string());
                                  ASSERT_TRUE(db.open());
                                  ASSERT_TRUE(db.executeUpdate("DELETE FROM sub_blob_params WHERE param_key = ?",
                                                               "vt_sendResult"));
                                  ASSERT_GE(db.changes(), 1);
                                  db.close();
                              },
                              true},
                    // Without the position nothing tells what went: every
                    // row that is no duplicate may have been sent.
                    StoreLoss{"StoreRemoved",
                              [](const fs::path& library) {
                                  for (const char* end : {"", "-wal", "-shm", "-journal"})
                                      fs::remove(library / (std::string("vtparams.sqlite") + end));
                              },
                              false}),
    [](const testing::TestParamInfo<StoreLoss>& info) { return std::string(info.param.name); });

TEST_F(SendRoadProgramTest, AReportSentAgainSkipsRowsWhoseNumberAndTextAnotherRowAlreadyReached) {
    if (xlrdMissing()) GTEST_SKIP() << "python3-xlrd is not installed (scripts/install-deps)";
    // A report as an earlier send wrote it: Ann's first row sent, Bob's may
    // have been; their second rows, the same numbers and text, unsent.
    tabulink::test::writeFileBytes(documents() / "club_result.csv",
                                   std::string("Message,") + kClubBody + "\nTo\n"
                                   "Name,Mobile,SendResult,ResultMessage\n"
                                   "Ann,+15551000001,OK,\n"
                                   "Bob,+15551000002,Failed,The request timed out. The message may have been sent.\n"
                                   "Ann,+15551000001,Unsent,\n"
                                   "Bob,+15551000002,Unsent,\n"
                                   "Dee,+15551000004,Unsent,\n");
    const auto sent = run("send", addAccountScript(*fake_) + sendAgainScript("club_result.csv"));
    ASSERT_TRUE(sent.exited) << sent.output;
    EXPECT_EQ(sent.status, 0) << sent.output;
    // Only Dee's row goes.
    const auto messages = fake_->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].to, "+15551000004");
    EXPECT_EQ(messages[0].text, clubText("Dee"));

    const auto rows = reportRowsByXlrd(readWithXlrd(documents() / "club_result_result.xls"));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2].at("SendResult"), "Duplicated");
    EXPECT_EQ(rows[2].at("ResultMessage"), "Not sent: row 4 has the same number and text.");
    EXPECT_EQ(rows[3].at("SendResult"), "Duplicated");
    EXPECT_EQ(rows[3].at("ResultMessage"), "Not sent: row 5 has the same number and text.");
    EXPECT_EQ(rows[4].at("SendResult"), "OK");
}

// A report written where the screens speak German, sent again where they
// speak English: Bob's row, which may have been sent, keeps that outcome, so
// his second row (the same number and text), ticked by hand, is not sent.
TEST_F(KilledSendProgramTest, AReportWrittenInOneLanguageAndSentAgainInAnotherSendsNoTwinTwice) {
    if (xlrdMissing()) GTEST_SKIP() << "python3-xlrd is not installed (scripts/install-deps)";
    const std::vector<SheetRow> rows = {
        {"Ann", "+15551000001"}, {"Bob", "+15551000002"}, {"Bob", "+15551000002"}, {"Dee", "+15551000004"}};
    locale_ = "de_DE.UTF-8";
    // Killed before the service answers Bob's message, then discarded: the
    // report is written in German. The German screens' texts that scripts
    // cannot name in English: the question's button and the report's alert.
    sendKilledAt(rows, 2);
    const auto discarded = run("discard",
                               "wait-for \"[Verwerfen]\" 120\n"
                               "alert \"Discard\"\n"
                               "wait-for \"wurde erstellt.\" 120\n"
                               "alert \"OK\"\n");
    ASSERT_TRUE(discarded.exited) << discarded.output;
    ASSERT_EQ(discarded.status, 0) << discarded.output;
    const auto written = reportRowsByXlrd(readWithXlrd(documents() / "club_result.xls"));
    ASSERT_EQ(written.size(), rows.size());
    EXPECT_EQ(written[1].at("SendResult"), "Failed");
    EXPECT_NE(written[1].at("ResultMessage").find("Die Nachricht wurde möglicherweise gesendet."), std::string::npos)
        << written[1].at("ResultMessage");
    EXPECT_EQ(written[2].at("SendResult"), "Duplicated");

    // Sent again in English, Bob's second row (the third of the sheet)
    // ticked by hand besides the rows the report offers.
    locale_.clear();
    ASSERT_NO_FATAL_FAILURE(sendAgainWithAnnsSecondRowTicked("club_result.xls"));
    EXPECT_EQ(fake_->messagesTo("+15551000002"), 1);
    EXPECT_EQ(fake_->messagesTo("+15551000004"), 1);
    const auto resent = reportRowsByXlrd(readWithXlrd(documents() / "club_result_result.xls"));
    ASSERT_EQ(resent.size(), rows.size());
    EXPECT_EQ(resent[1].at("ResultMessage"), written[1].at("ResultMessage"));
    EXPECT_EQ(resent[2].at("SendResult"), "Duplicated");
    EXPECT_EQ(resent[2].at("ResultMessage"), "Not sent: row 5 has the same number and text.");
    EXPECT_EQ(resent[3].at("SendResult"), "OK");
}

// A results workbook sent again: its first and fifth rows went in an earlier
// send (OK, with the service's message, service and time); Ann's second
// row, the same number and text as her first, and the others are empty.
struct EarlierRow {
    const char* name;
    const char* mobile;
    bool sent;  // OK in the earlier send
};
const std::vector<EarlierRow> kEarlierRows = {
    {"Ann", "+15551000001", true}, {"Bob", "+15551000002", false}, {"Ann", "+15551000001", false},
    {"Cy", "+15551000003", false}, {"Dee", "+15551000004", true},  {"Eve", "+15551000005", false},
};
constexpr const char* kEarlierMessage = "Delivered to the handset";
constexpr const char* kEarlierService = "Twilio";
// The five result columns of a report, as it writes them.
const char* const kResultColumns[] = {"SendResult", "ResultCode", "ResultMessage", "SendService", "SendTimeStamp"};

// Writes the earlier send's report as the program writes one.
void writeEarlierReport(const fs::path& file) {
    auto block = std::make_shared<VTGroupMessage>();
    block->message = kClubBody;
    block->columnHeaders = {"Name", "Mobile"};
    std::int64_t id = 1;
    for (const auto& r : kEarlierRows) {
        auto recipient = std::make_shared<VTGroupRecipient>();
        recipient->contactId = id++;
        recipient->mobile = r.mobile;
        recipient->fieldValues = {r.name, r.mobile};
        if (r.sent) {
            recipient->sendResult = VTSendResult::kSent;
            recipient->errorMessage = kEarlierMessage;
            recipient->serviceName = kEarlierService;
            recipient->sendTimeStamp = pf::Date{1767258000.0 + 60.0 * static_cast<double>(id)};
        }
        block->contacts.push_back(std::move(recipient));
    }
    VTGroupMessages list(std::vector<std::shared_ptr<VTGroupMessage>>{block});
    ASSERT_EQ(list.saveTo(file.string(), true), 0);
}

// How the send of the results workbook ends after its kill.
struct KilledReportEnd {
    const char* name;
    int killAt;                // the message killed before its answer (Bob 1, Cy 2, Eve 3)
    std::string answer;        // the script of the next start
    std::vector<std::string> results;  // SendResult of each row of the new report
    // What became of the stored state before the next start (nothing: null).
    std::function<void(const fs::path& library)> before = {};
};

class KilledResultsWorkbookProgramTest : public KilledSendProgramTest,
                                         public testing::WithParamInterface<KilledReportEnd> {};

TEST_P(KilledResultsWorkbookProgramTest, EveryReportKeepsTheRowsOutcomesAndTheReportSentAgainSendsNothingTwice) {
    if (xlrdMissing()) GTEST_SKIP() << "python3-xlrd is not installed (scripts/install-deps)";
    const KilledReportEnd& c = GetParam();
    writeEarlierReport(documents() / "club_result.xls");
    ASSERT_FALSE(HasFatalFailure());
    const auto earlier = reportRowsByXlrd(readWithXlrd(documents() / "club_result.xls"));
    ASSERT_EQ(earlier.size(), kEarlierRows.size());
    ASSERT_EQ(earlier[0].at("SendResult"), "OK");
    ASSERT_FALSE(earlier[0].at("SendTimeStamp").empty());

    const auto killed = run("killed",
                            addAccountScript(*fake_) + sendThroughAccountScript("club_result.xls") +
                                "wait-for \"has been generated.\" 600\n",
                            [&](pid_t pid) { fake_->killAtMessage(pid, c.killAt, SmsServiceFake::KillWhen::BeforeAnswer); });
    ASSERT_EQ(killed.signal, SIGKILL) << killed.output;
    ASSERT_EQ(fake_->messages().size(), static_cast<std::size_t>(c.killAt));
    if (c.before) c.before(library());
    const auto ended = run("ended", c.answer + "wait-for \"has been generated.\" 600\n"
                                               "expect \"club_result_result.xls\"\n"
                                               "alert \"OK\"\n");
    ASSERT_TRUE(ended.exited) << ended.output;
    ASSERT_EQ(ended.status, 0) << ended.output;

    // The rows the earlier send reached keep what it said of them, as they
    // were read; the others say what this send did.
    const auto rows = reportRowsByXlrd(readWithXlrd(documents() / "club_result_result.xls"));
    ASSERT_EQ(rows.size(), kEarlierRows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1) + " (" + kEarlierRows[i].name + ")");
        EXPECT_EQ(rows[i].at("SendResult"), c.results[i]) << rows[i].at("ResultMessage");
        if (kEarlierRows[i].sent) {
            for (const char* column : kResultColumns) EXPECT_EQ(rows[i].at(column), earlier[i].at(column)) << column;
        } else if (c.results[i] == "OK") {
            EXPECT_EQ(rows[i].at("SendService"), "Twilio");
            EXPECT_FALSE(rows[i].at("SendTimeStamp").empty());
        }
    }
    EXPECT_EQ(rows[2].at("ResultMessage"), "Not sent: row 4 has the same number and text.");
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (c.results[i] == "Failed")
            EXPECT_NE(rows[i].at("ResultMessage").find(kMayHaveBeenSent), std::string::npos) << rows[i].at("ResultMessage");

    // The new report sent again, Ann's second row ticked by hand besides
    // the rows it offers: no number gets a text it already had.
    ASSERT_NO_FATAL_FAILURE(sendAgainWithAnnsSecondRowTicked("club_result_result.xls"));
    for (const auto& r : kEarlierRows)
        if (r.sent) EXPECT_EQ(fake_->messagesTo(r.mobile), 0) << r.name << " had the message before";
    for (const char* number : {"+15551000002", "+15551000003", "+15551000005"})
        EXPECT_EQ(fake_->messagesTo(number), 1) << number;
    const auto resent = reportRowsByXlrd(readWithXlrd(documents() / "club_result_result_result.xls"));
    ASSERT_EQ(resent.size(), kEarlierRows.size());
    for (std::size_t i : {0u, 4u})
        for (const char* column : kResultColumns) EXPECT_EQ(resent[i].at(column), earlier[i].at(column)) << column;
    EXPECT_EQ(resent[2].at("SendResult"), "Duplicated");
}

INSTANTIATE_TEST_SUITE_P(
    Ends, KilledResultsWorkbookProgramTest,
    testing::Values(KilledReportEnd{"Resume", 2,
                                    "wait-for \"[Resume]\" 120\n"
                                    "alert \"Resume\"\n"
                                    "alert \"Yes\"\n",
                                    {"OK", "OK", "Duplicated", "Failed", "OK", "OK"}},
                    KilledReportEnd{"Discard", 2,
                                    "wait-for \"[Discard]\" 120\n"
                                    "alert \"Discard\"\n",
                                    {"OK", "OK", "Duplicated", "Failed", "OK", "Unsent"}},
                    KilledReportEnd{"Finish", 3,
                                    "wait-for \"[Finish]\" 120\n"
                                    "alert \"Finish\"\n",
                                    {"OK", "OK", "Duplicated", "OK", "OK", "Failed"}},
                    // Bob's result lost from the store: may have been sent.
                    KilledReportEnd{"DiscardAfterLostResults", 2,
                                    "wait-for \"[Discard]\" 120\n"
                                    "alert \"Discard\"\n",
                                    {"OK", "Failed", "Duplicated", "Failed", "OK", "Unsent"},
                                    [](const fs::path& library) {
                                        SQDatabase db((library / "vtparams.sqlite").string());
                                        ASSERT_TRUE(db.open());
                                        ASSERT_TRUE(db.executeUpdate(
                                            "DELETE FROM sub_blob_params WHERE param_key = ?", "vt_sendResult"));
                                        ASSERT_GE(db.changes(), 1);
                                        db.close();
                                    }}),
    [](const testing::TestParamInfo<KilledReportEnd>& info) { return std::string(info.param.name); });

TEST_F(SendRoadProgramTest, ASecondProgramDoesNotTakeUpASendUnderWayWhenTheLockFileWasDeleted) {
    tabulink::test::writeFileBytes(documents() / "club.csv", sheetText(kClubBody, kClubRows));
    const auto added = run("add", addAccountScript(*fake_));
    ASSERT_EQ(added.status, 0) << added.output;
    // The first program sends; Bob's message stays on its way.
    fake_->holdAnswerTo(2);
    std::unique_ptr<ProgramRun> first = start("first", sendAgainScript("club.csv"));
    ASSERT_TRUE(fake_->waitForMessage(2)) << "the first program did not get to Bob's message";
    // A user told that the home is in use takes the file for a stale one.
    ASSERT_TRUE(fs::remove(home_ / "Library" / "tabulink.lock"));
    const auto second = run("second",
                            "wait-for \"[Resume]\" 120\n"
                            "alert \"Resume\"\n"
                            "alert \"Yes\"\n"
                            "wait-for \"has been generated.\" 600\n");
    fake_->holdAnswerTo(0);
    const auto firstEnded = first->wait();
    ASSERT_TRUE(second.exited) << second.output;
    EXPECT_NE(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("is in use by another tabulink"), std::string::npos) << second.output;
    ASSERT_TRUE(firstEnded.exited) << firstEnded.output;
    EXPECT_EQ(firstEnded.status, 0) << firstEnded.output;
    for (const auto& number : kClubNumbers) EXPECT_EQ(fake_->messagesTo(number), 1) << number;
}

// A reply whose text is longer than any limit of the results workbook.
struct LongReply {
    const char* name;
    std::function<std::unique_ptr<SmsServiceFake>()> make;
    int section;
    std::size_t length;
};

class LongReplyProgramTest : public SendRoadProgramTest, public testing::WithParamInterface<LongReply> {};

TEST_P(LongReplyProgramTest, TheReportIsWrittenWithTheLongTextCutAndMarked) {
    if (xlrdMissing()) GTEST_SKIP() << "python3-xlrd is not installed (scripts/install-deps)";
    const LongReply& c = GetParam();
    fake_ = c.make();
    const std::string bob = kClubRows[1].mobile;
    const std::string text = "Refused: " + std::string(c.length, 'x');
    fake_->setModeForNumber(bob, SmsServiceFake::Mode::Refuse);
    fake_->setRefusalText(text);
    tabulink::test::writeFileBytes(documents() / "club.csv", sheetText(kClubBody, kClubRows));
    const auto sent = run("send", addAccountScript(*fake_, c.section) + sendAgainScript("club.csv"));
    ASSERT_TRUE(sent.exited) << sent.output;
    EXPECT_EQ(sent.status, 0) << sent.output;

    const XlrdSheet sheet = readWithXlrd(documents() / "club_result.xls");
    ASSERT_EQ(sheet.exitCode, 0);
    for (const auto& cells : sheet.cells)
        for (const auto& cell : cells) EXPECT_LE(tabulink::test::utf16UnitsOf(cell), 32767u);
    const auto rows = reportRowsByXlrd(sheet);
    ASSERT_EQ(rows.size(), kClubRows.size());
    EXPECT_EQ(rows[0].at("SendResult"), "OK");
    EXPECT_EQ(rows[1].at("SendResult"), "Failed");
    EXPECT_EQ(rows[2].at("SendResult"), "Duplicated");
    EXPECT_EQ(rows[3].at("SendResult"), "OK");
    const std::string& message = rows[1].at("ResultMessage");
    EXPECT_LT(message.size(), text.size());
    EXPECT_EQ(message.rfind("Refused: xxx", 0), 0u) << message.substr(0, 200);
    EXPECT_NE(message.find("xxx[\u2026]"), std::string::npos) << message.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, LongReplyProgramTest,
    testing::Values(LongReply{"TwilioPastACell", [] { return std::make_unique<TwilioFake>(); }, 0, 40000},
                    LongReply{"TwilioPastAStringsCount", [] { return std::make_unique<TwilioFake>(); }, 0, 70000},
                    LongReply{"NexmoPastACell", [] { return std::make_unique<NexmoFake>(); }, 1, 40000}),
    [](const testing::TestParamInfo<LongReply>& info) { return std::string(info.param.name); });

// The account is added and the Send Interval set on the virtual clock; the
// send itself runs on the real one, as a user's script does.
class RealClockSendProgramTest : public SendRoadProgramTest {
protected:
    // Two messages: enough to see the pace, short on the real clock.
    const std::vector<SheetRow> rows_ = {{"Ann", "+15551000001"}, {"Bob", "+15551000002"}};

    void SetUp() override {
        SendRoadProgramTest::SetUp();
        tabulink::test::writeFileBytes(documents() / "club.csv", sheetText(kClubBody, rows_));
        const auto added = run("add",
                               "tab Settings\n"
                               "tap-row \"Send Interval\"\n"
                               "clear\n"
                               "type \"1\"\n"
                               "tap \"Save\"\n"
                               "expect \"Send Interval | 1\"\n"
                               "tab Files\n" +
                                   addAccountScript(*fake_));
        ASSERT_EQ(added.status, 0) << added.output;
    }

    // The first request of each message (to each number), in order of
    // arrival: when the message left the program. (The first message's
    // request goes once more with the credentials the service asks for.)
    std::vector<tabulink::test::RecordedRequest> messageRequests() const {
        std::vector<tabulink::test::RecordedRequest> out;
        std::set<std::string> numbers;
        for (const auto& r : fake_->requests()) {
            if (r.path() != fake_->messagePath()) continue;
            if (numbers.insert(SmsServiceFake::formFields(r.body)["To"]).second) out.push_back(r);
        }
        return out;
    }
};

TEST_F(RealClockSendProgramTest, AScriptedSendPacesItsMessagesByTheSendInterval) {
    const auto sent = run("send", sendAgainScript("club.csv"), {}, /*virtualClock=*/false);
    ASSERT_TRUE(sent.exited) << sent.output;
    EXPECT_EQ(sent.status, 0) << sent.output;
    const auto requests = messageRequests();
    ASSERT_EQ(requests.size(), rows_.size());
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].receivedAt - requests[i - 1].receivedAt, 0.9) << "between messages " << i << " and "
                                                                              << i + 1;
    // Both went: the service has them, each once.
    EXPECT_EQ(fake_->messages().size(), rows_.size());
}

TEST_F(RealClockSendProgramTest, AStopDuringASlowReplyEndsTheSendOnceItsAnswerIsIn) {
    fake_->setModeForNumber(rows_[0].mobile, SmsServiceFake::Mode::Slow);
    // The first request goes about a second after the confirmation, and its
    // answer takes kSlowSeconds: the Cancel comes while it is under way.
    const auto sent = run("send",
                          sendThroughAccountScript("club.csv") +
                              "wait 2.5\n"
                              "tap \"Cancel\"\n"
                              "expect \"Do you want to cancel sending messages?\"\n"
                              "alert \"Yes\"\n"
                              "wait-for \"has been generated.\" 60\n"
                              "alert \"OK\"\n",
                          {}, /*virtualClock=*/false);
    ASSERT_TRUE(sent.exited) << sent.output;
    EXPECT_EQ(sent.status, 0) << sent.output;
    // The number under way ends as its answer says; nothing goes after it.
    EXPECT_EQ(fake_->messages().size(), 1u);
    std::string failure;
    const auto imported = importReport(documents() / "club_result.xls", failure);
    ASSERT_EQ(imported.size(), rows_.size()) << failure;
    EXPECT_EQ(imported[0].sendResult, VTSendResult::kSent);
    EXPECT_EQ(imported[1].sendResult, VTSendResult::kUnsent);
}

// One message the composer left in the outbox.
struct OutboxMessage {
    std::vector<std::string> to;
    std::string date;  // "YYYY-MM-DD HH:MM:SS +0000"
    std::string body;
};

// The outbox's messages in the order they were sent: names carry the second
// and a running number within it.
std::vector<OutboxMessage> outbox(const fs::path& home) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home / "Library" / "Outbox", ec))
        if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
    auto key = [](const fs::path& p) {
        const std::string s = p.stem().string();
        const std::size_t dash = s.find_last_of('-');
        return std::make_pair(s.substr(0, dash), std::atol(s.substr(dash + 1).c_str()));
    };
    std::sort(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) { return key(a) < key(b); });
    std::vector<OutboxMessage> out;
    for (const auto& f : files) {
        std::istringstream in(readText(f));
        OutboxMessage m;
        std::string line;
        while (std::getline(in, line) && !line.empty()) {
            if (line.rfind("To: ", 0) == 0) m.to.push_back(line.substr(4));
            else if (line.rfind("Date: ", 0) == 0) m.date = line.substr(6);
        }
        std::getline(in, m.body);
        out.push_back(std::move(m));
    }
    return out;
}

// Seconds since the epoch of an outbox date (always UTC).
long outboxSeconds(const std::string& date) {
    std::tm tm{};
    if (!::strptime(date.c_str(), "%Y-%m-%d %H:%M:%S", &tm)) return -1;
    return static_cast<long>(::timegm(&tm));
}

TEST_F(SendRoadProgramTest, TheGroupScreensWindowsLandInTheOutbox) {
    // One body for all: the phone sends it in windows of recipients, here
    // two at most; the repeated number is passed over.
    tabulink::test::writeFileBytes(documents() / "meeting.csv",
                                   "Message,Meeting moved to 6 pm tonight.\nTo\nName,Mobile\n"
                                   "Ann,555-0101\nBob,555-0102\nCid,555-0103\nDee,555-0101\nEve,555-0104\nFay,555-0105\n");
    const auto ended = run("group",
                           "device texts on\n"
                           "tab Settings\n"
                           "tap-row \"Recipients per message\"\n"
                           "clear\n"
                           "type \"2\"\n"
                           "tap \"Save\"\n"
                           "expect \"Recipients per message | 2\"\n"
                           "tab Files\n"
                           "tap-row \"meeting.csv\"\n"
                           "expect \"Group SMS / 6/6\"\n"
                           "tap \"vt_sendIcon.png\"\n"
                           "tap-row \"Local\"\n"
                           "alert \"OK\"\n"  // the advice to reboot when the phone is slow
                           "expect \"Group iMessage\"\n"
                           "alert \"OK\"\n"
                           "wait-for \"New Message\"\n"
                           "expect \"To: 555-0101, 555-0102\"\n"
                           "send\n"
                           "wait-for \"New Message\"\n"
                           "expect \"To: 555-0103\"\n"
                           "send\n"
                           "wait-for \"New Message\"\n"
                           "expect \"To: 555-0104, 555-0105\"\n"
                           "send\n"
                           "wait-for \"Group SMS / 0/6\"\n");
    ASSERT_TRUE(ended.exited) << "ended by signal " << ended.signal << "\n" << ended.output;
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_TRUE(fake_->requests().empty()) << "the phone's own road reaches no service";

    const auto messages = outbox(home_);
    const std::vector<std::vector<std::string>> windows = {
        {"555-0101", "555-0102"}, {"555-0103"}, {"555-0104", "555-0105"}};
    ASSERT_EQ(messages.size(), windows.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE("window " + std::to_string(i));
        EXPECT_EQ(messages[i].to, windows[i]);
        EXPECT_EQ(messages[i].body, "Meeting moved to 6 pm tonight.");
        // The group interval (15 seconds unless set) separates the windows.
        if (i > 0) {
            EXPECT_GE(outboxSeconds(messages[i].date) - outboxSeconds(messages[i - 1].date), 15);
        }
    }
    // A road through the phone leaves no report.
    EXPECT_FALSE(fs::exists(documents() / "meeting_result.xls"));
}

TEST_F(SendRoadProgramTest, SaveToNamesTheFileAndTheFilesTabDeletesTickedFiles) {
    tabulink::test::writeFileBytes(documents() / "club.csv", sheetText(kClubBody, kClubRows));
    std::string script = "tap-row \"club.csv\"\n"
                         "tap \"Save\"\n"
                         "expect \"Save to\"\n";
    // Names that would leave the documents folder are refused on the spot.
    for (const char* hostile : {"../x", "/x", "a/b", "../../Library/x"}) {
        script += std::string("tap \"Input file name\"\n"
                              "clear\n"
                              "type ") +
                  ProgramRun::quoted(hostile) +
                  "\n"
                  "tap \"Done\"\n"
                  "expect \"A file name cannot hold \\\"/\\\".\"\n"
                  "wait 5\n";
    }
    // A name gets the workbook's ending unless it has it.
    const struct {
        const char* typed;
        const char* saved;
    } names[] = {{"Report", "Report.xls"}, {"list.csv", "list.csv.xls"}, {"Spare.xls", "Spare.xls"}};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (i > 0) script += "tap \"Save\"\n";
        script += std::string("tap \"Input file name\"\n"
                              "clear\n"
                              "type ") +
                  ProgramRun::quoted(names[i].typed) +
                  "\n"
                  "tap \"Done\"\n"
                  "expect " +
                  ProgramRun::quoted(std::string(names[i].saved) + " was saved successfully.") + "\nwait 5\n";
    }
    script += "back\n"
              "expect \"Report.xls\"\n"
              // Two ticked files go after the question; the others stay.
              "tap \"vt_uncheckedImage.png\" row \"list.csv.xls\"\n"
              "tap \"vt_uncheckedImage.png\" row \"Spare.xls\"\n"
              "tap \"vt_deleteContactsIcon.png\"\n"
              "alert \"Delete 2 Files\"\n"
              "expect-not \"list.csv.xls\"\n"
              "expect-not \"Spare.xls\"\n"
              "expect \"Report.xls\"\n"
              "expect \"club.csv\"\n";
    const auto ended = run("files", script);
    ASSERT_TRUE(ended.exited) << "ended by signal " << ended.signal << "\n" << ended.output;
    EXPECT_EQ(ended.status, 0) << ended.output;

    EXPECT_FALSE(fs::exists(documents() / "list.csv.xls"));
    EXPECT_FALSE(fs::exists(documents() / "Spare.xls"));
    EXPECT_TRUE(fs::exists(documents() / "club.csv"));
    // Nothing was written outside the documents folder.
    for (const fs::path& outside : {home_ / "x", home_ / "x.xls", dir_.path() / "x.xls", home_ / "Library" / "x.xls",
                                    documents() / "a", home_ / "Documents" / "a" / "b.xls"})
        EXPECT_FALSE(fs::exists(outside)) << outside;

    // The saved workbook is the sheet: the importer reads its rows back.
    std::string failure;
    const auto rows = importReport(documents() / "Report.xls", failure);
    ASSERT_EQ(rows.size(), kClubRows.size()) << failure;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].name, kClubRows[i].name);
        EXPECT_EQ(rows[i].mobile, kClubRows[i].mobile);
        EXPECT_EQ(rows[i].sendResult, VTSendResult::kUnsent);
    }
}

// The indented blocks of README.md's section on sending, in order, their
// indent taken off.
std::vector<std::string> readmeSendingBlocks() {
    const char* source = std::getenv("TABULINK_SOURCE_DIR");
    std::istringstream in(readText(fs::path(source ? source : ".") / "README.md"));
    std::vector<std::string> blocks;
    std::string line;
    bool inSection = false;
    bool inBlock = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            if (inSection) break;
            inSection = line.find("Sending a sheet's messages") != std::string::npos;
            continue;
        }
        if (!inSection) continue;
        if (line.rfind("    ", 0) == 0) {
            if (!inBlock) blocks.emplace_back();
            inBlock = true;
            blocks.back() += line.substr(4) + "\n";
        } else if (!line.empty()) {
            inBlock = false;
        }
    }
    return blocks;
}

TEST_F(SendRoadProgramTest, TheReadmesExampleSendsItsSheet) {
    // The README's sheet and script as they stand, against a service that
    // knows the README's account.
    const auto blocks = readmeSendingBlocks();
    ASSERT_EQ(blocks.size(), 2u) << "the README's section on sending holds the sheet, then the script";
    fake_ = std::make_unique<TwilioFake>(TwilioFake::kSID, "your auth token");
    ASSERT_NE(blocks[1].find(TwilioFake::kSID), std::string::npos);
    tabulink::test::writeFileBytes(documents() / "club.csv", blocks[0]);

    const auto ended = run("readme", blocks[1]);
    ASSERT_TRUE(ended.exited) << "ended by signal " << ended.signal << "\n" << ended.output;
    EXPECT_EQ(ended.status, 0) << ended.output;
    const auto messages = fake_->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Hello Ann the court is booked");
    EXPECT_EQ(messages[1].text, "Hello Bob the court is booked");
    EXPECT_TRUE(fs::is_regular_file(documents() / "club_result.xls"));
}

}  // namespace
