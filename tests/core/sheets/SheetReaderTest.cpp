#include "core/sheets/SheetReader.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

using tabulink::test::fixturePath;

std::string utf16le(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t u : text) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

struct CellRead {
    int result = 0;
    std::string type;
    std::vector<char> buffer;
};

CellRead cell(int row, int column, int bufferLength = 4096) {
    CellRead c;
    char type[8] = "garbage";
    c.buffer.assign(static_cast<std::size_t>(bufferLength) + 16, '\x7f');  // bytes past the length stay 0x7f
    c.result = sheetGetCell(row, column, type, c.buffer.data(), bufferLength);
    c.type = type;
    return c;
}

// The NUL-terminated text in the buffer; "" when none was written.
std::string textOf(const CellRead& c) {
    std::size_t n = ::strnlen(c.buffer.data(), c.buffer.size());
    return n == c.buffer.size() ? std::string() : std::string(c.buffer.data(), n);
}

class SheetReader : public tabulink::test::TempHomeTest {
protected:
    void TearDown() override { sheetClose(); }

    // Opens `bytes` as a CSV sheet; returns the row count.
    int openCsv(const std::string& bytes) {
        auto path = home() / "Documents" / "sheet.csv";
        tabulink::test::writeFileBytes(path, bytes);
        sheetSetFileType(kSheetFileTypeCsv);
        int first = -1, count = -1;
        EXPECT_EQ(sheetOpen(path.string(), first, count), 0);
        EXPECT_EQ(first, 0);
        return count;
    }
};

TEST_F(SheetReader, UtfSixteenCellsCarryTheirUnitCount) {
    ASSERT_EQ(openCsv(utf16le(u"abc,,x\n")), 1);
    CellRead c = cell(0, 0);
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.type, "unicode");
    const unsigned char expected[] = {0, 3, 'a', 0, 'b', 0, 'c', 0};
    EXPECT_EQ(std::memcmp(c.buffer.data(), expected, sizeof expected), 0);

    CellRead empty = cell(0, 1);
    EXPECT_EQ(empty.result, 0);
    EXPECT_EQ(empty.type, "unicode");
    EXPECT_EQ(empty.buffer[0], 0);
    EXPECT_EQ(empty.buffer[1], 0);
}

// A cell is never cut: one longer than the buffer is refused, untouched
// beyond the buffer, and reads whole into a buffer that holds it.
TEST_F(SheetReader, UtfSixteenCellsThatDoNotFitAreRefusedWhole) {
    // "a" then U+1F600 (a surrogate pair): three units need 2 + 6 bytes.
    ASSERT_EQ(openCsv(utf16le(u"a\U0001F600\n")), 1);
    CellRead c = cell(0, 0, 7);
    EXPECT_EQ(c.result, kSheetCellTooLong);
    EXPECT_EQ(c.type, "");
    EXPECT_EQ(c.buffer[7], '\x7f') << "wrote past the buffer";
    CellRead whole = cell(0, 0, 8);
    EXPECT_EQ(whole.result, 1);
    EXPECT_EQ(whole.buffer[0], 0);
    EXPECT_EQ(whole.buffer[1], 3);
    EXPECT_EQ(whole.buffer[2], 'a');
}

TEST_F(SheetReader, EightBitCellsThatDoNotFitAreRefusedWhole) {
    const std::string longField(5000, 'x');
    ASSERT_EQ(openCsv(longField + ",Zo\xc3\xab\n"), 1);
    CellRead c = cell(0, 0);
    EXPECT_EQ(c.result, kSheetCellTooLong);
    EXPECT_EQ(c.type, "");
    CellRead whole = cell(0, 0, 5001);
    EXPECT_EQ(whole.result, 1);
    EXPECT_EQ(whole.type, "text");
    EXPECT_EQ(textOf(whole), longField);

    // "Zoë" is 4 bytes: a buffer needs one more for the terminator.
    const struct {
        int bufferLength;
        int result;
    } reads[] = {{6, 1}, {5, 1}, {4, kSheetCellTooLong}, {2, kSheetCellTooLong}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.bufferLength);
        CellRead z = cell(0, 1, r.bufferLength);
        EXPECT_EQ(z.result, r.result);
        EXPECT_EQ(textOf(z), r.result == 1 ? "Zo\xc3\xab" : "");
        EXPECT_EQ(z.buffer[static_cast<std::size_t>(r.bufferLength)], '\x7f') << "wrote past the buffer";
    }
}

