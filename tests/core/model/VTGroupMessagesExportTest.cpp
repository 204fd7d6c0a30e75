// The delivery report and other saved lists, read back by python3-xlrd (a
// reader nobody here wrote).
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unicode/ucal.h>

#include "core/model/VTGroupMessages.h"
#include "core/model/VTLabelValue.h"
#include "platform/foundation/DateFormatter.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// exitCode stays -1 when no process could be started. Rows, columns and cells stay empty when the
// output is not JSON, so tests assert the exit code before reading cells.
struct Sheet {
    int exitCode = -1;
    int rows = 0;
    int columns = 0;
    Rows cells;
};

// Runs xlrd_rows.py under python3 from TABULINK_SOURCE_DIR, or from the working directory when
// that is unset. Both paths are in single quotes for the shell, and everything the script prints
// is collected.
Sheet readWithXlrd(const fs::path& file) {
    const char* source = std::getenv("TABULINK_SOURCE_DIR");
    std::string command = "/usr/bin/python3 '" + std::string(source ? source : ".") +
                          "/tests/core/model/xlrd_rows.py' '" + file.string() + "'";
    Sheet sheet;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return sheet;
    std::string out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    // pclose waits for the script to end; WEXITSTATUS takes its exit code from the returned wait
    // status.
    sheet.exitCode = WEXITSTATUS(::pclose(pipe));
    // The third argument turns off exceptions, so output that is not JSON gives a discarded value
    // instead of throwing.
    auto json = nlohmann::json::parse(out, nullptr, false);
    if (json.is_discarded()) return sheet;
    // Expects an object with nrows, ncols and rows, where rows is a list of rows of strings.
    sheet.rows = json["nrows"];
    sheet.columns = json["ncols"];
    sheet.cells = json["rows"].get<Rows>();
    return sheet;
}

// Cells and mobile are set separately; tests pass the same number in both so the Mobile column and
// the recipient agree.
std::shared_ptr<VTGroupRecipient> exportRecipient(std::vector<std::string> cells, std::string mobile) {
    auto r = std::make_shared<VTGroupRecipient>();
    r->fieldValues = std::move(cells);
    r->mobile = std::move(mobile);
    return r;
}

// The block of the report example: two defines, three headings, two rows,
// the first sent, the second never.
std::shared_ptr<VTGroupMessages> reportList(double sentAt) {
    auto block = std::make_shared<VTGroupMessage>();
    block->defines = {std::make_shared<VTLabelValue>("Company", "Acme"), std::make_shared<VTLabelValue>("Day", "Friday")};
    block->message = "Hi {FirstName}, see you {Day}";
    block->columnHeaders = {"FirstName", "Mobile", "Note"};
    auto sent = exportRecipient({"Ann", "0412 000 111", "VIP"}, "0412 000 111");
    // sendResult 1 is written as "OK". The second recipient keeps the default and is written as
    // "Unsent" with empty result cells.
    sent->sendResult = 1;
    sent->serviceName = "Twilio";
    sent->errorCode = "0";
    sent->errorMessage = "queued";
    // The stamp is given in seconds so localStamp can work out the expected cell from the same
    // number.
    sent->sendTimeStamp = pf::Date{sentAt};
    block->contacts = {sent, exportRecipient({"Bob", "0413 222 333", ""}, "0413 222 333")};
    return std::make_shared<VTGroupMessages>(std::vector<std::shared_ptr<VTGroupMessage>>{block});
}

