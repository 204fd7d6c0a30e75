// The import grammar over CSV sheets written byte for byte.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/VTGroupMessages.h"
#include "core/sheets/CsvReader.h"
#include "core/sheets/SheetReader.h"
#include "platform/foundation/Device.h"
#include "tests/core/model/ImportTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using tabulink::test::dumpBlocks;

// Sheets are written under the fixture's home()/Documents folder; each test reads them back
// through importGroupMessages and compares a text dump or the error text.
class ImportCsv : public tabulink::test::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // English is set before each test so the expected error texts in the tables match;
        // MessagesInTheUsersLanguage switches the language per case.
        pf::Device::shared().setLanguage("en");
    }
    // Resets the shared device so a language set by one test does not carry into the next.
    void TearDown() override { pf::Device::shared().reset(); }

    // Writes the raw bytes unchanged to Documents/name and returns the full path; the file name is
    // what refusal messages quote, e.g. 'empty.csv'.
    std::string write(const std::string& name, const std::string& bytes) {
        auto path = home() / "Documents" / name;
        tabulink::test::writeFileBytes(path, bytes);
        return path.string();
    }

    // result holds importGroupMessages's return, 0 on success and -1 on refusal in these tests;
    // error carries the message text shown to the user.
    struct Outcome {
        int result = 0;
        pf::Error error;
        // The list is kept after the import so its blocks and contacts can be dumped or checked.
        std::shared_ptr<VTGroupMessages> list;
    };
    // Each call builds a fresh list, so blocks from one case never reach the next; a nonempty
    // mobileHeader is matched caselessly beside Mobile, as the configured heading cases show.
    Outcome import(const std::string& path, const std::string& mobileHeader = "") {
        Outcome o;
        o.list = std::make_shared<VTGroupMessages>();
        // Set before the import, since the heading row is matched while the sheet is read.
        o.list->mobileColumnHeader = mobileHeader;
        o.result = o.list->importGroupMessages(path, o.error);
        return o;
    }
};

