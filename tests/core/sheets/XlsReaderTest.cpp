/*
 * Tests the xls reader's calls (open, row range, cell, cell with formula, close) against fixture
 * workbooks and files built in the test. Two parameterized suites are driven by data in the
 * fixture folder: one instance per `.expect` file compares each scripted cell's value and type,
 * and one instance per line of `broken.list` checks the failure code, either from the open or from
 * one named cell. `xls()` resolves a fixture name, unpacking a gzip-compressed copy once into a
 * process-wide temporary folder. `XlsReaderFile` closes the workbook in `TearDown` so no test
 * inherits an open one. The remaining tests cover row ranges, buffer limits, thread ownership,
 * date systems and formula token lists.
 */
#include "core/sheets/XlsReader.h"

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/sheets/XlsWriter.h"
#include "platform/foundation/Unicode.h"
#include "tests/core/sheets/XlsExpectation.h"
#include "tests/support/TestSupport.h"

namespace {

using tabulink::test::fixturePath;

// A fixture file; one kept gzip-compressed (NAME.gz) is unpacked into a
// temporary folder first.
std::string xls(const std::string& name) {
    const std::filesystem::path plain = fixturePath("xls/" + name);
    // The plain path is returned when it exists, and also when no `.gz` copy exists, so a missing
    // name reaches `xlsReadOpen` unchanged and the open reports the failure.
    if (std::filesystem::exists(plain) || !std::filesystem::exists(plain.string() + ".gz")) return plain.string();
    // Static, so one folder lives for the whole test process and unpacked files are shared by
    // every test that asks for the same name.
    static tabulink::test::TempDir unpacked;
    const std::filesystem::path target = unpacked.path() / name;
    // Unpack only on the first request; later calls reuse the file already written.
    if (!std::filesystem::exists(target)) {
        gzFile in = gzopen((plain.string() + ".gz").c_str(), "rb");
        std::string bytes;
        char chunk[65536];
        // Reads 64 KiB at a time until `gzread` returns 0 at the end or a negative value on error.
        // If `gzopen` failed, `in` is null, the loop never runs and the target is written empty.
        for (int n; in && (n = gzread(in, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(n));
        if (in) gzclose(in);
        tabulink::test::writeFileBytes(target, bytes);
    }
    return target.string();
}

using tabulink::test::Expectation;
using tabulink::test::ExpectedCell;

Expectation readExpectation(const std::string& name) { return tabulink::test::readXlsExpectation(name); }

// One cell as read: result, type name and the value as UTF-8.
struct Cell {
    std::int32_t result = 0;
    std::string type;
    std::string value;
};

// The reader's "unicode" layout is a big-endian 16-bit unit count followed by that many
// little-endian UTF-16 units. For example, bytes 0,3,'a',0,'b',0,'c',0 give count 3 and "abc",
// which is then converted to UTF-8.
std::string decodeUnicode(const std::vector<char>& buffer) {
    const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
    const std::size_t count = (b[0] << 8) | b[1];
    std::u16string units;
    for (std::size_t i = 0; i < count; ++i) units.push_back(static_cast<char16_t>(b[2 + 2 * i] | (b[3 + 2 * i] << 8)));
    return pf::utf16ToUtf8(units);
}

Cell readCell(int row, int column, std::int32_t bufferLength = 8192) {
    // At least two bytes, so a call with length 0 still passes valid memory. The 0x55 fill makes
    // bytes the reader never wrote recognizable.
    std::vector<char> buffer(static_cast<std::size_t>(std::max(bufferLength, 2)), '\x55');
    // Pre-filled with "junk" so a reader that clears the type on failure shows up as "", which the
    // failure tests expect.
    char type[8] = "junk";
    Cell cell;
    cell.result = xlsReadCell(row, column, type, buffer.data(), bufferLength);
    cell.type = type;
    // The value is decoded only on success. Unicode cells go through the count-and-units layout;
    // every other type is read as NUL-terminated text.
    if (cell.result == 1) cell.value = cell.type == "unicode" ? decodeUnicode(buffer) : std::string(buffer.data());
    return cell;
}

class XlsReaderFile : public testing::Test {
protected:
    // Closing here means the next test starts with nothing open. The result is ignored because the
    // test may already have closed or never opened a workbook.
    void TearDown() override { (void)xlsReadClose(); }

    void open(const std::string& name) {
        // A failed ASSERT in a helper returns only from the helper, so the calling test goes on
        // with `firstRow_` and `rowEnd_` still at -1.
        ASSERT_EQ(xlsReadOpen(xls(name), firstRow_, rowEnd_), 0) << name;
    }

    // Filled by `xlsReadOpen` with the sheet's first row and its exclusive row end.
    std::int32_t firstRow_ = -1;
    std::int32_t rowEnd_ = -1;
};

// ------------------------------------------------------------------ contents

std::vector<std::string> readableFixtures() {
    std::vector<std::string> names;
    // If the folder cannot be opened the list stays empty and the parameterized suite gets no
    // instances.
    if (DIR* dir = ::opendir(fixturePath("xls").c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string n = e->d_name;
            // Keeps names longer than the 7-character ".expect" suffix and strips that suffix, so
            // "xlwt-cells.expect" yields "xlwt-cells".
            if (n.size() > 7 && n.compare(n.size() - 7, 7, ".expect") == 0) names.push_back(n.substr(0, n.size() - 7));
        }
        ::closedir(dir);
    }
    // `readdir` order is not defined; sorting keeps instance order and names stable between runs.
    std::sort(names.begin(), names.end());
    return names;
}

class XlsReaderContents : public XlsReaderFile, public testing::WithParamInterface<std::string> {};

// Every cell the script wrote reads back with its value and type; every other
// cell of the sheet reads as empty or absent.
TEST_P(XlsReaderContents, ReadsEveryCellTheScriptWrote) {
    const Expectation expected = readExpectation(GetParam());
    // `readXlsExpectation` leaves `rowEnd` at -1 when the `.expect` file is missing or its header
    // does not parse.
    ASSERT_GE(expected.rowEnd, 0) << "no expectation for " << GetParam();
    open(GetParam() + ".xls");
    EXPECT_EQ(firstRow_, expected.firstRow);
    EXPECT_EQ(rowEnd_, expected.rowEnd);

    // The widest expected column across the sheet; the scan below goes one column further so the
    // cell just past the data is also checked for being empty or absent.
    int lastColumn = 0;
    for (const auto& [at, cell] : expected.cells) lastColumn = std::max(lastColumn, at.second);
    // The last expected column per row, used to check that the reported row range reaches it.
    std::map<int, int> rowLastColumn;
    for (const auto& [at, cell] : expected.cells)
        rowLastColumn[at.first] = std::max(rowLastColumn[at.first], at.second);

    for (int row = expected.firstRow; row < expected.rowEnd; ++row) {
        std::int32_t firstColumn = -1, columnEnd = -1;
        ASSERT_EQ(xlsReadRowRange(row, firstColumn, columnEnd), 1) << "row " << row;
        if (rowLastColumn.count(row)) {
            // `columnEnd` is exclusive, so it must be greater than the last column that holds an
            // expected cell.
            EXPECT_GT(columnEnd, rowLastColumn[row]) << "row " << row;
        }

        for (int column = 0; column <= lastColumn + 1; ++column) {
            SCOPED_TRACE(GetParam() + " row " + std::to_string(row) + " column " + std::to_string(column));
            const Cell got = readCell(row, column, 1 << 16);  // room for texts longer than one record
            auto it = expected.cells.find({row, column});
            if (it == expected.cells.end()) {
                // A cell the script did not write may be empty (0), or its whole row may have no
                // cells (`kXlsReadRowNotThere`).
                EXPECT_TRUE(got.result == 0 || got.result == kXlsReadRowNotThere) << got.result << " " << got.value;
                continue;
            }
            const ExpectedCell& want = it->second;
            if (want.kind == "empty") {
                EXPECT_EQ(got.result, 0);
                continue;
            }
            ASSERT_EQ(got.result, 1);
            EXPECT_EQ(got.value, want.value);
            // Expectation kinds map to reader types: numbers to integer or decimal, text and
            // formatted values to unicode, booleans to boolean, and error values to text.
            if (want.kind == "number") {
                EXPECT_TRUE(got.type == "integer" || got.type == "decimal") << got.type;
            } else if (want.kind == "text" || want.kind == "date" || want.kind == "shown") {
                EXPECT_EQ(got.type, "unicode");
            } else if (want.kind == "boolean") {
                EXPECT_EQ(got.type, "boolean");
            } else {
                EXPECT_EQ(got.type, "text");  // an error value
            }
        }
    }
    // The row at `rowEnd` is the first one past the sheet.
    EXPECT_EQ(readCell(expected.rowEnd, 0).result, kXlsReadPastRowEnd);
}

// Instance names come from the fixture names with '-' turned into '_', because gtest parameter
// names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, XlsReaderContents, testing::ValuesIn(readableFixtures()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// Fails when a fixture the suites rely on is absent from the folder, since the parameterized suite
// would otherwise just run fewer instances.
TEST(XlsReaderFixtures, CoverEveryWriterAndContainerPath) {
    const std::vector<std::string> names = readableFixtures();
    for (const char* wanted : {"xlwt-cells", "xlwt-large", "libreoffice-cells", "libreoffice-large",
                               "gnumeric-cells", "gnumeric-large", "built-cells", "built-sst",
                               "built-container", "built-difat", "built-no-dimensions", "text-records",
                               "text-biff5-forms", "text-gnumeric-rich", "text-gnumeric-large", "text-xlwt-rich",
                               "text-continued", "text-gnumeric-long", "number-formats-xlwt",
                               "number-formats-gnumeric"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
    }
    // Small workbooks live in the mini stream, large ones in big sectors.
    EXPECT_LT(tabulink::test::readFileBytes(fixturePath("xls/libreoffice-cells.xls")).size(), 8192u);
    // The DIFAT bound two lines down works out to 109 × 128 × 512 = 7,143,424 bytes, because each
    // 512-byte FAT sector holds 128 four-byte entries.
    EXPECT_GT(tabulink::test::readFileBytes(fixturePath("xls/libreoffice-large.xls")).size(), 65536u);
    // More sectors than the header's 109 FAT sectors can map: DIFAT in use.
    EXPECT_GT(tabulink::test::readFileBytes(xls("built-difat.xls")).size(), 109u * 128 * 512);
}

// ------------------------------------------------------------ broken files

struct BrokenFile {
    std::string name;
    std::int32_t code;
    // Row -1 means the open itself must fail with `code`; otherwise the open must succeed and the
    // cell at row, column must fail with it.
    int row = -1;  // a cell that fails, when the file opens
    int column = -1;
};

// Lets gtest print a parameter by its file name instead of raw bytes.
void PrintTo(const BrokenFile& f, std::ostream* os) {
    *os << f.name;
}

// Each line is "name code" with an optional "row column". Lines whose name and code do not both
// parse are skipped.
std::vector<BrokenFile> brokenFiles() {
    std::vector<BrokenFile> files;
    std::ifstream in(fixturePath("xls/broken.list"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        BrokenFile f;
        if (fields >> f.name >> f.code) {
            // When the line ends after the code, these extractions fail and row and column keep
            // their -1 defaults.
            fields >> f.row >> f.column;
            files.push_back(f);
        }
    }
    return files;
}

class XlsReaderFaults : public XlsReaderFile, public testing::WithParamInterface<BrokenFile> {};

TEST_P(XlsReaderFaults, ReportsTheStageThatFailed) {
    const BrokenFile& f = GetParam();
    std::int32_t firstRow = -1, rowEnd = -1;
    const std::int32_t opened = xlsReadOpen(xls(f.name), firstRow, rowEnd);
    if (f.row < 0) {
        EXPECT_EQ(opened, f.code);
        // A failed open leaves nothing open.
        EXPECT_EQ(readCell(0, 0).result, kXlsReadPastRowEnd);
        return;
    }
    ASSERT_EQ(opened, 0);
    const Cell cell = readCell(f.row, f.column);
    EXPECT_EQ(cell.result, f.code);
    EXPECT_EQ(cell.type, "");
}

INSTANTIATE_TEST_SUITE_P(Files, XlsReaderFaults, testing::ValuesIn(brokenFiles()),
                         [](const testing::TestParamInfo<BrokenFile>& info) {
                             // Drops the last four characters (the ".xls" extension) before making
                             // the name gtest-safe.
                             std::string n = info.param.name.substr(0, info.param.name.size() - 4);
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST(XlsReaderFaultList, NamesEveryBrokenFile) {
    // A floor on the count, so an unreadable or truncated list does not silently run no fault
    // cases.
    EXPECT_GE(brokenFiles().size(), 20u);
}

TEST_F(XlsReaderFile, MissingFileAndFolderCannotBeOpened) {
    std::int32_t a = 0, b = 0;
    // A missing file and a directory both fail at the first stage with the same code.
    EXPECT_EQ(xlsReadOpen(xls("no-such-file.xls"), a, b), kXlsReadCannotOpen);
    EXPECT_EQ(xlsReadOpen(fixturePath("xls").string(), a, b), kXlsReadCannotOpen);
}

// Counts entries in /proc/self/fd, which include ".", ".." and the descriptor `opendir` holds.
// That offset is the same on every call, so only a change between two counts matters.
int openDescriptors() {
    int n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++n;
        ::closedir(dir);
    }
    return n;
}

TEST_F(XlsReaderFile, FailedOpensLeaveNoFileOpen) {
    const int before = openDescriptors();
    // Twenty rounds of two failing opens each, so even one descriptor leaked per failed open would
    // raise the count.
    for (int i = 0; i < 20; ++i) {
        std::int32_t a = 0, b = 0;
        EXPECT_EQ(xlsReadOpen(xls("broken-no-boundsheet.xls"), a, b), kXlsReadNoBoundSheet);
        EXPECT_EQ(xlsReadOpen(xls("broken-chart-sheet.xls"), a, b), kXlsReadNotBiff8Worksheet);
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(XlsReaderFile, AFailedOpenClosesThePreviousWorkbook) {
    open("built-good.xls");
    EXPECT_EQ(readCell(0, 0).result, 1);
    std::int32_t a = 0, b = 0;
    EXPECT_EQ(xlsReadOpen(xls("broken-version4.xls"), a, b), kXlsReadUnsupportedHeader);
    EXPECT_EQ(readCell(0, 0).result, kXlsReadPastRowEnd);
    std::int32_t first = -1, end = -1;
    // With the previous workbook closed, row ranges answer 0 as for no open workbook.
    EXPECT_EQ(xlsReadRowRange(0, first, end), 0);
}

// ------------------------------------------------------------ rows and cells

TEST_F(XlsReaderFile, RowRangesComeFromRowRecordsAndCells) {
    open("built-cells.xls");  // DIMENSIONS says columns 0-2, cells reach column 7
    // `end` is exclusive. A row without a ROW record takes the sheet's span, 8, from cells
    // reaching column 7 rather than the 3 columns DIMENSIONS claims. A ROW record without cells
    // still gives its own range.
    const struct {
        int row;
        std::int32_t result, first, end;
    } cases[] = {
        {0, 1, 0, 4},    // ROW record before its cells
        {1, 1, 0, 6},    // ROW record after its cells
        {5, 1, 0, 8},    // no ROW record: the sheet's columns
        {6, 1, 0, 3},    // ROW record, no cells
        {13, 1, 0, 8},   // the last row
        {14, 0, 0, 0},   // at the row end
        {40, 0, 0, 0},
        {-1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        std::int32_t first = -1, end = -1;
        EXPECT_EQ(xlsReadRowRange(c.row, first, end), c.result);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(end, c.end);
    }
}

// Three outcomes are told apart: `kXlsReadRowNotThere` for a row inside the sheet with no cells
// (and for negative rows), `kXlsReadPastRowEnd` at or after the row end, and 0 for an empty column
// in a row that has cells.
TEST_F(XlsReaderFile, RowsWithoutCellsAndPastTheEnd) {
    open("built-cells.xls");
    const struct {
        int row, column;
        std::int32_t result;
    } cases[] = {
        {6, 0, kXlsReadRowNotThere},   // a ROW record but no cells
        {8, 0, kXlsReadRowNotThere},   // only an embedded chart's NUMBER
        {10, 0, kXlsReadRowNotThere},
        {-3, 0, kXlsReadRowNotThere},
        {14, 0, kXlsReadPastRowEnd},
        {40, 0, kXlsReadPastRowEnd},
        {0, 9, 0},                     // a row with cells, not this column
        {0, -1, 0},
        {0, 70000, 0},
        {4, 2, 0},                     // inside a MULBLANK
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
        const Cell cell = readCell(c.row, c.column);
        EXPECT_EQ(cell.result, c.result);
        EXPECT_EQ(cell.type, "");
    }
}

TEST_F(XlsReaderFile, RowsReadInAnyOrderGiveTheSameCells) {
    open("xlwt-large.xls");
    const Expectation expected = readExpectation("xlwt-large");
    // The rows jump backwards and forwards across the sheet, so results cannot depend on reading
    // in file order.
    for (int row : {1499, 3, 700, 0, 1498, 701, 2}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(readCell(row, 0).value, expected.cells.at({row, 0}).value);
        EXPECT_EQ(readCell(row, 3).value, expected.cells.at({row, 3}).value);
    }
}

// The workbook open belongs to the thread that opened it: another thread's
// calls are refused and change nothing; its open waits for the close.
TEST_F(XlsReaderFile, AnotherThreadWaitsOrIsRefused) {
    open("built-good.xls");
    Cell refused;
    std::int32_t range = 0, closed = 0;
    // Every call from a thread that did not open the workbook must be refused with
    // `kXlsReadInUse`, the close included.
    std::thread intruder([&] {
        refused = readCell(0, 0);
        std::int32_t first = -1, end = -1;
        range = xlsReadRowRange(0, first, end);
        closed = xlsReadClose();
    });
    intruder.join();
    EXPECT_EQ(refused.result, kXlsReadInUse);
    EXPECT_EQ(refused.type, "");
    EXPECT_EQ(range, kXlsReadInUse);
    EXPECT_EQ(closed, kXlsReadInUse);
    // The refused close did not close the workbook: the owning thread still reads it.
    EXPECT_EQ(readCell(0, 0).value, "hello");

    std::int32_t opened = -1;
    std::string read;
    // This thread's open blocks until the main thread closes, so it must not be joined before the
    // close below.
    std::thread waiting([&] {
        std::int32_t first = 0, end = 0;
        opened = xlsReadOpen(xls("xlwt-cells.xls"), first, end);
        read = readCell(0, 0).value;
        (void)xlsReadClose();
    });
    // The owner keeps reading while the other thread waits on its open.
    EXPECT_EQ(readCell(1, 0).value, "1.5");
    EXPECT_EQ(xlsReadClose(), 0);
    waiting.join();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(read, "Name");
}

// A number formatted as a date or time reads as its format shows it, in the
// workbook's date system: the same serial day is four years later when the
// workbook counts from 1904.
TEST_F(XlsReaderFile, DatesReadAsTheirFormatShowsThemInTheWorkbooksDateSystem) {
    tabulink::test::TempDir dir;
    const std::filesystem::path path = dir.path() / "dates.xls";
    // The cells are written through the writer and then read back at row 0 by the reader.
    ASSERT_EQ(xlsWriteOpen(path.string(), 1, 3), kXlsWriteOk);
    ASSERT_EQ(xlsWriteCell(3, 0, "date", "2024-02-29"), kXlsWriteOk);
    ASSERT_EQ(xlsWriteCell(3, 1, "time", "18:30:05"), kXlsWriteOk);
    // 45351 is 2024-02-29 as a serial day counted from 1900. Read in the 1904 system it moves 1462
    // days later: 1461 days reach 2028-02-29, and one more gives 3/1/2028.
    ASSERT_EQ(xlsWriteCell(3, 2, "decimal", "45351"), kXlsWriteOk);  // the same serial, no date format
    ASSERT_EQ(xlsWriteClose(), kXlsWriteOk);

    ASSERT_EQ(xlsReadOpen(path.string(), firstRow_, rowEnd_), 0);
    EXPECT_EQ(readCell(0, 0).value, "2/29/2024");
    EXPECT_EQ(readCell(0, 0).type, "unicode");
    EXPECT_EQ(readCell(0, 1).value, "18:30:05");
    EXPECT_EQ(readCell(0, 2).value, "45351");
    EXPECT_EQ(readCell(0, 2).type, "decimal");
    (void)xlsReadClose();

    // The DATEMODE record (type 0x22, two bytes of body) set to 1904.
    std::vector<unsigned char> bytes = tabulink::test::readFileBytes(path);
    // Little-endian record type 0x0022 and body length 2, then a body of 0 for the 1900 system;
    // `at[4]` is the first body byte.
    const unsigned char dateMode[] = {0x22, 0x00, 0x02, 0x00, 0x00, 0x00};
    auto at = std::search(bytes.begin(), bytes.end(), std::begin(dateMode), std::end(dateMode));
    ASSERT_NE(at, bytes.end());
    at[4] = 1;
    tabulink::test::writeFileBytes(path, std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(xlsReadOpen(path.string(), firstRow_, rowEnd_), 0);
    EXPECT_EQ(readCell(0, 0).value, "3/1/2028");
    EXPECT_EQ(readCell(0, 1).value, "18:30:05");
}

// With nothing open, a read is past the end, a row range is 0 and a close still succeeds.
TEST_F(XlsReaderFile, NothingOpenReadsAsAnEmptySheet) {
    (void)xlsReadClose();
    EXPECT_EQ(readCell(0, 0).result, kXlsReadPastRowEnd);
    std::int32_t first = -1, end = -1;
    EXPECT_EQ(xlsReadRowRange(0, first, end), 0);
    EXPECT_EQ(xlsReadClose(), 0);
}

// ----------------------------------------------------------- buffer limits

TEST_F(XlsReaderFile, ValuesThatDoNotFitTheBufferAreRefused) {
    // `refusedAt` is the largest length that is refused and `fitsAt` the smallest that is
    // accepted, so each case pins the exact boundary.
    struct Case {
        const char* file;
        int row, column;
        std::int32_t refusedAt, fitsAt;
    };
    // For example, 255 units need a 2-byte count plus 510 bytes, which is 512; a length of 512 is
    // refused and 513 fits. Text values also need room for a terminator: "12.6" is refused at 4
    // and fits at 5.
    const Case cases[] = {
        // shared string of 255 units: 2*255+2 bytes must lie below the length
        {"built-sst.xls", 2, 0, 512, 513},
        {"built-sst.xls", 0, 0, 6002, 6003},                 // 3000 units, 8-bit then UTF-16
        {"built-cells.xls", 0, 0, 12, 13},                   // LABEL "plain", 8-bit
        {"built-cells.xls", 0, 3, 2 * 20 + 2, 2 * 20 + 3},   // LABEL, UTF-16: 8 Greek, a blank, 11 with the emoji
        {"built-cells.xls", 5, 0, 10, 11},                   // STRING "déjà", 8-bit
        {"built-cells.xls", 5, 1, 2 * 8 + 2, 2 * 8 + 3},     // STRING, UTF-16
        {"built-cells.xls", 2, 0, 4, 5},                     // NUMBER "12.6"
        {"built-cells.xls", 1, 0, 6, 7},                     // RK "123456"
        {"built-cells.xls", 3, 1, 5, 6},                     // "FALSE"
        {"built-cells.xls", 3, 2, 4, 5},                     // "#N/A"
    };
    const std::int32_t codes[] = {kXlsReadSharedStringTooLong, kXlsReadSharedStringTooLong,
                                  kXlsReadLabelTooLong8Bit,    kXlsReadLabelTooLong16Bit,
                                  kXlsReadStringTooLong8Bit,   kXlsReadStringTooLong16Bit,
                                  kXlsReadValueTooLong,        kXlsReadValueTooLong,
                                  kXlsReadValueTooLong,        kXlsReadValueTooLong};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.row) + "," + std::to_string(c.column));
        open(c.file);
        EXPECT_EQ(readCell(c.row, c.column, c.refusedAt).result, codes[i]);
        EXPECT_EQ(readCell(c.row, c.column, c.fitsAt).result, 1);
        // Length 0 is refused with the same code as the boundary case rather than some other
        // error.
        EXPECT_EQ(readCell(c.row, c.column, 0).result, codes[i]);
    }
}

// After the accepted read, bytes 512 and on must still hold the fill. A refused read must leave
// the whole buffer untouched, not a partial value.
TEST_F(XlsReaderFile, NeverWritesPastTheBuffer) {
    open("built-sst.xls");
    std::vector<char> buffer(700, '\x55');
    char type[8];
    ASSERT_EQ(xlsReadCell(2, 0, type, buffer.data(), 513), 1);  // 255 units: 512 bytes
    for (std::size_t i = 512; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '\x55') << i;
    std::fill(buffer.begin(), buffer.end(), '\x55');
    ASSERT_EQ(xlsReadCell(2, 0, type, buffer.data(), 512), kXlsReadSharedStringTooLong);
    for (char c : buffer) ASSERT_EQ(c, '\x55');
}

// ------------------------------------------------------------------ formulas

std::string tokenList(const std::vector<std::pair<int, std::string>>& tokens) {
    std::string out;
    out.push_back(static_cast<char>(tokens.size() >> 8));
    out.push_back(static_cast<char>(tokens.size() & 0xFF));
    for (const auto& [kind, payload] : tokens) {
        out.push_back(static_cast<char>(kind));
        out.push_back(static_cast<char>(payload.size() >> 8));
        out.push_back(static_cast<char>(payload.size() & 0xFF));
        out += payload;
    }
    return out;
}

TEST_F(XlsReaderFile, FormulaTokensComeBackAsTheWritersTokenList) {
    struct Case {
        const char* file;
        int row, column;
        std::string list;
    };
    // The reference payload 00 01 00 02 reads as two big-endian 16-bit values, row 1 and column 2.
    const Case cases[] = {
        // the script's formula 2+3
        {"built-cells.xls", 5, 7, tokenList({{2, "2"}, {2, "3"}, {6, "+"}})},
        // =C2*2: C2 is row 1, column 2, relative
        {"gnumeric-cells.xls", 3, 4, tokenList({{5, std::string("\0\1\0\2", 4)}, {2, "2"}, {6, "*"}})},
        {"libreoffice-cells.xls", 3, 4, tokenList({{5, std::string("\0\1\0\2", 4)}, {2, "2"}, {6, "*"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        open(c.file);
        // Pre-filled with 0xEE so only the bytes the reader wrote are compared.
        std::vector<unsigned char> formula(256, 0xEE);
        std::vector<char> buffer(64);
        char type[8];
        EXPECT_EQ(xlsReadCellValue(c.row, c.column, type, buffer.data(), 64, formula.data(), 256), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(formula.data()), c.list.size()), c.list);
        // One byte less than the list needs makes the whole call fail with
        // `kXlsFormulaBufferTooSmall`.
        EXPECT_EQ(xlsReadCellValue(c.row, c.column, type, buffer.data(), 64, formula.data(),
                                   static_cast<std::int32_t>(c.list.size()) - 1),
                  kXlsFormulaBufferTooSmall);
    }
}

// For a cell that is not a formula, the value still comes back and the formula buffer is left
// unwritten.
TEST_F(XlsReaderFile, AFormulaBufferIsIgnoredForOtherCells) {
    open("built-cells.xls");
    std::vector<unsigned char> formula(16, 0xEE);
    std::vector<char> buffer(64);
    char type[8];
    EXPECT_EQ(xlsReadCellValue(2, 0, type, buffer.data(), 64, formula.data(), 16), 1);
    EXPECT_STREQ(buffer.data(), "12.6");
    EXPECT_EQ(formula[0], 0xEE);
}

}  // namespace