// The time stamp as the device shows it, worked out apart from the code
// under test.
std::string localStamp(double seconds) {
    // Drops the fraction of a second and formats in the process's local zone. The result is 19
    // characters plus the terminator, well within 32.
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Records each save fraction in call order, to show how far the save had got after each row.
class Progress : public VTGroupMessagesDelegate {
public:
    void vtGroupMessages_saveProgress(const std::shared_ptr<VTGroupMessages>&, float fraction) override {
        fractions.push_back(fraction);
    }
    std::vector<float> fractions;
};

// Each test gets its own temporary directory with out inside it, so existence and listing checks
// see only what that test wrote.
class VTGroupMessagesExport : public testing::Test {
protected:
    tabulink::test::TempDir dir;
    fs::path out = dir.path() / "list_result.xls";
};

TEST_F(VTGroupMessagesExport, ReportAddsTheFiveResultColumnsAfterTheHeadings) {
    const double sentAt = 1717230600.0;
    auto list = reportList(sentAt);
    // Traced: after Ann's row seven rows are written, six without the Define row, out of eight in
    // all, giving 6/8; after Bob's row, 7/8.
    auto progress = std::make_shared<Progress>();
    list->setDelegate(progress);
    ASSERT_EQ(list->saveTo(out.string(), true), 0);
    Sheet sheet = readWithXlrd(out);
    ASSERT_EQ(sheet.exitCode, 0);
    // Eight rows are Define, two defines, Message, To, headings and two recipients. Eight columns
    // are the three headings plus five result columns.
    EXPECT_EQ(sheet.rows, 8);
    EXPECT_EQ(sheet.columns, 8);
    // Defines sit in columns 1 and 2 under the Define row, the result columns follow the headings,
    // and each row here is padded to eight cells.
    const Rows expected = {
        {"Define", "", "", "", "", "", "", ""},
        {"", "Company", "Acme", "", "", "", "", ""},
        {"", "Day", "Friday", "", "", "", "", ""},
        {"Message", "Hi {FirstName}, see you {Day}", "", "", "", "", "", ""},
        {"To", "", "", "", "", "", "", ""},
        {"FirstName", "Mobile", "Note", "SendResult", "ResultCode", "ResultMessage", "SendService", "SendTimeStamp"},
        {"Ann", "0412 000 111", "VIP", "OK", "0", "queued", "Twilio", localStamp(sentAt)},
        {"Bob", "0413 222 333", "", "Unsent", "", "", "", ""},
    };
    EXPECT_EQ(sheet.cells, expected);
    // Rows written, the "Define" row not counted, after each recipient row.
    EXPECT_EQ(progress->fractions, (std::vector<float>{6.0f / 8, 7.0f / 8}));
}

TEST_F(VTGroupMessagesExport, PlainSaveKeepsTheSheetLayout) {
    ASSERT_EQ(reportList(0)->saveTo(out.string()), 0);
    Sheet sheet = readWithXlrd(out);
    ASSERT_EQ(sheet.exitCode, 0);
    EXPECT_EQ(sheet.rows, 8);
    // Without the report flag no result columns are added, so the width is the three headings
    // while the eight rows keep their places.
    EXPECT_EQ(sheet.columns, 3);
    EXPECT_EQ(sheet.cells[5], (std::vector<std::string>{"FirstName", "Mobile", "Note"}));
    EXPECT_EQ(sheet.cells[6], (std::vector<std::string>{"Ann", "0412 000 111", "VIP"}));
}

TEST_F(VTGroupMessagesExport, NarrowAndShortRowsAreWrittenInFull) {
    auto block = std::make_shared<VTGroupMessage>();
    block->message = "Hello";
    block->columnHeaders = {"Mobile"};
    auto wide = std::make_shared<VTGroupMessage>();
    wide->message = "Second";
    wide->columnHeaders = {"Mobile", "Name", "City", "Zip"};
    // Fewer cells than headings: the missing ones are written empty.
    wide->contacts = {exportRecipient({"555"}, "555")};
    block->contacts = {exportRecipient({"111"}, "111")};

    auto single = std::make_shared<VTGroupMessages>(std::vector<std::shared_ptr<VTGroupMessage>>{block});
    ASSERT_EQ(single->saveTo(out.string()), 0);
    Sheet narrow = readWithXlrd(out);
    // With no defines there is no Define row, so there are four rows. The width is 2 because the
    // Message row needs two cells, and the one-cell rows are padded to it.
    EXPECT_EQ(narrow.cells, (Rows{{"Message", "Hello"}, {"To", ""}, {"Mobile", ""}, {"111", ""}}));

    auto both = std::make_shared<VTGroupMessages>(std::vector<std::shared_ptr<VTGroupMessage>>{block, wide});
    ASSERT_EQ(both->saveTo(out.string()), 0);
    Sheet sheet = readWithXlrd(out);
    // The second block's four headings set the width of the whole sheet, and its one-cell row is
    // padded to four.
    EXPECT_EQ(sheet.columns, 4);
    EXPECT_EQ(sheet.cells.back(), (std::vector<std::string>{"555", "", "", ""}));
}

// A list read back from a delivery report and sent again: rows of the new
// send show its results in the columns the sheet brought along; rows the send
// did not touch keep what they had.
TEST_F(VTGroupMessagesExport, ResendShowsTheNewResultsInTheExistingColumns) {
    auto block = std::make_shared<VTGroupMessage>();
    block->message = "Hi";
    // The headings already carry all five result names, so none are added and the width stays 6.
    block->columnHeaders = {"Mobile", "SendResult", "ResultCode", "ResultMessage", "SendService", "SendTimeStamp"};
    auto kept = exportRecipient({"111", "OK", "", "", "Nexmo", "2024-01-01 10:00:00"}, "111");
    kept->sendResult = 1;  // imported as sent; not sent again
    auto resent = exportRecipient({"222", "Failed", "21211", "bad number", "Nexmo", "2024-01-01 10:00:05"}, "222");
    resent->sendResult = 1;
    resent->serviceName = "Twilio";
    // This send set a service name and a stamp for resent; its row shows "OK" with them, and the
    // old code and reply are cleared.
    resent->sendTimeStamp = pf::Date{1717230600.0};
    auto skipped = exportRecipient({"333", "Unsent", "", "", "", ""}, "333");
    skipped->sendResult = 3;  // found a duplicate this time
    block->contacts = {kept, resent, skipped};
    auto list = std::make_shared<VTGroupMessages>(std::vector<std::shared_ptr<VTGroupMessage>>{block});

    ASSERT_EQ(list->saveTo(out.string(), true), 0);
    Sheet sheet = readWithXlrd(out);
    ASSERT_EQ(sheet.exitCode, 0);
    EXPECT_EQ(sheet.columns, 6);  // no second set of result columns
    // No defines, so Message, To and headings take rows 0 to 2 and recipients start at row 3.
    // kept's row comes back exactly as read in.
    EXPECT_EQ(sheet.cells[3], (std::vector<std::string>{"111", "OK", "", "", "Nexmo", "2024-01-01 10:00:00"}));
    EXPECT_EQ(sheet.cells[4], (std::vector<std::string>{"222", "OK", "", "", "Twilio", localStamp(1717230600.0)}));
    // sendResult 3 is written as "Duplicated", replacing the "Unsent" that was read in.
    EXPECT_EQ(sheet.cells[5], (std::vector<std::string>{"333", "Duplicated", "", "", "", ""}));
}

// One block read back from a report, one that never had results, one with
// only some of the result columns: every block gets the columns it lacks, so
// the report read back gives every row its result, and no row that was sent
// comes back unsent and selected for sending again.
TEST_F(VTGroupMessagesExport, EveryBlockGetsTheResultColumnsItLacks) {
    auto reported = std::make_shared<VTGroupMessage>();
    reported->message = "First";
    reported->columnHeaders = {"Mobile", "SendResult", "ResultCode", "ResultMessage", "SendService", "SendTimeStamp"};
    auto old = exportRecipient({"111", "OK", "", "", "Nexmo", "2024-01-01 10:00:00"}, "111");
    old->sendResult = 1;
    reported->contacts = {old};

    auto plain = std::make_shared<VTGroupMessage>();
    plain->message = "Second";
    // plain lacks all five result columns: 2 + 5 = 7 is the widest block and sets the sheet's
    // width.
    plain->columnHeaders = {"Name", "Mobile"};
    auto sent = exportRecipient({"Ann", "222"}, "222");
    sent->sendResult = 1;
    sent->serviceName = "Twilio";
    sent->sendTimeStamp = pf::Date{1717230600.0};
    auto failed = exportRecipient({"Bob", "333"}, "333");
    failed->sendResult = 2;
    failed->errorCode = "21211";
    plain->contacts = {sent, failed};

    auto partial = std::make_shared<VTGroupMessage>();
    partial->message = "Third";
    // partial has two of the five result columns. The three it lacks follow its own three
    // headings, making it 6 wide, padded to 7.
    partial->columnHeaders = {"Mobile", "SendTimeStamp", "SendResult"};
    auto duplicate = exportRecipient({"444", "", ""}, "444");
    duplicate->sendResult = 3;
    partial->contacts = {duplicate};

    auto list = std::make_shared<VTGroupMessages>(std::vector<std::shared_ptr<VTGroupMessage>>{reported, plain, partial});
    ASSERT_EQ(list->saveTo(out.string(), true), 0);
    Sheet sheet = readWithXlrd(out);
    ASSERT_EQ(sheet.exitCode, 0);
    // Row map: block one takes rows 0 to 3; block two rows 4 to 8 (Message, To, headings, Ann,
    // Bob); block three rows 9 to 12.
    EXPECT_EQ(sheet.columns, 7);
    EXPECT_EQ(sheet.cells[2],
              (std::vector<std::string>{"Mobile", "SendResult", "ResultCode", "ResultMessage", "SendService",
                                        "SendTimeStamp", ""}));
    EXPECT_EQ(sheet.cells[3], (std::vector<std::string>{"111", "OK", "", "", "Nexmo", "2024-01-01 10:00:00", ""}));
    EXPECT_EQ(sheet.cells[6],
              (std::vector<std::string>{"Name", "Mobile", "SendResult", "ResultCode", "ResultMessage", "SendService",
                                        "SendTimeStamp"}));
    EXPECT_EQ(sheet.cells[7],
              (std::vector<std::string>{"Ann", "222", "OK", "", "", "Twilio", localStamp(1717230600.0)}));
    // sendResult 2 is "Failed" and the error code lands in ResultCode. With no service or stamp
    // the rest stays empty.
    EXPECT_EQ(sheet.cells[8], (std::vector<std::string>{"Bob", "333", "Failed", "21211", "", "", ""}));
    // The third block's own columns stay where they are; the three it lacks follow.
    EXPECT_EQ(sheet.cells[11], (std::vector<std::string>{"Mobile", "SendTimeStamp", "SendResult", "ResultCode",
                                                         "ResultMessage", "SendService", ""}));
    // The duplicate's result goes into its own SendResult column at index 2, and the missing stamp
    // leaves index 1 empty.
    EXPECT_EQ(sheet.cells[12], (std::vector<std::string>{"444", "", "Duplicated", "", "", "", ""}));

    auto back = std::make_shared<VTGroupMessages>();
    pf::Error error;
    ASSERT_EQ(back->importGroupMessages(out.string(), error), 0) << error.localizedDescription;
    std::vector<int> results;
    for (const auto& block : back->groupMessages)
        for (const auto& r : block->contacts) results.push_back(r->sendResult);
    // Each row's result is read from its SendResult cell: OK gives 1, Failed gives 2 and
    // Duplicated gives 3, in row order.
    EXPECT_EQ(results, (std::vector<int>{1, 1, 2, 3}));
    EXPECT_EQ(back->getTotalSelectedContacts(), 0);
}

// Time stamps are what the device's formatter shows, also where a quarter
// hour, a day or a change of the zone's offset falls between two of them.
TEST_F(VTGroupMessagesExport, StampsAreWhatTheFormatterShows) {
    // A zone that changes its offset twice a year, for this case only.
    UErrorCode status = U_ZERO_ERROR;
    UChar saved[128];
    // Keeps the current ICU default zone, up to 128 units, to put back once the expected texts are
    // made.
    const int32_t savedLength = ucal_getDefaultTimeZone(saved, 128, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    const std::u16string oslo = u"Europe/Oslo";
    // The zone's name is passed as UTF-16 with a terminator, which c_str of the u16string
    // supplies.
    ucal_setDefaultTimeZone(reinterpret_cast<const UChar*>(oslo.c_str()), &status);
    ASSERT_TRUE(U_SUCCESS(status));

    auto block = std::make_shared<VTGroupMessage>();
    block->message = "Hi";
    block->columnHeaders = {"Mobile"};
    // Each run starts 3000 s before its moment and takes 170 steps of 37.25 s. The last stamp lies
    // 6,295.25 s after the start, so the run crosses the moment and lands on quarter-second
    // fractions.
    std::vector<double> stamps;
    // Around 2024-03-31 01:00 UTC (clocks go forward), 2024-10-27 01:00 UTC
    // (back), a new year and a quarter hour, every 37 seconds and a bit.
    for (double start : {1711846800.0 - 3000, 1729990800.0 - 3000, 1704063600.0 - 3000})
        for (int i = 0; i < 170; ++i) stamps.push_back(start + 37.25 * i);
    // A negative stamp with a fraction, before 1970.
    stamps.push_back(-1.5);  // before 1970
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        // Each row's only cell is its index, so the sheet's row order maps straight back to
        // stamps.
        auto r = exportRecipient({std::to_string(i)}, std::to_string(i));
        r->sendResult = 1;
        r->sendTimeStamp = pf::Date{stamps[i]};
        block->contacts.push_back(r);
    }
    auto list = std::make_shared<VTGroupMessages>(std::vector<std::shared_ptr<VTGroupMessage>>{block});
    // The save runs while the zone is set. Its result is asserted only after the zone is put back,
    // so a failed assertion does not leave the zone changed.
    const int saved_rc = list->saveTo(out.string(), true);

    const pf::DateFormatter format("yyyy-MM-dd HH:mm:ss");
    std::vector<std::string> expected;
    // Expected texts come from the formatter under the same zone, before the zone is restored.
    for (double t : stamps) expected.push_back(format.stringFromDate(pf::Date{t}));
    status = U_ZERO_ERROR;
    ucal_setDefaultTimeZone(saved, &status);
    (void)savedLength;

    ASSERT_EQ(saved_rc, 0);
    Sheet sheet = readWithXlrd(out);
    ASSERT_EQ(sheet.exitCode, 0);
    // Three rows come before the stamps: Message, To and headings, with no defines.
    ASSERT_EQ(sheet.cells.size(), stamps.size() + 3);
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        SCOPED_TRACE(stamps[i]);
        // Column 5 is SendTimeStamp: Mobile, then SendResult, ResultCode, ResultMessage,
        // SendService and SendTimeStamp.
        EXPECT_EQ(sheet.cells[i + 3][5], expected[i]);
    }
    // The zone did change its offset within these stamps.
    EXPECT_EQ(expected[0].substr(0, 13), "2024-03-31 01");
    // Stamp 169, 6,295.25 s after stamp 0, is still on 2024-03-31, but its hour is not 02.
    EXPECT_EQ(expected[169].substr(0, 10), "2024-03-31");
    EXPECT_NE(expected[169].substr(11, 2), "02");
}

