// The built program on the phone's own road ("Local": one body, the composer
// in windows of recipients), stopped with a composer on screen (killed, or
// the program quit) or killed in the pause after one, then resumed or
// discarded from the Files tab: every row's result in the delivery report
// matches the outbox, and the report sent again adds to the outbox only the
// rows that never went. And a send left for later, then a new send: the
// question comes first, nothing goes twice.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/VTSendResult.h"
#include "platform/messageui/Outbox.h"
#include "tests/compose/SendTestSupport.h"
#include "tests/support/PipedProgram.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"
#include "tests/support/sms/SmsProgramTest.h"

namespace fs = std::filesystem;
using tabulink::test::PipedProgram;
using tabulink::test::ProgramRun;
using tabulink::test::importReport;

namespace {

using Recipients = std::vector<std::string>;

// Five rows, two to a composer: three windows.
const std::vector<std::string> kNumbers = {"555-0101", "555-0102", "555-0103", "555-0104", "555-0105"};
const std::vector<Recipients> kWindows = {{"555-0101", "555-0102"}, {"555-0103", "555-0104"}, {"555-0105"}};
constexpr const char* kBody = "Meeting moved to 6 pm tonight.";

std::string sheetOf(const std::vector<std::string>& numbers) {
    std::string text = std::string("Message,") + kBody + "\nTo\nName,Mobile\n";
    for (std::size_t i = 0; i < numbers.size(); ++i) text += "Person " + std::to_string(i + 1) + "," + numbers[i] + "\n";
    return text;
}

std::string toLine(const Recipients& window) {
    std::string line = "To: ";
    for (std::size_t i = 0; i < window.size(); ++i) line += (i ? ", " : "") + window[i];
    return line;
}

// Lines that wait for the composer of `window` and send it.
std::string sendWindowLines(const Recipients& window) {
    return "wait-for \"New Message\" 120\n"
           "expect " + ProgramRun::quoted(toLine(window)) + "\n"
           "send\n";
}

// Lines that open `sheet` and send its ticked rows through the phone, up to
// the first composer on screen.
std::string startLocalSendLines(const std::string& sheet) {
    return "tap-row " + ProgramRun::quoted(sheet) + "\n"
           "tap \"vt_sendIcon.png\"\n"
           "tap-row \"Local\"\n"
           "alert \"OK\"\n"  // the advice to reboot when the phone is slow
           "expect \"Group iMessage\"\n"
           "alert \"OK\"\n";
}

class PhoneRoadProgramTest : public tabulink::test::SmsProgramTest {
protected:
    void SetUp() override {
        SmsProgramTest::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(documents());
        tabulink::test::writeFileBytes(documents() / "meeting.csv", sheetOf(kNumbers));
        const auto set = run("settings",
                             "tab Settings\n"
                             "tap-row \"Recipients per message\"\n"
                             "clear\n"
                             "type \"2\"\n"
                             "tap \"Save\"\n"
                             "expect \"Recipients per message | 2\"\n");
        ASSERT_EQ(set.status, 0) << set.output;
    }