TEST_F(SheetReader, WindowsTextIsReadWholeOrRefused) {
    ASSERT_EQ(openCsv("Jos\xe9\xe9\n"), 1);
    EXPECT_EQ(cell(0, 0, 5).result, kSheetCellTooLong);
    EXPECT_EQ(textOf(cell(0, 0, 6)), "Jos\xe9\xe9");
}

TEST_F(SheetReader, CsvRowsColumnsAndEmptyCells) {
    ASSERT_EQ(openCsv("a,b,c\n\nd\n"), 3);
    int first = -1, end = -1;
    ASSERT_EQ(sheetGetRowRange(0, first, end), 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 3);
    const struct {
        int column;
        int result;
        const char* text;
    } cells[] = {{-1, 0, ""}, {0, 1, "a"}, {2, 1, "c"}, {3, 0, ""}, {99, 0, ""}};
    for (const auto& c : cells) {
        SCOPED_TRACE(c.column);
        CellRead r = cell(0, c.column);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.type, "text");
        EXPECT_EQ(textOf(r), c.text);
    }
    ASSERT_EQ(sheetGetRowRange(1, first, end), 1);
    EXPECT_EQ(end, 1);  // an empty line is one empty field
    EXPECT_EQ(cell(1, 0).result, 0);
    EXPECT_EQ(textOf(cell(2, 0)), "d");
    // Past the last record: no fields.
    ASSERT_EQ(sheetGetRowRange(3, first, end), 1);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(cell(1000000000, 0).result, 0);
}

TEST_F(SheetReader, CsvRowsAreReadForwardOnly) {
    ASSERT_EQ(openCsv("a\nb\nc\n"), 3);
    EXPECT_EQ(textOf(cell(2, 0)), "c");
    EXPECT_EQ(textOf(cell(0, 0)), "c");  // answered from the record held
    int first = 0, end = 0;
    EXPECT_EQ(sheetGetRowRange(1, first, end), 1);
    EXPECT_EQ(textOf(cell(1, 0)), "c");
}

TEST_F(SheetReader, ABrokenCsvRecordIsAReadErrorNotTheEnd) {
    // The broken record is counted, so that the reader of the sheet learns of
    // it; it reads up to the cell where it broke, and that cell says why.
    std::string tooMany = "a,b\n";
    for (int i = 0; i < kCsvMaxFields; ++i) tooMany += "f,";
    tooMany += "g\nc,d\n";
    const struct {
        const char* name;
        std::string bytes;
        int rows;
        int brokenColumn;
        std::int32_t code;
    } cases[] = {
        {"text after a closing quote", "a,b\n\"x\"y,z\nc,d\n", 2, 0, kSheetCsvRecordUnreadable},
        {"text after the closing quote of a later cell", "a,b\nw,\"x\"y,z\nc,d\n", 2, 1, kSheetCsvRecordUnreadable},
        {"a quote left open", "a,b\nw,\"x\n", 2, 1, kSheetCsvQuoteLeftOpen},
        {"too many cells", tooMany, 2, kCsvMaxFields, kSheetCsvTooManyFields},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(openCsv(c.bytes), c.rows);
        EXPECT_EQ(textOf(cell(0, 1)), "b");
        int first = 0, end = 0;
        ASSERT_EQ(sheetGetRowRange(1, first, end), 1);
        EXPECT_EQ(end, c.brokenColumn + 1);
        EXPECT_EQ(sheetFaultColumn(1), c.brokenColumn);
        EXPECT_EQ(sheetFaultColumn(0), -1);
        // Whichever cell is read, the row fails: a reader of its first cells
        // alone must not take the rows after it for missing.
        for (int column : {0, c.brokenColumn, c.brokenColumn + 1}) EXPECT_EQ(cell(1, column).result, c.code) << column;
        sheetClose();
        EXPECT_EQ(sheetFaultColumn(1), -1);
    }
}