// Concatenates piece the given number of times. Twenty thousand emoji of four UTF-8 bytes each
// make 80,000 bytes.
std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST_F(VTGroupMessagesExport, AValueLongerThanACellIsCutAndMarkedAndTheWorkbookIsWritten) {
    // A cell holds 32,767 UTF-16 units. Longer values are cut between two
    // characters and end with "[…]"; an emoji (two units) is never split.
    const std::string x40000(40000, 'x');
    // U+1F600 takes four UTF-8 bytes and two UTF-16 units.
    const std::string emoji = "\U0001F600";
    const std::string emojiText = "a" + repeated(emoji, 20000);  // 40,001 units
    // "[…]" is three units, the ellipsis being one, so 32,764 + 3 = 32,767, a full cell.
    const std::string cutX = std::string(32764, 'x') + "[\u2026]";
    // Worked: 1 + 16,381 × 2 + 3 = 32,766. With 16,382 emoji it would be 32,768, one unit over.
    const std::string cutEmoji = "a" + repeated(emoji, 16381) + "[\u2026]";  // 32,766 units: one more emoji would pass
    // Places follow the report layout. Ann's reply, code and service are at row 6, columns 5, 4
    // and 6. Bob's Note is at row 7, column 2, and the body at row 3, column 1. The Day value is
    // at row 2, column 2, the Company label at row 1, column 1, and the Note heading at row 5,
    // column 2.
    const struct {
        const char* name;
        std::function<void(VTGroupMessages&)> place;
        std::size_t row, column;
        std::string expected;
    } cases[] = {
        {"exactly a cell's length stays whole",
         [](VTGroupMessages& l) { l.groupMessages[0]->contacts[0]->errorMessage = std::string(32767, 'x'); }, 6, 5,
         std::string(32767, 'x')},
        {"one unit more is cut",
         [](VTGroupMessages& l) { l.groupMessages[0]->contacts[0]->errorMessage = std::string(32768, 'x'); }, 6, 5,
         cutX},
        {"a service's reply", [&](VTGroupMessages& l) { l.groupMessages[0]->contacts[0]->errorMessage = x40000; }, 6,
         5, cutX},
        {"an error code", [&](VTGroupMessages& l) { l.groupMessages[0]->contacts[0]->errorCode = x40000; }, 6, 4, cutX},
        {"a service name", [&](VTGroupMessages& l) { l.groupMessages[0]->contacts[0]->serviceName = x40000; }, 6, 6,
         cutX},
        {"a cell of a row", [&](VTGroupMessages& l) { l.groupMessages[0]->contacts[1]->fieldValues[2] = x40000; }, 7,
         2, cutX},
        {"the body", [&](VTGroupMessages& l) { l.groupMessages[0]->message = x40000; }, 3, 1, cutX},
        {"a define's value", [&](VTGroupMessages& l) { l.groupMessages[0]->defines[1]->value = x40000; }, 2, 2, cutX},
        {"a define's label", [&](VTGroupMessages& l) { l.groupMessages[0]->defines[0]->label = x40000; }, 1, 1, cutX},
        {"a heading", [&](VTGroupMessages& l) { l.groupMessages[0]->columnHeaders[2] = x40000; }, 5, 2, cutX},
        {"a pair of units at the cut", [&](VTGroupMessages& l) { l.groupMessages[0]->contacts[0]->errorMessage = emojiText; },
         6, 5, cutEmoji},
        {"more than a string's 16-bit count",
         [&](VTGroupMessages& l) { l.groupMessages[0]->contacts[0]->errorMessage = std::string(70000, 'x'); }, 6, 5,
         cutX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh list for each case, so a long value placed in one case never reaches the next.
        auto list = reportList(1717230600.0);
        c.place(*list);
        ASSERT_EQ(list->saveTo(out.string(), true), 0);
        Sheet sheet = readWithXlrd(out);
        ASSERT_EQ(sheet.exitCode, 0);
        // Every row is there, the long value's neighbours as they were.
        ASSERT_EQ(sheet.rows, 8);
        ASSERT_EQ(sheet.columns, 8);
        const std::string& cell = sheet.cells[c.row][c.column];
        // Counts UTF-16 units, the measure of the cell limit, not bytes.
        EXPECT_LE(tabulink::test::utf16UnitsOf(cell), 32767u);
        EXPECT_EQ(cell.size(), c.expected.size());
        // Compares the content without printing two strings tens of thousands of characters long
        // when it fails.
        EXPECT_TRUE(cell == c.expected) << "the cell reads differently (" << cell.size() << " bytes)";
        // The neighbouring cells of the report layout stay as they were.
        EXPECT_EQ(sheet.cells[0][0], "Define");
        EXPECT_EQ(sheet.cells[4][0], "To");
        EXPECT_EQ(sheet.cells[6][3], "OK");
        EXPECT_EQ(sheet.cells[7][0], "Bob");
        EXPECT_EQ(sheet.cells[7][3], "Unsent");
    }
}

TEST_F(VTGroupMessagesExport, FailuresAreReportedAndLeaveNoFile) {
    auto empty = std::make_shared<VTGroupMessages>();
    // A list with no blocks returns 0 yet writes nothing.
    EXPECT_EQ(empty->saveTo(out.string(), true), 0);
    EXPECT_FALSE(fs::exists(out)) << "nothing to write makes no file";

    // A missing parent directory gives a negative result, and the save does not create that
    // directory.
    EXPECT_LT(reportList(0)->saveTo((dir.path() / "gone" / "x.xls").string(), true), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));

    auto tooWide = reportList(0);
    // Past the 256 columns an .xls sheet holds.
    tooWide->groupMessages[0]->columnHeaders.assign(255, "H");  // 260 with the result columns
    EXPECT_LT(tooWide->saveTo(out.string(), true), 0);
    EXPECT_FALSE(fs::exists(out));
    std::vector<std::string> names;
    // Lists what the two failed saves left in the test's directory.
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    EXPECT_TRUE(names.empty()) << "temporary files left behind";
}

}  // namespace