    // The windows in the outbox, oldest first.
    std::vector<Recipients> outbox() const {
        std::vector<Recipients> out;
        for (const auto& m : pf::messageui::Outbox::textMessagesSince(home_ / "Library" / "Outbox", pf::Date{0}))
            out.push_back(m.recipients);
        return out;
    }
    // How often each number got a message.
    std::map<std::string, int> received() const {
        std::map<std::string, int> counts;
        for (const auto& window : outbox())
            for (const auto& number : window) ++counts[number];
        return counts;
    }
    std::unique_ptr<PipedProgram> piped(const std::string& name) {
        return std::make_unique<PipedProgram>(dir_.path(), home_, variables(), name);
    }
};

// How the program ends with composer k on screen.
enum class PhoneStop { KilledWhileShown, QuitWhileShown, KilledInThePauseAfter };
enum class PhoneThen { Resume, Discard };

struct PhoneCase {
    const char* name;
    int composer;  // 1-based
    PhoneStop stop;
    PhoneThen then;
    // First the documents folder cannot take the report: Discard fails and
    // the send is kept ("Keep It"); the next start asks again.
    bool reportFailsFirst = false;
};

class PhoneRoadInterruptedTest : public PhoneRoadProgramTest, public testing::WithParamInterface<PhoneCase> {};

TEST_P(PhoneRoadInterruptedTest, EveryRowsResultMatchesTheOutboxAndTheReportSentAgainAddsOnlyRowsThatNeverWent) {
    const PhoneCase c = GetParam();
    const std::size_t k = static_cast<std::size_t>(c.composer);
    {
        auto program = piped("stopped");
        std::string lines = "device texts on\n" + startLocalSendLines("meeting.csv");
        for (std::size_t i = 0; i + 1 < k; ++i) lines += sendWindowLines(kWindows[i]);
        lines += "wait-for \"New Message\" 120\n"
                 "expect " + ProgramRun::quoted(toLine(kWindows[k - 1])) + "\n";
        if (c.stop == PhoneStop::KilledInThePauseAfter) lines += "send\nexpect-not \"New Message\"\n";
        ASSERT_TRUE(program->sendAndWait(lines)) << program->output();
        if (c.stop == PhoneStop::QuitWhileShown) {
            program->endScript();
            const auto ended = program->wait();
            ASSERT_TRUE(ended.exited) << ended.output;
            EXPECT_EQ(ended.status, 0) << ended.output;
        } else {
            program->kill();
            const auto ended = program->wait();
            ASSERT_EQ(ended.signal, SIGKILL) << ended.output;
        }
    }
    const std::size_t sentBefore = c.stop == PhoneStop::KilledInThePauseAfter ? k : k - 1;
    ASSERT_EQ(outbox(), std::vector<Recipients>(kWindows.begin(), kWindows.begin() + static_cast<long>(sentBefore)));

    // The next start offers the rest: the composer that was on screen never
    // reached the outbox, so its rows are left to send.
    int rowsDone = 0;
    for (std::size_t i = 0; i < sentBefore; ++i) rowsDone += static_cast<int>(kWindows[i].size());
    const bool nothingLeft = sentBefore == kWindows.size();
    const bool reported = sentBefore > 0;  // a run through the composer alone writes no report
    const std::string question = "Sending meeting.csv stopped after " + std::to_string(rowsDone) +
                                 " of 5 messages. Resume it, or discard the rest?";
    if (c.reportFailsFirst) {
        ASSERT_TRUE(reported && !nothingLeft) << "only a send with a report left to write can fail to write it";
        auto program = piped("report-failed");
        ASSERT_TRUE(program->sendAndWait("device texts on\n"
                                         "wait-for \"[Resume]\" 120\n"
                                         "expect " + ProgramRun::quoted(question) + "\n"))
            << program->output();
        const fs::path away = home_ / "Documents.away";
        fs::rename(documents(), away);
        ASSERT_TRUE(program->sendAndWait("alert \"Discard\"\n"
                                         "expect \"The delivery report meeting_result.xls could not be written\"\n"
                                         "alert \"Keep It\"\n"
                                         "expect-not \"New Message\"\n"))
            << program->output();
        fs::rename(away, documents());
        program->endScript();
        const auto ended = program->wait();
        ASSERT_TRUE(ended.exited) << ended.output;
        ASSERT_EQ(ended.status, 0) << ended.output;
        EXPECT_EQ(outbox().size(), sentBefore);
        EXPECT_FALSE(fs::exists(documents() / "meeting_result.xls"));
    }
    std::string script = "device texts on\n";
    if (nothingLeft) {
        script += "wait-for \"[Finish]\" 120\n"
                  "expect \"Sending meeting.csv stopped after its last message (5 of 5): nothing is left to send.\"\n"
                  "alert \"Finish\"\n";
    } else {
        // Kept after a report that failed, it is still the send it was:
        // Resume offers the composer that was on screen.
        script += "wait-for \"[Resume]\" 120\n"
                  "expect " + ProgramRun::quoted(question) + "\n";
        if (c.then == PhoneThen::Resume) {
            script += "alert \"Resume\"\n";
            for (std::size_t i = sentBefore; i < kWindows.size(); ++i) script += sendWindowLines(kWindows[i]);
        } else {
            script += "alert \"Discard\"\n";
        }
    }
    if (reported) script += "wait-for \"has been generated.\" 120\nalert \"OK\"\n";
    else if (c.then == PhoneThen::Discard) script += "expect \"The unsent messages were discarded.\"\n";
    script += "wait 5\n"
              "expect-not \"Unsent messages\"\n"
              "expect-not \"Unfinished send\"\n"
              "expect-not \"New Message\"\n";
    const auto after = run("after", script);
    ASSERT_TRUE(after.exited) << after.output;
    ASSERT_EQ(after.status, 0) << after.output;

    const std::vector<Recipients> outboxAfter = outbox();
    std::set<std::string> reached;
    for (const auto& window : outboxAfter) reached.insert(window.begin(), window.end());
    // Each run of the program has a virtual clock of its own, which the
    // outbox's names follow: the windows of two runs may sort either way.
    auto sorted = [](std::vector<Recipients> windows) {
        std::sort(windows.begin(), windows.end());
        return windows;
    };
    if (c.then == PhoneThen::Resume || nothingLeft) EXPECT_EQ(sorted(outboxAfter), sorted(kWindows));
    else EXPECT_EQ(outboxAfter.size(), sentBefore);

    const fs::path report = documents() / "meeting_result.xls";
    ASSERT_EQ(fs::exists(report), reported);
    if (!reported) {
        for (const auto& [number, count] : received()) EXPECT_EQ(count, 1) << number;
        return;
    }
    // Each row's result is what the outbox says of its number; a row that
    // went is no longer ticked, one that did not is.
    std::string failure;
    const auto rows = importReport(report, failure);
    ASSERT_EQ(rows.size(), kNumbers.size()) << failure;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mobile);
        EXPECT_EQ(row.sendResult, reached.count(row.mobile) ? VTSendResult::kSent : VTSendResult::kUnsent);
        EXPECT_EQ(row.ticked, !reached.count(row.mobile));
    }
    const auto sheet = tabulink::test::readWithXlrd(report);
    if (sheet.exitCode == 2) GTEST_SKIP() << "python3-xlrd is not installed (scripts/install-deps)";
    ASSERT_EQ(sheet.exitCode, 0);
    ASSERT_EQ(sheet.cells.size(), 3 + kNumbers.size());
    EXPECT_EQ(sheet.cells[2][2], "SendResult");
    for (std::size_t i = 0; i < kNumbers.size(); ++i)
        EXPECT_EQ(sheet.cells[3 + i][2], reached.count(kNumbers[i]) ? "OK" : "Unsent") << kNumbers[i];

    // The report sent again: only the rows that never went, once each.
    if (reached.size() < kNumbers.size()) {
        std::vector<std::string> left;
        for (const auto& number : kNumbers)
            if (!reached.count(number)) left.push_back(number);
        std::string again = "device texts on\n" + startLocalSendLines("meeting_result.xls");
        for (std::size_t i = 0; i < left.size(); i += 2)
            again += sendWindowLines(Recipients(left.begin() + static_cast<long>(i),
                                            left.begin() + static_cast<long>(std::min(i + 2, left.size()))));
        // A run through the composer alone ends without a report.
        again += "wait-for \"Group SMS / 0/5\" 120\n"
                 "expect-not \"has been generated.\"\n";
        const auto sent = run("again", again);
        ASSERT_TRUE(sent.exited) << sent.output;
        ASSERT_EQ(sent.status, 0) << sent.output;
    }
    const auto counts = received();
    EXPECT_EQ(counts.size(), kNumbers.size());
    for (const auto& [number, count] : counts) EXPECT_EQ(count, 1) << number;
}

