// The import over sheets that spreadsheet programs wrote: .xls, .xlsx and CSV.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/model/VTGroupMessages.h"
#include "core/sheets/XlsWriter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"
#include "tests/core/model/ImportTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using tabulink::test::dumpBlocks;
namespace fs = std::filesystem;
using tabulink::test::fixturePath;

// Sets the device language to English so the localized error texts compared below read as written.
// TearDown resets the shared Device so the setting does not carry over into other tests.
class ImportWorkbook : public tabulink::test::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        pf::Device::shared().setLanguage("en");
    }
    void TearDown() override { pf::Device::shared().reset(); }
};

// The sheet of tests/fixtures/import/make.sh: defines, a message with its To
// row, numbers (12.6 among them) as number cells, an empty row, a row
// without a mobile number, results, and a second block whose mobile column
// is headed "Phone".
const char* const kBlockOne =
    "block \"Hi {FirstName}, {Company} owes {Amount}\" defines: Company=Caf\xc3\xa9 Zo\xc3\xab; Code=42\n"
    "  headings: FirstName|Mobile|Amount|SendResult\n"
    "  #1 +61 412 345 678 result 1: Jos\xc3\xa9|+61 412 345 678|12.6|OK\n"
    "  #2 0412 000 111 + 0413 222 333 result 0 selected: Anna|0412 000 111\n0413 222 333|7|Unsent\n"
    "  #3 5551234 result 2: Zo\xc3\xab|5551234|1234567.25|Failed\n";

// One writer's case: the fixture path relative to the fixtures folder, and the expected dump of
// the second block. The first block, kBlockOne, is the same for every writer.
struct Workbook {
    const char* fixture;
    const char* blockTwo;  // an .xlsx sheet has the same columns in every row
};

// Each TEST_P of this suite runs once for every Workbook listed in the Writers instantiation.
class ImportWorkbookFixtures : public ImportWorkbook, public testing::WithParamInterface<Workbook> {};

// kBlockOne shows how the SendResult text becomes sendResult: "OK" gives 1, "Unsent" gives 0 and
// "Failed" gives 2. Only the result-0 row is marked selected. Contact #2's mobile cell holds two
// numbers on separate lines, which come out as the main mobile plus one extra after " + ".
TEST_P(ImportWorkbookFixtures, ImportsBothBlocksWithTheConfiguredHeading) {
    auto list = std::make_shared<VTGroupMessages>();
    // With "Phone" configured, the second block's mobile column is accepted, and the first block,
    // headed "Mobile", still imports as kBlockOne shows.
    list->mobileColumnHeader = "Phone";
    pf::Error error;
    ASSERT_EQ(list->importGroupMessages(fixturePath(GetParam().fixture).string(), error), 0)
        << error.localizedDescription;
    // The dump is compared whole, so block order counts too. Contact ids run on across blocks: the
    // second block's only contact is #4.
    EXPECT_EQ(dumpBlocks(*list), std::string(kBlockOne) + GetParam().blockTwo);
}

TEST_P(ImportWorkbookFixtures, WithoutTheConfiguredHeadingTheSecondBlockIsRefused) {
    auto list = std::make_shared<VTGroupMessages>();
    pf::Error error;
    // With no heading configured the import looks for "Mobile", finds the second block's heading
    // row at row 14 without it, and fails. The list is then left empty, so the first block read
    // before is not kept either.
    EXPECT_EQ(list->importGroupMessages(fixturePath(GetParam().fixture).string(), error), -1);
    EXPECT_EQ(error.localizedDescription, "Not found column heading 'Mobile' in row #14");
    EXPECT_TRUE(list->groupMessages.empty());
}

// The .xlsx writer gives every row the same width, so its second block carries two trailing empty
// cells ("Name|Phone||"). The .xls writers give only the two filled columns.
const char* const kBlockTwoNarrow =
    "block \"Second block {FirstName}\"\n"
    "  headings: Name|Phone\n"
    "  #4 555 0001 result 0 selected: Carl|555 0001\n";
const char* const kBlockTwoWide =
    "block \"Second block {FirstName}\"\n"
    "  headings: Name|Phone||\n"
    "  #4 555 0001 result 0 selected: Carl|555 0001||\n";