namespace {

// What the importer reads back must be what was saved.
TEST_F(VTGroupMessagesExport, ReportReadsBackThroughTheImporter) {
    auto list = reportList(1717230600.0);
    auto second = std::make_shared<VTGroupMessage>();
    second->message = "Second block for {Name}";
    second->columnHeaders = {"Name", "Mobile"};
    // The Mobile cell holds two lines; mobile and mobiles are set to the two numbers in it.
    auto multi = exportRecipient({"Cy", "111\n222"}, "111");
    multi->mobiles = {"222"};
    second->contacts = {multi};
    list->groupMessages.push_back(second);
    // Bob's row now carries "Failed", so the import has to read 2.
    list->groupMessages[0]->contacts[1]->sendResult = 2;  // failed this time
    ASSERT_EQ(list->saveTo(out.string(), true), 0);

    auto back = std::make_shared<VTGroupMessages>();
    pf::Error error;
    ASSERT_EQ(back->importGroupMessages(out.string(), error), 0) << error.localizedDescription;
    ASSERT_EQ(back->groupMessages.size(), 2u);

    const auto& a = *back->groupMessages[0];
    ASSERT_EQ(a.defines.size(), 2u);
    EXPECT_EQ(a.defines[0]->label, "Company");
    EXPECT_EQ(a.defines[1]->value, "Friday");
    EXPECT_EQ(a.message, "Hi {FirstName}, see you {Day}");
    // Read back, the five result columns are ordinary headings of the block.
    EXPECT_EQ(a.columnHeaders, (std::vector<std::string>{"FirstName", "Mobile", "Note", "SendResult", "ResultCode",
                                                         "ResultMessage", "SendService", "SendTimeStamp"}));
    ASSERT_EQ(a.contacts.size(), 2u);
    EXPECT_EQ(a.contacts[0]->mobile, "0412 000 111");
    EXPECT_EQ(a.contacts[0]->sendResult, 1);
    EXPECT_FALSE(a.contacts[0]->selected);  // already sent
    EXPECT_EQ(a.contacts[1]->sendResult, 2);
    // Index 6 among the eight headings is SendService.
    EXPECT_EQ(a.contacts[0]->fieldValueAtIndex(6), "Twilio");

    const auto& b = *back->groupMessages[1];
    EXPECT_TRUE(b.defines.empty());
    EXPECT_EQ(b.message, "Second block for {Name}");
    ASSERT_EQ(b.contacts.size(), 1u);
    // The two-line Mobile cell comes back split: the first line as mobile and the rest in mobiles.
    EXPECT_EQ(b.contacts[0]->mobile, "111");
    EXPECT_EQ(b.contacts[0]->mobiles, (std::vector<std::string>{"222"}));
    // The second block's row was written as "Unsent", which reads back as 0 and leaves the row
    // selected.
    EXPECT_EQ(b.contacts[0]->sendResult, 0);
    EXPECT_TRUE(b.contacts[0]->selected);
}

}  // namespace