INSTANTIATE_TEST_SUITE_P(
    Stops, PhoneRoadInterruptedTest,
    testing::Values(PhoneCase{"KilledWhileComposer2IsShownThenResumed", 2, PhoneStop::KilledWhileShown, PhoneThen::Resume},
                    PhoneCase{"KilledWhileComposer2IsShownThenDiscarded", 2, PhoneStop::KilledWhileShown, PhoneThen::Discard},
                    PhoneCase{"KilledWhileComposer1IsShownThenResumed", 1, PhoneStop::KilledWhileShown, PhoneThen::Resume},
                    PhoneCase{"QuitWhileComposer1IsShownThenResumed", 1, PhoneStop::QuitWhileShown, PhoneThen::Resume},
                    PhoneCase{"QuitWhileComposer3IsShownThenDiscarded", 3, PhoneStop::QuitWhileShown, PhoneThen::Discard},
                    PhoneCase{"KilledAfterComposer1ThenResumed", 1, PhoneStop::KilledInThePauseAfter, PhoneThen::Resume},
                    PhoneCase{"KilledAfterComposer2ThenDiscarded", 2, PhoneStop::KilledInThePauseAfter, PhoneThen::Discard},
                    PhoneCase{"KilledAfterTheLastComposerThenFinished", 3, PhoneStop::KilledInThePauseAfter,
                              PhoneThen::Resume},
                    PhoneCase{"KilledWhileComposer2IsShownThenAReportFailsThenResumed", 2, PhoneStop::KilledWhileShown,
                              PhoneThen::Resume, true},
                    PhoneCase{"QuitWhileComposer3IsShownThenAReportFailsThenResumed", 3, PhoneStop::QuitWhileShown,
                              PhoneThen::Resume, true},
                    PhoneCase{"KilledAfterComposer1ThenAReportFailsThenDiscarded", 1, PhoneStop::KilledInThePauseAfter,
                              PhoneThen::Discard, true}),
    [](const testing::TestParamInfo<PhoneCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// What the user answers a new send that finds the earlier one left for
// later.
struct LaterCase {
    const char* name;
    const char* answer;
};

class LaterThenANewSendTest : public PhoneRoadProgramTest, public testing::WithParamInterface<LaterCase> {};

TEST_P(LaterThenANewSendTest, TheQuestionComesFirstAndNothingGoesTwice) {
    const LaterCase c = GetParam();
    const std::vector<std::string> others = {"555-0201", "555-0202"};
    tabulink::test::writeFileBytes(documents() / "other.csv", sheetOf(others));
    {
        // Killed while the second composer is on screen.
        auto program = piped("stopped");
        ASSERT_TRUE(program->sendAndWait("device texts on\n" + startLocalSendLines("meeting.csv") +
                                         sendWindowLines(kWindows[0]) +
                                         "wait-for \"New Message\" 120\n"
                                         "expect " + ProgramRun::quoted(toLine(kWindows[1])) + "\n"))
            << program->output();
        program->kill();
        ASSERT_EQ(program->wait().signal, SIGKILL);
    }
    const std::string answer = c.answer;
    std::string script = "device texts on\n"
                         "wait-for \"[Resume]\" 120\n"
                         "alert \"Later\"\n" +
                         startLocalSendLines(answer == "Resume" ? "meeting.csv" : "other.csv") +
                         // Asked before anything of the new send goes.
                         "expect \"Alert: Unfinished send\"\n"
                         "expect \"Sending meeting.csv stopped after 2 of 5 messages.\"\n"
                         "expect \"[Keep It] [Discard] [Resume]\"\n"
                         "expect-not \"New Message\"\n"
                         "alert " + ProgramRun::quoted(answer) + "\n";
    if (answer == "Resume") {
        // The earlier send goes on in the new one's place.
        script += sendWindowLines(kWindows[1]) + sendWindowLines(kWindows[2]) +
                  "wait-for \"has been generated.\" 120\n"
                  "alert \"OK\"\n";
    } else if (answer == "Discard") {
        // Its report first, then the new send; then the report sent again.
        script += "expect \"The delivery report meeting_result.xls has been generated.\"\n"
                  "alert \"OK\"\n" +
                  sendWindowLines(others) +
                  "wait-for \"Group SMS / 0/2\" 120\n"
                  "back\n" +
                  startLocalSendLines("meeting_result.xls") + sendWindowLines(kWindows[1]) +
                  sendWindowLines(kWindows[2]) + "wait-for \"Group SMS / 0/5\" 120\n";
    } else {
        // Kept: the new send does not start, and the Files tab asks again.
        script += "wait 5\n"
                  "expect-not \"New Message\"\n"
                  "back\n"
                  "wait-for \"[Resume]\" 120\n"
                  "alert \"Later\"\n";
    }
    const auto ended = run("again", script);
    ASSERT_TRUE(ended.exited) << ended.output;
    ASSERT_EQ(ended.status, 0) << ended.output;

    const auto counts = received();
    for (const auto& [number, count] : counts) EXPECT_EQ(count, 1) << number;
    if (answer == "Keep It") {
        EXPECT_EQ(outbox(), std::vector<Recipients>{kWindows[0]});
        EXPECT_FALSE(fs::exists(documents() / "meeting_result.xls"));
        return;
    }
    EXPECT_EQ(counts.size(), kNumbers.size() + (answer == "Discard" ? others.size() : 0));
    std::string failure;
    const auto rows = importReport(documents() / "meeting_result.xls", failure);
    ASSERT_EQ(rows.size(), kNumbers.size()) << failure;
    // The earlier send's report: what it sent by the time it was resumed to
    // its end, or discarded.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].sendResult, answer == "Resume" || i < 2 ? VTSendResult::kSent : VTSendResult::kUnsent)
            << rows[i].mobile;
}

INSTANTIATE_TEST_SUITE_P(Answers, LaterThenANewSendTest,
                         testing::Values(LaterCase{"Resume", "Resume"}, LaterCase{"Discard", "Discard"},
                                         LaterCase{"KeepIt", "Keep It"}),
                         [](const testing::TestParamInfo<LaterCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The sheet of a send through an account, and what becomes of it between a
// kill and the next start.
const std::vector<std::string> kConfirmedNumbers = {"+15551000001", "+15551000002", "+15551000003", "+15551000004"};
constexpr const char* kAccountNumber = "+15550009999";

struct SheetChange {
    const char* name;
    std::function<void(const fs::path& sheet)> change;
    const char* says;     // what the question says of it
    bool resumable;       // Resume is offered
};

std::string confirmedSheet(const std::vector<std::string>& numbers) {
    std::string text = "Message,Hello {Name}\nTo\nName,Mobile\n";
    for (std::size_t i = 0; i < numbers.size(); ++i) text += "P" + std::to_string(i + 1) + "," + numbers[i] + "\n";
    return text;
}

const SheetChange kSheetChanges[] = {
    {"Reordered",
     [](const fs::path& sheet) {
         tabulink::test::writeFileBytes(sheet, confirmedSheet({kConfirmedNumbers[3], kConfirmedNumbers[2], kConfirmedNumbers[1],
                                                          kConfirmedNumbers[0]}));
     },
     "club.csv changed since this send began.", true},
    {"NumberChanged",
     [](const fs::path& sheet) {
         tabulink::test::writeFileBytes(sheet, confirmedSheet({kConfirmedNumbers[0], kConfirmedNumbers[1], "+15551000099",
                                                          kConfirmedNumbers[3]}));
     },
     "club.csv changed since this send began.", true},
    {"Emptied", [](const fs::path& sheet) { tabulink::test::writeFileBytes(sheet, ""); },
     "club.csv changed since this send began.", true},
    {"SwappedForALink",
     [](const fs::path& sheet) {
         const fs::path other = sheet.parent_path() / "elsewhere.csv";
         tabulink::test::writeFileBytes(other, confirmedSheet({"+15551000099", "+15551000098"}));
         fs::remove(sheet);
         fs::create_symlink(other.filename(), sheet);
     },
     "club.csv was replaced by a link since this send began.", true},
    {"AFolderInItsPlace",
     [](const fs::path& sheet) {
         fs::remove(sheet);
         fs::create_directory(sheet);
     },
     "cannot be resumed: a folder is in the place of club.csv.", false},
    {"Untouched", [](const fs::path&) {}, "Sending club.csv stopped after 2 of 4 messages. Resume it, or discard the "
                                          "rest?", true},
    // Judged by its bytes, not its size and time.
    {"Touched",
     [](const fs::path& sheet) { fs::last_write_time(sheet, fs::file_time_type::clock::now() + std::chrono::hours(1)); },
     "Sending club.csv stopped after 2 of 4 messages. Resume it, or discard the rest?", true},
    {"CopiedOverWithTheSameBytes",
     [](const fs::path& sheet) {
         const fs::path copy = sheet.parent_path() / "copy.csv";
         tabulink::test::writeFileBytes(copy, confirmedSheet(kConfirmedNumbers));
         fs::rename(copy, sheet);
     },
     "Sending club.csv stopped after 2 of 4 messages. Resume it, or discard the rest?", true},
    {"NumberChangedWithItsSizeAndTimePutBack",
     [](const fs::path& sheet) {
         const fs::file_time_type was = fs::last_write_time(sheet);
         tabulink::test::writeFileBytes(sheet, confirmedSheet({kConfirmedNumbers[0], kConfirmedNumbers[1], "+15551000093",
                                                          kConfirmedNumbers[3]}));
         fs::last_write_time(sheet, was);
     },
     "club.csv changed since this send began.", true},
};

class SheetChangedProgramTest : public PhoneRoadProgramTest, public testing::WithParamInterface<SheetChange> {};

TEST_P(SheetChangedProgramTest, TheQuestionNamesTheChangeAndOnlyTheConfirmedNumbersAreSent) {
    const SheetChange& c = GetParam();
    const fs::path sheet = documents() / "club.csv";
    tabulink::test::writeFileBytes(sheet, confirmedSheet(kConfirmedNumbers));
    const auto killed = run("killed",
                            "tab Settings\n" + tabulink::test::addAccountLines(*fake_, kAccountNumber) +
                                "tab Files\n"
                                "tap-row \"club.csv\"\n"
                                "tap \"vt_sendIcon.png\"\n"
                                "expect \"How to Send\"\n"
                                "tap-row " + ProgramRun::quoted(kAccountNumber) + "\n"
                                "alert \"Yes\"\n"
                                "wait-for \"has been generated.\" 600\n",
                            [&](pid_t pid) {
                                fake_->killAtMessage(pid, 2, tabulink::test::SmsServiceFake::KillWhen::BeforeAnswer);
                            });
    ASSERT_EQ(killed.signal, SIGKILL) << killed.output;
    ASSERT_EQ(fake_->messages().size(), 2u);
    c.change(sheet);

    std::string script = "wait-for \"Unsent messages\" 120\n"
                         "expect " + ProgramRun::quoted(c.says) + "\n";
    if (c.resumable) {
        if (std::string(c.says).find("since this send began") != std::string::npos)
            script += "expect \"Resume sends the rest of its list as it was when the send began; Discard ends it and "
                      "writes the report of what it sent.\"\n";
        else
            script += "expect-not \"since this send began\"\n";
        script += "expect \"[Later] [Discard] [Resume]\"\n"
                  "alert \"Resume\"\n"
                  "alert \"Yes\"\n";
    } else {
        script += "expect \"[Later] [Discard]\"\n"
                  "expect-not \"[Resume]\"\n"
                  "alert \"Discard\"\n";
    }
    script += "wait-for \"has been generated.\" 600\n"
              "expect \"club_result.xls\"\n"
              "alert \"OK\"\n";
    const auto after = run("after", script);
    ASSERT_TRUE(after.exited) << after.output;
    ASSERT_EQ(after.status, 0) << after.output;

    // Only the numbers confirmed when the send began, each once (the one in
    // flight at the kill is never sent again); none the sheet holds now.
    std::set<std::string> reached;
    for (const auto& m : fake_->messages()) {
        EXPECT_TRUE(std::find(kConfirmedNumbers.begin(), kConfirmedNumbers.end(), m.to) != kConfirmedNumbers.end()) << m.to;
        EXPECT_TRUE(reached.insert(m.to).second) << m.to << " twice";
    }
    EXPECT_EQ(reached.size(), c.resumable ? kConfirmedNumbers.size() : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SheetChangedProgramTest, testing::ValuesIn(kSheetChanges),
    [](const testing::TestParamInfo<SheetChange>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST_F(PhoneRoadProgramTest, ASheetWithA251ByteNameGetsItsReportUnderAShortenedName) {
    // 247 bytes before ".csv": "<name>_result.xls" would take 258.
    std::string stem;
    for (int i = 0; i < 123; ++i) stem += "\u00e9";
    stem += "x";
    const std::string sheet = stem + ".csv";
    ASSERT_EQ(sheet.size(), 251u);
    tabulink::test::writeFileBytes(documents() / sheet, confirmedSheet(kConfirmedNumbers));
    const auto sent = run("long",
                          "tab Settings\n" + tabulink::test::addAccountLines(*fake_, kAccountNumber) +
                              "tab Files\n"
                              "tap-row " + ProgramRun::quoted(sheet) + "\n"
                              "tap \"vt_sendIcon.png\"\n"
                              "tap-row " + ProgramRun::quoted(kAccountNumber) + "\n"
                              "alert \"Yes\"\n"
                              "wait-for \"has been generated.\" 600\n"
                              "expect-not \"could not be written\"\n"
                              "alert \"OK\"\n"
                              "wait 5\n"
                              "expect-not \"Unsent messages\"\n"
                              "expect-not \"Unfinished send\"\n");
    ASSERT_TRUE(sent.exited) << sent.output;
    ASSERT_EQ(sent.status, 0) << sent.output;
    EXPECT_EQ(fake_->messages().size(), kConfirmedNumbers.size());
    // The sheet's part cut at a character's start, "_result" kept.
    std::string shortened;
    for (int i = 0; i < 122; ++i) shortened += "\u00e9";
    const fs::path report = documents() / (shortened + "_result.xls");
    ASSERT_TRUE(fs::is_regular_file(report));
    std::string failure;
    const auto rows = importReport(report, failure);
    ASSERT_EQ(rows.size(), kConfirmedNumbers.size()) << failure;
    for (const auto& row : rows) EXPECT_EQ(row.sendResult, VTSendResult::kSent) << row.mobile;
}

}  // namespace