// Each case is a CSV file, an optional configured heading and the expected dump: the block's body
// and defines, its headings, then per recipient the id, the numbers joined by " + ", the read-back
// result and the cells; only rows with result 0 are marked selected.
TEST_F(ImportCsv, SheetsThatImport) {
    const struct {
        const char* name;
        std::string bytes;
        const char* mobileHeader;
        const char* expected;
    } cases[] = {
        {"a heading row first gives one block without a body", "FirstName,Mobile\nAnn,555 0100\n", "",
         "block \"\"\n  headings: FirstName|Mobile\n  #1 555 0100 result 0 selected: Ann|555 0100\n"},
        {"Message", "Message,Hello {Name}\nTo\nName,Mobile\nAnn,555\n", "",
         "block \"Hello {Name}\"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Ann|555\n"},
        {"ShortMessage", "ShortMessage,Hello {Name}\nTo\nName,Mobile\nAnn,555\n", "",
         "block \"Hello {Name}\"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Ann|555\n"},
        {"Short Message", "Short Message,Hello {Name}\nTo\nName,Mobile\nAnn,555\n", "",
         "block \"Hello {Name}\"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Ann|555\n"},
        {"message: in lower case", "message:,Hello {Name}\nTo\nName,Mobile\nAnn,555\n", "",
         "block \"Hello {Name}\"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Ann|555\n"},
        {"keywords are trimmed and caseless", "\t SHORT message \t,Hello\n\tto \nName,Mobile\nAnn,555\n", "",
         "block \"Hello\"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Ann|555\n"},
        {"the body is not trimmed", "Message,\"  Hi\n there \"\nTo\nName,Mobile\nAnn,555\n", "",
         "block \"  Hi\n there \"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Ann|555\n"},
        {"a message heading in any spelling becomes Message",
         "Name,  short message  ,Mobile,\tShortMESSAGE\nAnn,Hi,555,x\n", "",
         "block \"\"\n  headings: Name|Message|Mobile|Message\n  #1 555 result 0 selected: Ann|Hi|555|x\n"},
        {"defines: labels trimmed, incomplete pairs passed over",
         "Define\n,Company,Acme\n, Code\t,42\n,Empty,\n,,no label\nMessage,Hi\nTo\nName,Mobile\nAnn,555\n", "",
         "block \"Hi\" defines: Company=Acme; Code=42\n  headings: Name|Mobile\n"
         "  #1 555 result 0 selected: Ann|555\n"},
        {"a value in column A ends the defines", "Define\n,Company,Acme\nName,Mobile,Note\nAnn,555,n\n", "",
         "block \"\" defines: Company=Acme\n  headings: Name|Mobile|Note\n  #1 555 result 0 selected: Ann|555|n\n"},
        {"a value in column D ends the defines", "Define\n,Company,Acme\n,Mobile,Label,D\n,555,x,y\n", "",
         "block \"\" defines: Company=Acme\n  headings: |Mobile|Label|D\n  #1 555 result 0 selected: |555|x|y\n"},
        {"define rows of fewer than 3 columns give no defines", "Define\n,Mobile\nx,555\n", "",
         "block \"\"\n  headings: |Mobile\n  #1 555 result 0 selected: x|555\n"},
        {"a row without a number takes no id", "Name,Mobile\nAnn,\nBob,\t\nCid,557\nDan,558\n", "",
         "block \"\"\n  headings: Name|Mobile\n  #1 557 result 0 selected: Cid|557\n"
         "  #2 558 result 0 selected: Dan|558\n"},
        {"empty rows are passed over", "Name,Mobile\n\nAnn,555\n\n\nBob,556\n", "",
         "block \"\"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Ann|555\n"
         "  #2 556 result 0 selected: Bob|556\n"},
        {"short rows still have a cell per heading", "Name,Mobile,Note\nAnn,555\n", "",
         "block \"\"\n  headings: Name|Mobile|Note\n  #1 555 result 0 selected: Ann|555|\n"},
        {"several numbers in one cell",
         "Name,Mobile\nAnn,\"555 1\n 556 2 \n\n557 3\"\n", "",
         "block \"\"\n  headings: Name|Mobile\n  #1 555 1 + 556 2 + 557 3 result 0 selected: Ann|555 1\n 556 2 \n\n557 3\n"},
        {"a CR between numbers separates them",
         "Name,Mobile\r\nAnn,\"555 1\r556 2\"\r\nBob,557\r\n", "",
         "block \"\"\n  headings: Name|Mobile\n  #1 555 1 + 556 2 result 0 selected: Ann|555 1\r556 2\n"
         "  #2 557 result 0 selected: Bob|557\n"},
        {"CR LF inside a cell", "Name,Mobile\nAnn,\"555 1\r\n556 2\r\n\"\n", "",
         "block \"\"\n  headings: Name|Mobile\n  #1 555 1 + 556 2 result 0 selected: Ann|555 1\n556 2\n\n"},
        {"lone CR line ends", "Name,Mobile\rAnn,555\rBob,556", "",
         "block \"\"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Ann|555\n"
         "  #2 556 result 0 selected: Bob|556\n"},
        {"a later mobile column replaces an earlier one", "Mobile,Name,Mobile\n111,Ann,222\n333,Bob,\n", "",
         "block \"\"\n  headings: Mobile|Name|Mobile\n  #1 222 result 0 selected: 111|Ann|222\n"},
        {"the configured heading", "Name,Phone\nAnn,555\n", "phone",
         "block \"\"\n  headings: Name|Phone\n  #1 555 result 0 selected: Ann|555\n"},
        {"Mobile still counts beside the configured heading", "Name,MOBILE\nAnn,555\n", "Phone",
         "block \"\"\n  headings: Name|MOBILE\n  #1 555 result 0 selected: Ann|555\n"},
        {"results read back",
         "Name,Mobile,SendResult\nA,1,OK\nB,2,Unsent\nC,3, failed \nD,4,DUPLICATED\nE,5,\nF,6,sent\n", "",
         "block \"\"\n  headings: Name|Mobile|SendResult\n"
         "  #1 1 result 1: A|1|OK\n  #2 2 result 0 selected: B|2|Unsent\n  #3 3 result 2: C|3|failed \n"
         "  #4 4 result 3: D|4|DUPLICATED\n  #5 5 result 0 selected: E|5|\n  #6 6 result 0 selected: F|6|sent\n"},
        {"two blocks",
         "Message,One\nTo\nName,Mobile\nAnn,555\nMessage,Two {Phone}\nTo\nName,Phone,Mobile\nBob,x,556\n", "",
         "block \"One\"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Ann|555\n"
         "block \"Two {Phone}\"\n  headings: Name|Phone|Mobile\n  #2 556 result 0 selected: Bob|x|556\n"},
        {"Message: does not start a new block",
         "Message,One\nTo\nName,Mobile\nAnn,555\nMessage:,Two\nTo\nName,Mobile\nBob,556\n", "",
         "block \"One\"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Ann|555\n"
         "  #2 Two result 0 selected: Message:|Two\n  #3 Mobile result 0 selected: Name|Mobile\n"
         "  #4 556 result 0 selected: Bob|556\n"},
        {"define rows between blocks are recipient rows",
         "Message,One\nTo\nName,Mobile\nAnn,555\nDefine\n,Company,Acme\n", "",
         "block \"One\"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Ann|555\n"
         "  #2 Company result 0 selected: |Company\n"},
        {"Windows-1252 text", "Name,Mobile\nJos\xe9 \x80,555\n", "",
         "block \"\"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Jos\xc3\xa9 \xe2\x82\xac|555\n"},
        {"UTF-8 text with a byte-order mark", "\xEF\xBB\xBFName,Mobile\nZo\xc3\xab,555\n", "",
         "block \"\"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Zo\xc3\xab|555\n"},
        {"a quoted last field without a final line break", "Name,Mobile\nAnn,\"555\"", "",
         "block \"\"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Ann|555\n"},
        // A quote after some of a cell's text is a character of it.
        {"a quote inside an unquoted field", "Name,Mobile,Note\nAnn,555,a 5\" screen\nBob,556,x\n", "",
         "block \"\"\n  headings: Name|Mobile|Note\n  #1 555 result 0 selected: Ann|555|a 5\" screen\n"
         "  #2 556 result 0 selected: Bob|556|x\n"},
        {"a quote inside an unquoted body", "Message,Say \"hi\" now\nTo\nName,Mobile\nAnn,555\n", "",
         "block \"Say \"hi\" now\"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Ann|555\n"},
        {"a nickname in quotes", "Name,Mobile\nRobert \"Bob\",+15550100\n", "",
         "block \"\"\n  headings: Name|Mobile\n  #1 +15550100 result 0 selected: Robert \"Bob\"|+15550100\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same sheet.csv, replacing the last case's bytes.
        auto o = import(write("sheet.csv", c.bytes), c.mobileHeader);
        // On failure the error text is printed to show why a case was refused.
        EXPECT_EQ(o.result, 0) << o.error.localizedDescription;
        EXPECT_EQ(dumpBlocks(*o.list), c.expected);
        // The import leaves no sheet open behind it.
        char type[8];
        char buffer[8];
        // Asking for cell A1 after the import must give kSheetNotOpen, which shows the import
        // closed the sheet it opened even when it succeeded; the two 8-byte buffers only serve the
        // call.
        EXPECT_EQ(sheetGetCell(0, 0, type, buffer, sizeof buffer), kSheetNotOpen);
    }
}

// The file is a UTF-16 little-endian sheet with its byte-order mark, and the import must turn it
// into the same UTF-8 cells as an ordinary CSV.
TEST_F(ImportCsv, UtfSixteenSheet) {
    // "Name,Mobile\nZoë,555\n" in UTF-16 little-endian with its mark.
    std::string bytes = "\xFF\xFE";
    // FF FE marks little-endian, then each code unit is written low byte first: 'N' (0x004E)
    // becomes 4E 00 and ë (0x00EB) becomes EB 00.
    for (char16_t u : std::u16string(u"Name,Mobile\nZo\u00EB,555\n")) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    auto o = import(write("wide.csv", bytes));
    ASSERT_EQ(o.result, 0) << o.error.localizedDescription;
    // ë shows up as its two UTF-8 bytes C3 AB, so the text was converted from UTF-16 on import.
    EXPECT_EQ(dumpBlocks(*o.list), "block \"\"\n  headings: Name|Mobile\n  #1 555 result 0 selected: Zo\xc3\xab|555\n");
}

// Every refusal returns -1 with code -1 in the Tabulink domain, and its text names the file, the
// row (#n, counted from 1) or the cell (column letter and row, as in A2 for the second row's first
// cell).
TEST_F(ImportCsv, RefusalsNameTheFileRowOrCell) {
    std::string tooManyFields = "Name,Mobile\nAnn";
    // Ann plus 260 extra ",555" fields gives row 2 a total of 261 cells, above the 254 the message
    // names; Bob's row after it is never reached.
    for (int i = 0; i < 260; ++i) tooManyFields += ",555";
    const struct {
        const char* name;
        const char* fileName;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"no bytes", "empty.csv", "", "The file 'empty.csv' is empty"},
        {"only a line break", "blank.csv", "\n", "The file 'blank.csv' is empty"},
        {"not a workbook", "bad.xls", "this is not a workbook", "The file 'bad.xls' is not a valid Excel 97-2003 worksheet"},
        {"not a package", "bad.XLSX", "PK but not really", "The file 'bad.XLSX' is not a valid Excel 97-2003 worksheet"},
        {"no mobile heading", "s.csv", "Name,Phone\nAnn,555\n", "Not found column heading 'Mobile' in row #1"},
        {"no mobile heading after the To row", "s.csv", "Message,Hi\nTo\nName,Phone\n",
         "Not found column heading 'Mobile' in row #3"},
        {"an empty heading row", "s.csv", "\nAnn,555\n", "Not found column heading 'Mobile' in row #1"},
        {"no heading row", "s.csv", "Message,Hi\nTo\n", "Not found column heading in row #3"},
        {"To with a colon", "s.csv", "Define\nMessage,Hi\nTo:\nName,Mobile\n",
         "Invalid value in cell A3 , please enter To in it."},
        {"something else than To", "s.csv", "Message,Hi\nName,Mobile\nAnn,555\n",
         "Invalid value in cell A2 , please enter To in it."},
        {"an empty To cell", "s.csv", "Message,Hi\n,x\nName,Mobile\n", "Please enter To in cell A2"},
        {"no row left for To", "s.csv", "Message,Hi\n", "Invalid file format, 'To' not found in cell A2"},
        {"a broken record among the recipients", "s.csv", "Name,Mobile\nAnn,555\n\"Bob\"x,556\nCid,557\n",
         "The cell A3 has more text after its closing quote. Put the whole cell in quotes and write each quote inside it twice."},
        {"a quote after the closing quote of the last field", "s.csv", "Name,Mobile\nAnn,\"555\"x\nBob,556\n",
         "The cell B2 has more text after its closing quote. Put the whole cell in quotes and write each quote inside it twice."},
        {"a quote left open", "s.csv", "Name,Mobile\nAnn,555\nBob,\"556\n", "The cell B3 opens a quote that the file never closes."},
        {"a broken first record", "s.csv", "\"abc\"def\nName,Mobile\n", "The cell A1 has more text after its closing quote. Put the whole cell in quotes and write each quote inside it twice."},
        {"a broken To row", "s.csv", "Message,Hi\n\"To\"x\nName,Mobile\n", "The cell A2 has more text after its closing quote. Put the whole cell in quotes and write each quote inside it twice."},
        {"too many fields", "s.csv", tooManyFields + "\nBob,556\n", "Row #2 has more cells than Tabulink can import (254)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The .xls and .XLSX names are refused as Excel worksheets rather than read as CSV, so the
        // file's extension, in either case of letters, decides how the bytes are read.
        auto o = import(write(c.fileName, c.bytes));
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.error.code, -1);
        EXPECT_EQ(o.error.domain, "Tabulink");
        EXPECT_EQ(o.error.localizedDescription, c.expected);
        // A refused import adds no block to a fresh list;
        // AFailedImportKeepsTheBlocksItHadAndClosesTheSheet checks a list that already held
        // blocks.
        EXPECT_TRUE(o.list->groupMessages.empty());
    }
}