// A quote after some of an unquoted cell's text is a character of the cell,
// as spreadsheet programs and Python's csv read it: no record breaks on it.
TEST_F(SheetReader, AQuoteInsideAnUnquotedCsvCellIsACharacterOfIt) {
    const struct {
        const char* name;
        std::string bytes;
        int rows;
        std::vector<std::string> row1;
    } cases[] = {
        {"a quote inside an unquoted cell", "a,b\nw,5\" screen,z\nc,d\n", 3, {"w", "5\" screen", "z"}},
        {"a quote inside the last cell of the file", "a,b\nw,x,5\" screen\n", 2, {"w", "x", "5\" screen"}},
        {"a nickname in quotes", "a,b\nRobert \"Bob\",+15550100\n", 2, {"Robert \"Bob\"", "+15550100"}},
        {"quotes that would pair up", "a,b\nAnn \"Nick\" Smith,\"x\"\n", 2, {"Ann \"Nick\" Smith", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(openCsv(c.bytes), c.rows);
        int first = 0, end = 0;
        ASSERT_EQ(sheetGetRowRange(1, first, end), 1);
        ASSERT_EQ(end, static_cast<int>(c.row1.size()));
        for (int column = 0; column < end; ++column)
            EXPECT_EQ(textOf(cell(1, column)), c.row1[static_cast<std::size_t>(column)]) << column;
        EXPECT_EQ(sheetFaultColumn(1), -1);
        sheetClose();
    }
}

TEST_F(SheetReader, CallsThatCannotBeServed) {
    char type[8];
    char buffer[8];
    ASSERT_EQ(openCsv("a\n"), 1);
    EXPECT_EQ(sheetGetCell(0, 0, type, buffer, 1), kSheetBufferTooSmall);
    sheetClose();

    int first = 0, count = 0;
    sheetSetFileType(7);
    EXPECT_EQ(sheetOpen((home() / "Documents").string(), first, count), kSheetUnknownFileType);
    EXPECT_EQ(sheetGetCell(0, 0, type, buffer, sizeof buffer), kSheetUnknownFileType);
    EXPECT_EQ(sheetClose(), 0);

    sheetSetFileType(kSheetFileTypeCsv);
    EXPECT_EQ(sheetOpen((home() / "Documents" / "missing.csv").string(), first, count), -1);
    sheetSetFileType(kSheetFileTypeXls);
    EXPECT_LT(sheetOpen((home() / "Documents" / "missing.xls").string(), first, count), 0);
    sheetSetFileType(kSheetFileTypeXlsx);
    EXPECT_LT(sheetOpen((home() / "Documents" / "missing.xlsx").string(), first, count), 0);
}

// Only one thread reads a sheet at a time: another thread's calls are
// refused, never served from that sheet, and its open waits until the sheet
// is closed.
TEST_F(SheetReader, AnotherThreadWaitsForTheSheetOrIsRefused) {
    ASSERT_EQ(openCsv("mine,1\nmine,2\n"), 2);
    const auto theirs = home() / "Documents" / "theirs.csv";
    tabulink::test::writeFileBytes(theirs, "theirs\n");

    int refusedCell = 0, refusedRange = 0, refusedClose = 0;
    std::thread intruder([&] {
        char type[8];
        char buffer[64];
        int first = 0, end = 0;
        refusedCell = sheetGetCell(0, 0, type, buffer, sizeof buffer);
        refusedRange = sheetGetRowRange(1, first, end);
        refusedClose = sheetClose();
    });
    intruder.join();
    EXPECT_EQ(refusedCell, kSheetInUse);
    EXPECT_EQ(refusedRange, kSheetInUse);
    EXPECT_EQ(refusedClose, kSheetInUse);
    EXPECT_EQ(textOf(cell(1, 0)), "mine");  // the sheet is still this thread's, at its row

    std::atomic<int> opened{1};
    std::string read;
    std::thread waiting([&] {
        sheetSetFileType(kSheetFileTypeCsv);  // each thread chooses its own file type
        int first = -1, count = -1;
        opened = sheetOpen(theirs.string(), first, count);
        CellRead c = cell(0, 0);
        read = textOf(c);
        sheetClose();
    });
    sheetSetFileType(kSheetFileTypeXls);  // does not change the other thread's choice
    EXPECT_EQ(textOf(cell(1, 1)), "2");
    EXPECT_EQ(sheetClose(), 0);
    waiting.join();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(read, "theirs");
}

// A file in a CSV's place that is not a regular file is refused at once: a
// FIFO would make the reader wait for ever.
TEST_F(SheetReader, OnlyRegularFilesAreReadAsCsv) {
    const auto fifo = home() / "Documents" / "pipe.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    sheetSetFileType(kSheetFileTypeCsv);
    int first = -1, count = -1;
    EXPECT_EQ(sheetOpen(fifo.string(), first, count), -1);
    EXPECT_EQ(sheetOpen((home() / "Documents").string(), first, count), -1);
}

TEST_F(SheetReader, XlsCellsKeepTheirTypes) {
    sheetSetFileType(kSheetFileTypeXls);
    int first = -1, count = -1;
    ASSERT_EQ(sheetOpen(fixturePath("import/group-xlwt.xls").string(), first, count), 0);
    EXPECT_EQ(count, 15);
    CellRead amount = cell(6, 2);
    EXPECT_EQ(amount.result, 1);
    EXPECT_EQ(amount.type, "decimal");
    EXPECT_EQ(textOf(amount), "12.6");
    CellRead name = cell(6, 0);
    EXPECT_EQ(name.type, "unicode");
    EXPECT_EQ(cell(8, 0).result, -1);  // the empty row has no cells
    EXPECT_EQ(cell(15, 0).result, -2);
}

TEST_F(SheetReader, XlsxCellsAreTheirDisplayTexts) {
    sheetSetFileType(kSheetFileTypeXlsx);
    int first = -1, count = -1;
    ASSERT_EQ(sheetOpen(fixturePath("import/group-openpyxl.xlsx").string(), first, count), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 15);
    int firstColumn = -1, endColumn = -1;
    ASSERT_EQ(sheetGetRowRange(5, firstColumn, endColumn), 1);
    EXPECT_EQ(endColumn, 4);
    CellRead heading = cell(5, 0);
    EXPECT_EQ(heading.result, 1);
    EXPECT_EQ(heading.type, "text");
    EXPECT_EQ(textOf(heading), "FirstName");
    // "Mobile" is 6 bytes: a 6-byte buffer has no room for the terminator.
    CellRead cut = cell(5, 1, 6);
    EXPECT_EQ(cut.result, kSheetCellTooLong);
    EXPECT_EQ(cut.type, "");
    EXPECT_EQ(textOf(cell(5, 1, 7)), "Mobile");
    // Column 0 loads a row; the others are read from the row loaded.
    EXPECT_EQ(textOf(cell(6, 0)), "Jos\xc3\xa9");
    EXPECT_EQ(textOf(cell(6, 2)), "12.6");
    EXPECT_EQ(cell(6, 3).result, 1);
    // Row 9 (0-based 8) is not in the sheet.
    EXPECT_EQ(cell(8, 0).result, -1);
    EXPECT_EQ(textOf(cell(9, 0)), "Bob");
    EXPECT_EQ(cell(9, 1).result, 0);
}

}  // namespace