INSTANTIATE_TEST_SUITE_P(Writers, ImportWorkbookFixtures,
                         testing::Values(Workbook{"import/group-xlwt.xls", kBlockTwoNarrow},
                                         Workbook{"import/group-libreoffice.xls", kBlockTwoNarrow},
                                         Workbook{"import/group-openpyxl.xlsx", kBlockTwoWide}),
                         [](const auto& info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores. The part after the first '/' is kept and every other
                             // character becomes '_', so "import/group-xlwt.xls" becomes
                             // "group_xlwt_xls".
                             std::string name = info.param.fixture;
                             // Without a '/', find returns npos and npos + 1 wraps to 0, which
                             // keeps the whole name.
                             name = name.substr(name.find('/') + 1);
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(ImportWorkbook, TheXlsxWorkFolderIsRemovedAfterTheImport) {
    auto list = std::make_shared<VTGroupMessages>();
    list->mobileColumnHeader = "Phone";
    pf::Error error;
    ASSERT_EQ(list->importGroupMessages(fixturePath("import/group-openpyxl.xlsx").string(), error), 0);
    // Checks that after the .xlsx import returns, no "_xlsx_work" entry is left in the sandbox tmp
    // folder.
    EXPECT_FALSE(pf::FileManager::fileExists(pf::Sandbox::tmp() / "_xlsx_work"));
}

TEST_F(ImportWorkbook, ABooleanCellReadsAsShown) {
    auto list = std::make_shared<VTGroupMessages>();
    pf::Error error;
    ASSERT_EQ(list->importGroupMessages(fixturePath("import/boolean-cell.xls").string(), error), 0)
        << error.localizedDescription;
    // The Member column reads as the sheet displays it, "yes" in one row and "TRUE" in the other.
    // The block's message is empty.
    EXPECT_EQ(dumpBlocks(*list),
              "block \"\"\n"
              "  headings: Name|Mobile|Member\n"
              "  #1 555 result 0 selected: Ann|555|yes\n"
              "  #2 556 result 0 selected: Bob|556|TRUE\n");
}

// A body and names partly bold, as gnumeric writes them (RSTRING records),
// import whole: not as an empty message row and rows without a name.
TEST_F(ImportWorkbook, PartlyBoldCellsImportWhole) {
    auto list = std::make_shared<VTGroupMessages>();
    pf::Error error;
    ASSERT_EQ(list->importGroupMessages(fixturePath("xls/text-group-gnumeric.xls").string(), error), 0)
        << error.localizedDescription;
    // The body keeps its line break and both names come through in full, multi-byte letters
    // included, even though parts of them are bold.
    EXPECT_EQ(dumpBlocks(*list),
              "block \"Hello {Name},\nthe court is booked\"\n"
              "  headings: Name|Mobile\n"
              "  #1 555 0100 result 0 selected: Ann Smith|555 0100\n"
              "  #2 555 0101 result 0 selected: Zo\xc3\xab Bront\xc3\xab|555 0101\n");
}

// A cell stored in a kind of record the reader does not read is named, never
// taken for an empty cell (a row without its number would be passed over).
TEST_F(ImportWorkbook, CellsInRecordsTheReaderDoesNotReadAreRefusedByName) {
    // Each case pairs a fixture with the exact error text. The cell named, B4 or A4, is the one
    // whose record the reader refuses. Each import must return -1 and leave the list empty.
    const struct {
        const char* fixture;
        const char* expected;
    } cases[] = {
        {"xls/broken-biff2-integer.xls", "The cell B4 is stored in a form Tabulink cannot read. Save the workbook "
                                         "again in a spreadsheet program and import it again."},
        {"xls/broken-biff2-label.xls", "The cell A4 is stored in a form Tabulink cannot read. Save the workbook "
                                       "again in a spreadsheet program and import it again."},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the fixture name to every failure inside the loop, so the failing case
        // can be told apart.
        SCOPED_TRACE(c.fixture);
        auto list = std::make_shared<VTGroupMessages>();
        pf::Error error;
        EXPECT_EQ(list->importGroupMessages(fixturePath(c.fixture).string(), error), -1);
        EXPECT_EQ(error.localizedDescription, c.expected);
        EXPECT_TRUE(list->groupMessages.empty());
    }
}

// The typed sheet of tests/fixtures/import/make.sh: dates and times as their
// formats show them, booleans, numbers without exponent inside 1e-9 .. 1e21,
// and a text longer than the first cell buffer, whole.
std::string typedSheet() {
    std::string note;
    // Builds 600 words padded to four digits, each followed by a space. For i = 42, "42" gets "00"
    // in front, giving "word0042 ". That makes 600 × 9 = 5400 bytes, and the trailing space must
    // survive the import.
    for (int i = 0; i < 600; ++i) {
        std::string number = std::to_string(i);
        note += "word" + std::string(4 - number.size(), '0') + number + " ";
    }
    // Worked values: 0.0001 stays plain, while 1.5e-10 lies below 1e-9 and keeps its exponent.
    // 100000000000000000 is 1e17, inside 1e21, so it prints in full digits. The leap day
    // 2024-02-29 and the date-time "1-Mar-24 6:05:09" come out as their formats show them.
    return "block \"\"\n"
           "  headings: Name|Mobile|Joined|At|Stamp|Member|Small|Big|Note\n"
           "  #1 555 0101 result 0 selected: Ann|555 0101|2024-02-29|18:30|1-Mar-24 6:05:09|TRUE|0.0001|"
           "100000000000000000|" + note + "\n"
           "  #2 555 0102 result 0 selected: Bob|555 0102|1999-12-31|9:05|1-Jan-00 0:00:00|FALSE|1.5e-10|"
           "123456789|short\n";
}

// The parameter is a fixture path relative to the fixtures folder.
class ImportTypedSheet : public ImportWorkbook, public testing::WithParamInterface<const char*> {};

TEST_P(ImportTypedSheet, ReadsTheSameWhicheverProgramWroteIt) {
    auto list = std::make_shared<VTGroupMessages>();
    pf::Error error;
    ASSERT_EQ(list->importGroupMessages(fixturePath(GetParam()).string(), error), 0) << error.localizedDescription;
    EXPECT_EQ(dumpBlocks(*list), typedSheet());
}

INSTANTIATE_TEST_SUITE_P(Writers, ImportTypedSheet,
                         testing::Values("import/typed-xlwt.xls", "import/typed-libreoffice.xls",
                                         "import/typed-openpyxl.xlsx"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // The name is taken from after the first '-', so
                             // "import/typed-xlwt.xls" becomes "xlwt.xls" and then "xlwt_xls".
                             name = name.substr(name.find('-') + 1);
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// A sheet whose rows hold no value is empty in every format, whatever rows
// it declares.
TEST_F(ImportWorkbook, ASheetWithoutValuesIsEmptyInEveryFormat) {
    // An .xls of two declared rows whose cells are all empty texts.
    const fs::path xls = home() / "Documents" / "blank.xls";
    // Opens the writer for two rows of three columns. Each xlsWriteCell call gets the column count
    // and the column index, so cells go in row by row.
    ASSERT_EQ(xlsWriteOpen(xls.string(), 2, 3), kXlsWriteOk);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(xlsWriteCell(3, c, "unicode", ""), kXlsWriteOk);
    ASSERT_EQ(xlsWriteClose(), kXlsWriteOk);
    // A CSV of blank lines and empty fields.
    const fs::path csv = home() / "Documents" / "blank.csv";
    // The CSV holds blank lines, empty fields, a field of spaces and an empty quoted field, and
    // none of them may count as a value.
    tabulink::test::writeFileBytes(csv, ",,\n\n  ,\"\"\n\n");

    const struct {
        std::string path;
        const char* name;
    } sheets[] = {{xls.string(), "blank.xls"},
                  {fixturePath("xlsx/empty-rows.xlsx").string(), "empty-rows.xlsx"},
                  {csv.string(), "blank.csv"}};
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.name);
        auto list = std::make_shared<VTGroupMessages>();
        pf::Error error;
        EXPECT_EQ(list->importGroupMessages(sheet.path, error), -1);
        // All three formats must fail with the same message, naming the file by its last path
        // part.
        EXPECT_EQ(error.localizedDescription, std::string("The file '") + sheet.name + "' is empty");
    }
}

// A cell longer than the first reading buffer is read whole, in every format.
TEST_F(ImportWorkbook, LongCellsAreReadWhole) {
    // The note is 6000 one-byte characters. multiByte is 2500 two-byte characters, so its length
    // in bytes differs from its length in characters.
    const std::string note(6000, 'n');
    const std::string multiByte = [] {
        std::string s;
        for (int i = 0; i < 2500; ++i) s += "\xc3\xa9";  // 5000 bytes of "é"
        return s;
    }();
    const fs::path xls = home() / "Documents" / "long.xls";
    // The same writing steps serve for the .xls. EXPECT is used because an ASSERT here would only
    // leave the lambda.
    auto writeSheet = [&](const fs::path& path) {
        EXPECT_EQ(xlsWriteOpen(path.string(), 2, 3), kXlsWriteOk);
        const std::string rows[2][3] = {{"Name", "Mobile", "Note"}, {multiByte, "555", note}};
        for (const auto& row : rows)
            for (int c = 0; c < 3; ++c) EXPECT_EQ(xlsWriteCell(3, c, "unicode", row[c]), kXlsWriteOk);
        EXPECT_EQ(xlsWriteClose(), kXlsWriteOk);
    };
    writeSheet(xls);
    const fs::path csv = home() / "Documents" / "long.csv";
    // The CSV carries the same two rows unquoted, since no cell holds a comma or a line break.
    tabulink::test::writeFileBytes(csv, "Name,Mobile,Note\n" + multiByte + ",555," + note + "\n");

    for (const fs::path& path : {xls, csv}) {
        SCOPED_TRACE(path.filename().string());
        auto list = std::make_shared<VTGroupMessages>();
        pf::Error error;
        ASSERT_EQ(list->importGroupMessages(path.string(), error), 0) << error.localizedDescription;
        // Exactly one contact is expected, because the first row is taken as the heading row.
        ASSERT_EQ(list->getTotalContacts(), 1);
        EXPECT_EQ(list->groupMessages[0]->contacts[0]->fieldValues,
                  (std::vector<std::string>{multiByte, "555", note}));
    }
}

// The same sheet saved as CSV by LibreOffice in three encodings.
class ImportLibreOfficeCsv : public ImportWorkbook, public testing::WithParamInterface<const char*> {};

TEST_P(ImportLibreOfficeCsv, EveryEncodingGivesTheSameBlocks) {
    auto list = std::make_shared<VTGroupMessages>();
    pf::Error error;
    ASSERT_EQ(list->importGroupMessages(fixturePath(GetParam()).string(), error), 0) << error.localizedDescription;
    // Every encoding must give this one dump. It includes 12.6 as text, a quoted field with inner
    // quotes and a comma, a field with a line break, an empty Code field, and a non-ASCII symbol.
    // With no SendResult column, every row has result 0 and is selected.
    EXPECT_EQ(dumpBlocks(*list),
              "block \"Hi {FirstName}, your code is {Code}\" defines: Company=Caf\xc3\xa9 Zo\xc3\xab\n"
              "  headings: FirstName|Mobile|Code|Note\n"
              "  #1 +61 412 345 678 result 0 selected: Jos\xc3\xa9|+61 412 345 678|12.6|says \"hi\", ok\n"
              "  #2 0412 000 111 + 0413 222 333 result 0 selected: Anna|0412 000 111\n0413 222 333|7|line1\nline2\n"
              "  #3 5551234 result 0 selected: Zo\xc3\xab|5551234||\xe2\x82\xac price\n");
}

INSTANTIATE_TEST_SUITE_P(Encodings, ImportLibreOfficeCsv,
                         testing::Values("csv/libreoffice-utf8.csv", "csv/libreoffice-utf16.csv",
                                         "csv/libreoffice-cp1252.csv"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // The name is kept between the first '-' and the next '.', so
                             // "csv/libreoffice-utf16.csv" becomes "utf16".
                             name = name.substr(name.find('-') + 1);
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