// Imports on two threads at once each read their own sheet whole: the
// reading position is each import's own, and the sheet readers take one
// import at a time.
// A cell is never cut short: one holding a NUL, or one longer than a record
// may be, is refused with an error that names that very cell.
TEST_F(ImportCsv, CellsThatCannotBeTakenWholeAreRefusedByName) {
    using namespace std::string_literals;
    // Each long case puts a cell of exactly kCsvRecordLimit characters in a row, so the row is
    // over the limit whatever else it holds; the refusal names the long cell, not the row.
    const std::string longText(kCsvRecordLimit, 'x');
    // The same little-endian encoding as UtfSixteenSheet; the u"..."s literal keeps its embedded
    // U+0000, which a plain u"..." literal would cut off when turned into a u16string.
    std::string wideNul = "\xFF\xFE";
    for (char16_t u : u"Name,Mobile\nAnn,555\u0000 1\n"s) {
        wideNul.push_back(static_cast<char>(u & 0xFF));
        wideNul.push_back(static_cast<char>(u >> 8));
    }
    // The "..."s literals keep each embedded \0, and the text after it is joined with + because
    // writing \0 straight before digits like 0199 would read as one longer octal escape.
    const struct {
        const char* name;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"a NUL inside a number", "Name,Mobile\nAnn,555\0"s + "0199\n", "The cell B2 holds a NUL character, which cannot be imported."},
        {"a NUL opening a cell", "Name,Mobile\n\0Ann,555\n"s, "The cell A2 holds a NUL character, which cannot be imported."},
        {"a NUL in a quoted cell", "Name,Mobile\nAnn,\"5\0"s + "5\"\n", "The cell B2 holds a NUL character, which cannot be imported."},
        {"a NUL in the body", "Message,Hi\0"s + " there\nTo\nName,Mobile\n", "The cell B1 holds a NUL character, which cannot be imported."},
        {"a NUL in a heading", "Name,Mob\0"s + "ile\nAnn,555\n", "The cell B1 holds a NUL character, which cannot be imported."},
        {"a NUL in column D of a define row", "Define\n,Co,Acme,\0"s + "\nName,Mobile\n",
         "The cell D2 holds a NUL character, which cannot be imported."},
        {"a NUL in a UTF-16 sheet", wideNul, "The cell B2 holds a NUL character, which cannot be imported."},
        {"a long last cell", "Name,Mobile,Note\nAnn,555," + longText + "\n", "The cell C2 is longer than Tabulink can import."},
        {"a long middle cell", "Name,Note,Mobile\nAnn," + longText + ",555\n", "The cell B2 is longer than Tabulink can import."},
        {"a long quoted cell", "Name,Mobile\nAnn,\"" + longText + "\"\n", "The cell B2 is longer than Tabulink can import."},
        {"a long heading", "Name," + longText + "\nAnn,555\n", "The cell B1 is longer than Tabulink can import."},
        {"a long first cell", longText + ",Mobile\n", "The cell A1 is longer than Tabulink can import."},
        {"a long body", "Message," + longText + "\nTo\nName,Mobile\n", "The cell B1 is longer than Tabulink can import."},
        {"a long cell in column D of a define row", "Define\n,Co,Acme," + longText + "\nName,Mobile\n",
         "The cell D2 is longer than Tabulink can import."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = import(write("s.csv", c.bytes));
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.error.code, -1);
        // The named cell is where the NUL or long text sits, e.g. B1 for the body and D2 for a
        // define row's fourth column, so bodies, headings and define rows are checked as well as
        // recipient rows.
        EXPECT_EQ(o.error.localizedDescription, c.expected);
        EXPECT_TRUE(o.list->groupMessages.empty());
    }
    // Just below the record limit, the cell is read whole.
    const std::string fits(kCsvRecordLimit - 40, 'y');
    auto o = import(write("s.csv", "Name,Mobile,Note\nAnn,555," + fits + "\n"));
    ASSERT_EQ(o.result, 0) << o.error.localizedDescription;
    // fieldValues[2] is the Note column of the first recipient, so the whole 'y' text arrived
    // unchanged.
    EXPECT_EQ(o.list->groupMessages[0]->contacts[0]->fieldValues[2], fits);
}

// Both sheets hold 200 recipient rows but in different column order, so each import counting
// exactly 200 contacts shows neither thread read rows or headings of the other's sheet.
TEST_F(ImportCsv, ImportsOnTwoThreadsEachReadTheirOwnSheet) {
    std::string first = "Name,Mobile\n", second = "Mobile,City\n";
    for (int i = 0; i < 200; ++i) {
        first += "Ann" + std::to_string(i) + ",555" + std::to_string(i) + "\n";
        second += "777" + std::to_string(i) + ",Oslo\n";
    }
    const std::string firstPath = write("first.csv", first);
    const std::string secondPath = write("second.csv", second);
    // Each round uses a new list and records getTotalContacts, or -1 if the import failed, giving
    // ten entries per thread.
    auto importMany = [](const std::string& path, std::vector<int>& totals) {
        for (int round = 0; round < 10; ++round) {
            auto list = std::make_shared<VTGroupMessages>();
            pf::Error error;
            totals.push_back(list->importGroupMessages(path, error) == 0 ? list->getTotalContacts() : -1);
        }
    };
    std::vector<int> firstTotals, secondTotals;
    // The second thread starts before the first loop so the two loops overlap; each totals vector
    // is written by one thread only, and join comes before they are compared.
    std::thread other([&] { importMany(secondPath, secondTotals); });
    importMany(firstPath, firstTotals);
    other.join();
    EXPECT_EQ(firstTotals, std::vector<int>(10, 200));
    EXPECT_EQ(secondTotals, std::vector<int>(10, 200));
}

TEST_F(ImportCsv, MissingFile) {
    // A path that does not exist is refused with a message naming only the file's name, not its
    // folder.
    auto o = import((home() / "Documents" / "missing.csv").string());
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.error.localizedDescription, "The file 'missing.csv' does not exist");
}

TEST_F(ImportCsv, AFailedImportKeepsTheBlocksItHadAndClosesTheSheet) {
    auto list = std::make_shared<VTGroupMessages>();
    pf::Error error;
    ASSERT_EQ(list->importGroupMessages(write("good.csv", "Name,Mobile\nAnn,555\n"), error), 0);
    const std::string before = dumpBlocks(*list);
    // bad.csv has no Mobile heading, so the import fails at row #1 and the block from good.csv
    // must remain in the same list unchanged.
    EXPECT_EQ(list->importGroupMessages(write("bad.csv", "Name,Phone\nAnn,555\nBob,556\n"), error), -1);
    EXPECT_EQ(dumpBlocks(*list), before);
    // The sheet was closed: a second list reads a new file from its start.
    auto other = std::make_shared<VTGroupMessages>();
    ASSERT_EQ(other->importGroupMessages(write("next.csv", "Name,Mobile\nCid,557\n"), error), 0);
    EXPECT_EQ(dumpBlocks(*other), "block \"\"\n  headings: Name|Mobile\n  #1 557 result 0 selected: Cid|557\n");
}

TEST_F(ImportCsv, IdsStartAgainAtOneForEachImport) {
    auto list = std::make_shared<VTGroupMessages>();
    pf::Error error;
    const std::string path = write("s.csv", "Name,Mobile\nAnn,555\nBob,556\n");
    ASSERT_EQ(list->importGroupMessages(path, error), 0);
    ASSERT_EQ(list->importGroupMessages(path, error), 0);
    // After two imports of the same two-row file into one list, Bob still has id 2 in the first
    // block.
    EXPECT_EQ(list->groupMessages.at(0)->contacts.at(1)->contactId, 2);
    // getNextContactId being 3, not 5, shows the second import counted from 1 again;
    // nextAttachmentId is still 1 since the sheet holds no attachments.
    EXPECT_EQ(list->getNextContactId(), 3);
    EXPECT_EQ(list->nextAttachmentId, 1);
}

// Records every progress call's list and fraction in call order, for comparison after the import.
class ProgressRecorder : public VTGroupMessagesDelegate {
public:
    void vtGroupMessages_importProgress(const std::shared_ptr<VTGroupMessages>& list, float fraction) override {
        // Only the raw pointer is kept, enough to check each call passes the list being imported
        // without holding another reference to it.
        lists.push_back(list.get());
        fractions.push_back(fraction);
    }
    std::vector<const VTGroupMessages*> lists;
    std::vector<float> fractions;
};

TEST_F(ImportCsv, ProgressBeforeEachBlockAndEachRecipientRow) {
    // Rows: 0 message, 1 To, 2 headings, 3 Ann, 4 message, 5 To, 6 headings, 7 Bob.
    const std::string path =
        write("s.csv", "Message,One\nTo\nName,Mobile\nAnn,555\nMessage,Two\nTo\nName,Mobile\nBob,556\n");
    auto list = std::make_shared<VTGroupMessages>();
    auto recorder = std::make_shared<ProgressRecorder>();
    // The recorder stays owned by the test, so its vectors can be read once the import returns.
    list->setDelegate(recorder);
    pf::Error error;
    ASSERT_EQ(list->importGroupMessages(path, error), 0);
    // Block 1 at row 0; rows 3 and 4 (which ends the block); block 2 at row 4; row 7.
    const std::vector<float> expected = {0.0f, 3.0f / 8, 4.0f / 8, 4.0f / 8, 7.0f / 8};
    ASSERT_EQ(recorder->fractions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // EXPECT_FLOAT_EQ allows a few units in the last place, since the fractions come from
        // float division.
        EXPECT_FLOAT_EQ(recorder->fractions[i], expected[i]);
        // Each call must hand over this very list, not another one.
        EXPECT_EQ(recorder->lists[i], list.get());
    }
}

// Each case sets the device language and expects the refusal in that language, with the file name
// and cell reference kept as written, e.g. 's.csv' and A2.
TEST_F(ImportCsv, MessagesInTheUsersLanguage) {
    const struct {
        const char* language;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"fr", "", "Le fichier 's.csv' est vide"},
        {"de", "Message,Hi\n,x\n", "Bitte geben Sie To in Zelle A2 ein"},
        // The translation puts the cell before the keyword.
        {"ja", "Message,Hi\n,x\n", "セル A2 に To を入力してください"},
        {"zh-Hans", "Message,Hi\n", "文件格式无效，在单元格 A2 中未找到 'To'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Set per case on the shared device; SetUp's English does not apply again between cases,
        // and TearDown resets the device after the last one.
        pf::Device::shared().setLanguage(c.language);
        auto o = import(write("s.csv", c.bytes));
        EXPECT_EQ(o.result, -1);
        EXPECT_EQ(o.error.localizedDescription, c.expected);
    }
}

}  // namespace
