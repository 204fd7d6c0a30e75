// Every workbook written here is read back by python3-xlrd (xlrd_dump.py) and
// compared cell by cell; the record structure is checked against the stream
// xlrd's own compound-file reader extracts.
#include "core/sheets/XlsWriter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <atomic>
#include <thread>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/sheets/XlsCompoundFileWriter.h"
#include "core/sheets/XlsFormulaWriter.h"
#include "platform/foundation/Unicode.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using tabulink::test::FileSizeCap;
using tabulink::test::TempDir;

// ---- reading back through xlrd ----

void readBack(const fs::path& file, json& out, bool withRecords = false) {
    // readBack needs TABULINK_SOURCE_DIR to find xlrd_dump.py. Its ASSERTs can only return from
    // this void function, so callers wrap each call in ASSERT_NO_FATAL_FAILURE to stop the test as
    // well.
    const char* source = std::getenv("TABULINK_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "TABULINK_SOURCE_DIR is not set";
    const fs::path script = fs::path(source) / "tests/core/sheets/xlrd_dump.py";
    ASSERT_TRUE(fs::exists(script)) << script;
    ASSERT_TRUE(fs::exists("/usr/bin/python3")) << "/usr/bin/python3 is missing; run scripts/install-deps";
    // Single quotes around both paths keep spaces in temporary directory names from splitting the
    // shell command. The --records flag is added only when a test inspects raw records.
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "'" +
                                (withRecords ? " --records" : "");
    // popen captures only the script's standard output, which carries the JSON. Anything written
    // to standard error goes to the test log unparsed.
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    // pclose returns the wait status, so any non-zero exit or a death by signal fails here before
    // the text is parsed.
    const int status = ::pclose(pipe);
    ASSERT_EQ(status, 0) << "xlrd could not read " << file
                         << " (exit status 2: python3-xlrd missing, see scripts/install-deps)";
    // With allow_exceptions false, malformed text gives a discarded value instead of throwing. The
    // next line turns that into a fatal failure.
    out = json::parse(text, nullptr, false);
    ASSERT_FALSE(out.is_discarded()) << "unreadable output of xlrd_dump.py";
    // Any warning xlrd logged while reading counts as a failure, even if every cell reads back
    // correctly.
    EXPECT_EQ(out["log"].get<std::string>(), "") << "xlrd had warnings";
    // Every workbook the writer makes has exactly one worksheet, and it is named Sheet1.
    ASSERT_EQ(out["sheets"].size(), 1u);
    EXPECT_EQ(out["sheets"][0]["name"], "Sheet1");
}

// One expected cell. A numeric value is compared with double tolerance, and any other value, such
// as text, must match exactly.
struct Want {
    int row;
    int col;
    std::string type;  // as xlrd_dump.py names xlrd's cell types
    // This is a number for number, boolean and date cells, and a UTF-8 string for text cells.
    json value;
};

// The sheet holds exactly the wanted cells (xlrd does not list empty ones).
void expectCells(const json& sheet, const std::vector<Want>& wanted) {
    // Indexes the wanted cells by position. If two Wants share a position, the later one wins and
    // the earlier is never checked.
    std::map<std::pair<int, int>, const Want*> byPlace;
    for (const Want& w : wanted) byPlace[{w.row, w.col}] = &w;
    std::set<std::pair<int, int>> seen;
    // Each cell xlrd reports must be a wanted one. An unexpected cell is reported, and the loop
    // goes on so one run shows every stray cell.
    for (const json& cell : sheet["cells"]) {
        const std::pair<int, int> place{cell["row"].get<int>(), cell["col"].get<int>()};
        SCOPED_TRACE(testing::Message() << "cell row " << place.first << " column " << place.second);
        const auto it = byPlace.find(place);
        if (it == byPlace.end()) {
            ADD_FAILURE() << "unexpected cell " << cell.dump().substr(0, 200);
            continue;
        }
        seen.insert(place);
        const Want& w = *it->second;
        EXPECT_EQ(cell["type"].get<std::string>(), w.type);
        // Numbers go through EXPECT_DOUBLE_EQ, because values such as 12.6 or 5400/86400 come back
        // as doubles that need not be bit-identical to the literal.
        if (w.value.is_number()) {
            ASSERT_TRUE(cell["value"].is_number()) << cell["value"].dump().substr(0, 200);
            EXPECT_DOUBLE_EQ(cell["value"].get<double>(), w.value.get<double>());
        } else {
            EXPECT_EQ(cell["value"], w.value);
        }
    }
    // A second pass catches wanted cells that xlrd never listed, for example an empty text that
    // the writer left out.
    for (const Want& w : wanted)
        EXPECT_TRUE(seen.count({w.row, w.col})) << "missing cell row " << w.row << " column " << w.col;
}

// findCell scans linearly and returns a pointer into the sheet's JSON, valid only while that dump
// lives. nullptr means no cell at that position, which the type test uses to prove a value was not
// written.
const json* findCell(const json& sheet, int row, int col) {
    for (const json& cell : sheet["cells"])
        if (cell["row"] == row && cell["col"] == col) return &cell;
    return nullptr;
}

// One record from the workbook stream. The tests read a record's first data field at body index 0,
// so body holds the data after the record's type and length.
struct Record {
    // The position of the record's start within the workbook stream. DBCELL and INDEX fields are
    // compared against it.
    uint32_t offset;
    uint16_t type;
    std::string body;
    // Assembles a little-endian 32-bit field. Indexing is unchecked, so at + 4 must not exceed
    // body.size().
    uint32_t u32(std::size_t at) const {
        return uint32_t(uint8_t(body[at])) | uint32_t(uint8_t(body[at + 1])) << 8 |
               uint32_t(uint8_t(body[at + 2])) << 16 | uint32_t(uint8_t(body[at + 3])) << 24;
    }
    // Same as u32 for a 2-bit... a 2-byte field. Each uint8_t is promoted to int before the shift,
    // so the high byte is not lost. Example: bytes 0x20, 0x00 give 32.
    uint16_t u16(std::size_t at) const { return uint16_t(uint8_t(body[at]) | uint8_t(body[at + 1]) << 8); }
};

// Each entry of the dump's record list is an array. Index 0 is the offset, 1 is the type and 3 is
// the body in hex; index 2 is not read here.
std::vector<Record> recordsOf(const json& dump) {
    std::vector<Record> out;
    for (const json& r : dump["records"]["list"]) {
        const std::string hex = r[3].get<std::string>();
        std::string body;
        // Two hex digits become one byte, so "0a1f" gives bytes 0x0a and 0x1f. A trailing odd
        // digit would be dropped.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) body.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
        out.push_back({r[0].get<uint32_t>(), r[1].get<uint16_t>(), body});
    }
    return out;
}

// Lowercase hex, two digits per byte; byte 0xC0 becomes "c0". Comparing hex strings makes a token
// mismatch print readable bytes.
std::string hexOf(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// ---- writing ----

struct In {
    // The type name passed to xlsWriteCell, such as "unicode", "text" or "integer". An unknown
    // name is written as text.
    std::string type;
    std::string text;  // UTF-8
};

// Writes `rows` through the UTF-8 entry point, each row padded to `colCount`.
int writeWorkbook(const fs::path& path, const std::vector<std::vector<In>>& rows, int colCount) {
    // The column count is repeated in every cell call, and the writer refuses a count that differs
    // from the one given here.
    int rc = xlsWriteOpen(path.string(), int(rows.size()), colCount);
    if (rc != kXlsWriteOk) return rc;
    for (const auto& row : rows) {
        for (int c = 0; c < colCount; ++c) {
            // Rows shorter than colCount are padded with empty unicode cells. This way every row
            // reaches its last column, which is what moves the writer on to the next row.
            const In cell = std::size_t(c) < row.size() ? row[std::size_t(c)] : In{"unicode", ""};
            rc = xlsWriteCell(colCount, c, cell.type, cell.text);
            // On the first refused cell, close releases the workbook, but the cell's own code is
            // returned rather than close's.
            if (rc != kXlsWriteOk) {
                (void)xlsWriteClose();
                return rc;
            }
        }
    }
    return xlsWriteClose();
}

// Only names, one level deep. The tests use it to prove that no temporary file or partial workbook
// is left beside the target.
std::set<std::string> filesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Reads a little-endian 32-bit field of the compound file header. at + 4 must not exceed
// bytes.size().
uint32_t le32At(const std::vector<unsigned char>& bytes, std::size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// ---- read back by xlrd ----

TEST(XlsWriterReadBack, OneCell) {
    TempDir dir;
    const fs::path path = dir.path() / "one.xls";
    ASSERT_EQ(xlsWriteOpen(path.string(), 1, 1), kXlsWriteOk);
    const std::u16string hello = u"Hello";
    // The UTF-16 entry point takes an explicit unit count, so "Hello" passes 5.
    ASSERT_EQ(xlsWriteCell(1, 0, "unicode", int(hello.size()), hello.data()), kXlsWriteOk);
    // The size checked next works out to 512 + 4096 + 512 + 512 = 5632 bytes for this single short
    // cell.
    ASSERT_EQ(xlsWriteClose(), kXlsWriteOk);

    // Header, the stream padded to 4096 bytes, one FAT and one directory sector.
    EXPECT_EQ(fs::file_size(path), 512u + 4096u + 512u + 512u);
    json dump;
    ASSERT_NO_FATAL_FAILURE(readBack(path, dump));
    expectCells(dump["sheets"][0], {{0, 0, "text", "Hello"}});
    // The defined name reaches one row and one column past the sheet.
    ASSERT_EQ(dump["names"].size(), 1u);
    EXPECT_EQ(dump["names"][0]["name"], "Categories");
    // For a 1 x 1 sheet both upper bounds read 2. For the largest sheet, checked further down,
    // they read 65536 and 256, so the name's area stays within the sheet's limits there.
    EXPECT_EQ(dump["names"][0]["area"], json({0, 2, 0, 2}));
}

TEST(XlsWriterReadBack, ThirtyThreeRowsMakeTwoBlocksWithTheirIndex) {
    TempDir dir;
    const fs::path path = dir.path() / "rows.xls";
    std::vector<std::vector<In>> rows;
    std::vector<Want> wanted;
    // Row r holds "row r" and the integer r * 7; for example, row 32 holds "row 32" and 224. With
    // 33 rows, the 33rd spills into a second 32-row block.
    for (int r = 0; r < 33; ++r) {
        rows.push_back({{"unicode", "row " + std::to_string(r)}, {"integer", std::to_string(r * 7)}});
        wanted.push_back({r, 0, "text", "row " + std::to_string(r)});
        wanted.push_back({r, 1, "number", r * 7});
    }
    ASSERT_EQ(writeWorkbook(path, rows, 2), kXlsWriteOk);
    json dump;
    ASSERT_NO_FATAL_FAILURE(readBack(path, dump, true));
    expectCells(dump["sheets"][0], wanted);

    // The records come from the --records dump. The map by offset lets the pointers stored in
    // INDEX and DBCELL be followed to the records they name.
    const std::vector<Record> records = recordsOf(dump);
    std::map<uint32_t, const Record*> at;
    std::vector<const Record*> rowRecords, dbCells, bofs;
    const Record* index = nullptr;
    const Record* defColWidth = nullptr;
    const Record* boundSheet = nullptr;
    for (const Record& r : records) {
        at[r.offset] = &r;
        // In BIFF8, 0x0208 is ROW, 0x00D7 is DBCELL, 0x0809 is BOF, 0x020B is INDEX, 0x0055 is
        // DEFCOLWIDTH and 0x0085 is BOUNDSHEET.
        if (r.type == 0x0208) rowRecords.push_back(&r);
        if (r.type == 0x00D7) dbCells.push_back(&r);
        if (r.type == 0x0809) bofs.push_back(&r);
        if (r.type == 0x020B) index = &r;
        if (r.type == 0x0055) defColWidth = &r;
        if (r.type == 0x0085) boundSheet = &r;
    }
    // There is one ROW record per row, and one DBCELL for rows 0–31 plus one for row 32.
    ASSERT_EQ(rowRecords.size(), 33u);
    ASSERT_EQ(dbCells.size(), 2u);
    ASSERT_NE(index, nullptr);
    ASSERT_NE(defColWidth, nullptr);
    ASSERT_NE(boundSheet, nullptr);
    // There are two BOFs, one opening the workbook globals and one opening the worksheet.
    // BOUNDSHEET's first field must hold the stream position of the second.
    ASSERT_EQ(bofs.size(), 2u);
    EXPECT_EQ(boundSheet->u32(0), bofs[1]->offset);

    // INDEX: first row 0, row end 33, where DEFCOLWIDTH is, one DBCELL per block.
    ASSERT_EQ(index->body.size(), 16u + 2 * 4);
    EXPECT_EQ(index->u32(4), 0u);
    EXPECT_EQ(index->u32(8), 33u);
    EXPECT_EQ(index->u32(12), defColWidth->offset);
    EXPECT_EQ(index->u32(16), dbCells[0]->offset);
    EXPECT_EQ(index->u32(20), dbCells[1]->offset);

    // Each DBCELL points back at its block's first ROW record and forward
    // from the second ROW record to each row's first cell record.
    const int blockFirstRow[] = {0, 32};
    // blockFirstRow gives row 0 for block 0 and row 32 for block 1.
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(testing::Message() << "block " << b);
        const Record& db = *dbCells[std::size_t(b)];
        // A DBCELL's first field is the distance back from the DBCELL's own start to its block's
        // first ROW record.
        const auto first = at.find(db.offset - db.u32(0));
        ASSERT_NE(first, at.end());
        ASSERT_EQ(first->second->type, 0x0208);
        EXPECT_EQ(first->second->u16(0), blockFirstRow[b]);
        // After the 4-byte back pointer there is one 2-byte offset per row. Block 0 has (68 − 4) /
        // 2 = 32 of them, and block 1 has (6 − 4) / 2 = 1.
        const std::size_t rowsInBlock = (db.body.size() - 4) / 2;
        EXPECT_EQ(rowsInBlock, b == 0 ? 32u : 1u);
        // A ROW record takes 20 bytes with its header, so first->offset + 20 is where the block's
        // second ROW record would start. The first 2-byte offset runs from there to the first
        // row's first cell.
        uint32_t cellPos = first->second->offset + 20 + db.u16(4);
        for (std::size_t i = 0; i < rowsInBlock; ++i) {
            // Each later offset runs from the previous row's first cell record to this row's first
            // cell record, so the positions accumulate.
            if (i > 0) cellPos += db.u16(4 + 2 * i);
            const auto cell = at.find(cellPos);
            ASSERT_NE(cell, at.end()) << "row " << i;
            // A cell record starts with its row and column. Each row here begins with its column-0
            // text, so the column must be 0.
            EXPECT_EQ(cell->second->u16(0), blockFirstRow[b] + int(i));  // the row's first cell record
            EXPECT_EQ(cell->second->u16(2), 0);
        }
    }
}

TEST(XlsWriterReadBack, SharedStringsGoOnInContinueRecords) {
    TempDir dir;
    const fs::path path = dir.path() / "strings.xls";
    std::vector<std::vector<In>> rows;
    std::vector<Want> wanted;
    for (int r = 0; r < 400; ++r) {
        // Column 0 has non-Latin letters, which need UTF-16, while column 1 is plain 8-bit text.
        // This gives 400 × 2 = 800 distinct strings.
        const std::string name = "Name " + std::to_string(r) + " \xC3\x84\xC3\x96 \xE5\x90\x8D";  // "ÄÖ 名"
        const std::string value = "Value number " + std::to_string(r);
        rows.push_back({{"unicode", name}, {"text", value}});
        wanted.push_back({r, 0, "text", name});
        wanted.push_back({r, 1, "text", value});
    }
    // Texts longer than a record: UTF-16 (with characters outside the BMP)
    // and 8-bit.
    std::string longWide;
    // Each repeat is 4 UTF-16 units, so 3000 repeats are 12000 units or 24000 bytes, far beyond
    // one record's 8224 bytes of data.
    for (int i = 0; i < 3000; ++i) longWide += "a\xE6\xBC\xA2\xF0\x9F\x98\x80";  // a, 漢, 😀: 4 units
    std::string longNarrow;
    // 9000 single-byte characters also exceed 8224 bytes, so the 8-bit path must split too.
    for (int i = 0; i < 9000; ++i) longNarrow.push_back(char('a' + i % 26));
    rows.push_back({{"unicode", longWide}, {"text", longNarrow}});
    wanted.push_back({400, 0, "text", longWide});
    wanted.push_back({400, 1, "text", longNarrow});
    // Surrogate pairs at odd and even unit offsets: wherever a record ends,
    // it must not part one.
    for (int shift = 0; shift < 2; ++shift) {
        std::string pairs(std::size_t(shift), 'b');
        for (int i = 0; i < 6000; ++i) pairs += "\xF0\x9F\x98\x80";
        rows.push_back({{"unicode", pairs}, {"text", pairs}});
        wanted.push_back({401 + shift, 0, "text", pairs});
        wanted.push_back({401 + shift, 1, "text", pairs});
    }
    ASSERT_EQ(writeWorkbook(path, rows, 2), kXlsWriteOk);

    json dump;
    ASSERT_NO_FATAL_FAILURE(readBack(path, dump, true));
    expectCells(dump["sheets"][0], wanted);

    std::size_t sst = 0, continues = 0, sstBytes = 0;
    bool inSst = false;
    for (const Record& r : recordsOf(dump)) {
        // 8224 bytes is the most data one BIFF8 record may hold, and no record of the stream may
        // exceed it.
        EXPECT_LE(r.body.size(), 8224u);
        // 0x00FC is SST and 0x003C is CONTINUE. The totals are 800 + 2 + 4 = 806, and the unique
        // count also being 806 shows the writer does not merge equal strings: rows 401 and 402
        // each store one text twice.
        if (r.type == 0x00FC) {
            ++sst;
            inSst = true;
            sstBytes += r.body.size();
            EXPECT_EQ(r.u32(0), 806u);  // total count
            EXPECT_EQ(r.u32(4), 806u);  // unique count: no sharing
        } else if (r.type == 0x003C && inSst) {
            ++continues;
            sstBytes += r.body.size();
        } else {
            inSst = false;
        }
    }
    EXPECT_EQ(sst, 1u);
    // More than 4 × 8224 bytes of string data need at least four CONTINUEs after the SST.
    EXPECT_GE(continues, 4u);
    EXPECT_GT(sstBytes, 8224u * 4);
}

TEST(XlsWriterReadBack, LineFeedWrapsAndLinesWidenTheColumn) {
    TempDir dir;
    const fs::path path = dir.path() / "lines.xls";
    // Column 0 has a line feed, column 2 is 200 8-bit characters, column 3 is empty and column 4
    // is 30 characters.
    const std::string twoLines = "first line\nsecond line";
    const std::string thirty(30, 'w');
    const std::string twoHundred(200, 'x');
    ASSERT_EQ(writeWorkbook(path, {{{"unicode", twoLines}, {"unicode", "ab"}, {"text", twoHundred}, {"unicode", ""},
                                    {"unicode", thirty}}},
                            5),
              kXlsWriteOk);
    json dump;
    ASSERT_NO_FATAL_FAILURE(readBack(path, dump));
    const json& sheet = dump["sheets"][0];
    expectCells(sheet, {{0, 0, "text", twoLines}, {0, 1, "text", "ab"}, {0, 2, "text", twoHundred},
                        {0, 4, "text", thirty}});
    const json* wrapped = findCell(sheet, 0, 0);
    const json* plain = findCell(sheet, 0, 1);
    ASSERT_TRUE(wrapped && plain);
    // The cell with a line feed gets a different XF index from the plain cell, and xlrd sees its
    // wrap flag set.
    EXPECT_EQ((*wrapped)["xf"], 25);
    EXPECT_EQ((*wrapped)["wrap"], true);
    EXPECT_EQ((*plain)["xf"], 15);
    EXPECT_EQ((*plain)["wrap"], false);

    // Widths in 1/256 of a character: 12 characters plus 2 at least, the
    // longest line plus 2, at most 80 characters; an empty column keeps 12.
    const struct { const char* col; int width; } widths[] = {
        {"0", (12 << 8) + 512}, {"1", (12 << 8) + 512}, {"2", 80 * 256}, {"3", 12 * 256}, {"4", (30 << 8) + 512},
    };
    // Worked widths: column 0's longest line, "second line", is 11 characters, below 12, so (12 +
    // 2) × 256 = 3584. Column 2 would need 202 characters but is capped at 80 × 256 = 20480.
    // Column 4 gets (30 + 2) × 256 = 8192.
    for (const auto& w : widths) {
        SCOPED_TRACE(w.col);
        // value(key, -1) yields -1 when the dump lists no width for that column, so a missing
        // width fails instead of throwing.
        EXPECT_EQ(sheet["widths"].value(w.col, -1), w.width);
    }
}

TEST(XlsWriterReadBack, NonLatinTextSurvivesEveryEntryPoint) {
    // Each pair holds the same text as UTF-16 units and as UTF-8. This covers CJK, accents, emoji
    // with surrogate pairs and a skin-tone modifier, right-to-left script, Cyrillic and Greek, and
    // an embedded line feed.
    const struct { std::u16string units; std::string utf8; } texts[] = {
        {u"漢字かなカナ한국어", "漢字かなカナ한국어"},
        {u"Ça été déjà vu — naïve", "Ça été déjà vu — naïve"},
        {u"Hi 👋🏽 🎉", "Hi 👋🏽 🎉"},
        {u"مرحبا بالعالم", "مرحبا بالعالم"},
        {u"Привет, Ελλάδα", "Привет, Ελλάδα"},
        {u"Zürich\n東京", "Zürich\n東京"},
    };
    TempDir dir;
    const fs::path path = dir.path() / "world.xls";
    // One extra row holds the 8-bit cases after the loop.
    const int rows = int(std::size(texts)) + 1;
    ASSERT_EQ(xlsWriteOpen(path.string(), rows, 3), kXlsWriteOk);
    std::vector<Want> wanted;
    int r = 0;
    for (const auto& t : texts) {
        // UTF-16 units, UTF-8 turned into units, and UTF-8 as 8-bit "text".
        ASSERT_EQ(xlsWriteCell(3, 0, "unicode", int(t.units.size()), t.units.data()), kXlsWriteOk);
        // The UTF-8 string overload converts to UTF-16 units inside the writer.
        ASSERT_EQ(xlsWriteCell(3, 1, "unicode", t.utf8), kXlsWriteOk);
        // A length of 0 with a char pointer is read up to the terminating NUL, as the full text
        // coming back shows. Valid UTF-8 given as "text" is decoded as UTF-8.
        ASSERT_EQ(xlsWriteCell(3, 2, "text", 0, t.utf8.c_str()), kXlsWriteOk);
        for (int c = 0; c < 3; ++c) wanted.push_back({r, c, "text", t.utf8});
        ++r;
    }
    // 8-bit text that is not UTF-8 is Windows-1252.
    ASSERT_EQ(xlsWriteCell(3, 0, "text", 0, "caf\xE9 \x80 5"), kXlsWriteOk);
    // Bytes that are not valid UTF-8 are read as Windows-1252, where 0xE9 is é, 0x80 is € and 0xEF
    // is ï.
    ASSERT_EQ(xlsWriteCell(3, 1, "text", std::string("na\xEFve")), kXlsWriteOk);
    // A null unit pointer with length 0 gives an empty text, and no cell appears for column 2.
    ASSERT_EQ(xlsWriteCell(3, 2, "unicode", 0, nullptr), kXlsWriteOk);
    wanted.push_back({r, 0, "text", "café € 5"});
    wanted.push_back({r, 1, "text", "naïve"});
    ASSERT_EQ(xlsWriteClose(), kXlsWriteOk);

    json dump;
    ASSERT_NO_FATAL_FAILURE(readBack(path, dump));
    expectCells(dump["sheets"][0], wanted);
}

// Each text starts with its position, as in "r12c1 ", and is filled to 520 bytes with letters that
// depend on row, column and index. No two cells share a string, so the SST grows with every cell.
std::string bigText(int row, int col) {
    std::string s = "r" + std::to_string(row) + "c" + std::to_string(col) + " ";
    while (s.size() < 520) s.push_back(char('A' + (row * 3 + col + int(s.size())) % 26));
    return s;
}

TEST(XlsWriterReadBack, LargeWorkbookNeedsDifatSectors) {
    TempDir dir;
    const fs::path path = dir.path() / "large.xls";
    // 2400 × 3 = 7200 texts of 520 characters push the stream past the 13842 sectors that the
    // header's 109 FAT sector slots can map.
    constexpr int kRows = 2400, kCols = 3;  // about 7.6 MB of stream
    ASSERT_EQ(xlsWriteOpen(path.string(), kRows, kCols), kXlsWriteOk);
    std::vector<Want> wanted;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            const std::string text = bigText(r, c);
            ASSERT_EQ(xlsWriteCell(kCols, c, "unicode", text), kXlsWriteOk);
            wanted.push_back({r, c, "text", text});
        }
    }
    ASSERT_EQ(xlsWriteClose(), kXlsWriteOk);

    // More than the header's 109 FAT sector numbers: a DIFAT sector is in use.
    const std::vector<unsigned char> file = tabulink::test::readFileBytes(path);
    // Header offset 44 holds the FAT sector count, 68 the first DIFAT sector and 72 the DIFAT
    // sector count. 0xFFFFFFFE is the compound file end-of-chain marker, so a DIFAT chain must
    // actually start.
    ASSERT_GE(file.size(), 512u);
    EXPECT_GT(le32At(file, 44), 109u);          // FAT sectors
    EXPECT_NE(le32At(file, 68), 0xFFFFFFFEu);   // first DIFAT sector
    EXPECT_GE(le32At(file, 72), 1u);            // DIFAT sectors

    json dump;
    ASSERT_NO_FATAL_FAILURE(readBack(path, dump));
    expectCells(dump["sheets"][0], wanted);
}

TEST(XlsWriterReadBack, EachCellType) {
    // Times and durations are fractions of a day. 12:30:15 is 43200 + 1800 + 15 = 45015 seconds,
    // stored as 45015 / 86400.
    constexpr double kDay = 86400;
    const struct Case {
        const char* type;
        const char* text;
        const char* xlrdType;  // nullptr: no cell
        double value;
        const char* format;
    } cases[] = {
        {"integer", "42", "number", 42, "General"},
        {"integer", "-7", "number", -7, "General"},
        {"integer", "1,234,567", "number", 1234567, "General"},
        {"integer", "536870911", "number", 536870911, "General"},  // the largest RK integer
        {"integer", "999999999", "number", 999999999, "General"},  // past it
        {"integer", "-99999999", "number", -99999999, "General"},
        {"integer", "1234567890", "number", 0, "General"},         // ten digits
        {"integer", "12a", "number", 0, "General"},
        {"integer", "", "number", 0, "General"},
        {"decimal", "12.6", "number", 12.6, "General"},
        {"decimal", "-0.25", "number", -0.25, "General"},
        {"decimal", "1,234.5", "number", 1234.5, "General"},
        {"decimal", "1e5", "number", 0, "General"},
        {"decimal", "12345678901234567890", "number", 0, "General"},  // 20 characters
        {"boolean", "TRUE", "boolean", 1, "General"},
        {"boolean", "True", "boolean", 1, "General"},
        {"boolean", "true", "boolean", 1, "General"},
        {"boolean", "1", "boolean", 1, "General"},
        {"boolean", "yes", "boolean", 0, "General"},
        {"boolean", "FALSE", "boolean", 0, "General"},
        {"date", "2024-02-29", "date", 45351, "m/d/yyyy;@"},
        {"date", "2024-3-5", "date", 45356, "m/d/yyyy;@"},
        {"date", "3/15/2024", "date", 45366, "m/d/yyyy;@"},
        {"date", "20240315", "date", 45366, "m/d/yyyy;@"},
        {"date", "1900-01-01", "date", 1, "m/d/yyyy;@"},
        {"date", "1900-02-28", "date", 59, "m/d/yyyy;@"},
        {"date", "1900-02-29", "date", 60, "m/d/yyyy;@"},  // the day spreadsheets count in 1900
        {"date", "1900-03-01", "date", 61, "m/d/yyyy;@"},
        {"date", "2900-12-31", "date", 365609, "m/d/yyyy;@"},
        {"date", "2024-02-30", nullptr, 0, nullptr},
        {"date", "2023-02-29", nullptr, 0, nullptr},
        {"date", "1899-12-31", nullptr, 0, nullptr},
        {"date", "2901-01-01", nullptr, 0, nullptr},
        {"date", "2024-13-01", nullptr, 0, nullptr},
        {"date", "15.03.2024", nullptr, 0, nullptr},
        {"time", "12:30:15", "date", 45015 / kDay, "h:mm:ss"},
        {"time", "7:5:3", "date", 25503 / kDay, "h:mm:ss"},
        {"time", "063000", "date", 23400 / kDay, "h:mm:ss"},
        {"time", "noon", "date", 0, "h:mm:ss"},
        {"duration", "1:30", "date", 5400 / kDay, "h:mm"},
        {"duration", "0130", "date", 5400 / kDay, "h:mm"},
        {"duration", "0:01", "date", 60 / kDay, "h:mm"},
        {"duration", "0:00", nullptr, 0, nullptr},
        {"duration", "long", nullptr, 0, nullptr},
        {"text", "plain", "text", 0, "General"},
        {"no such type", "taken as text", "text", 0, "General"},
    };
    TempDir dir;
    const fs::path path = dir.path() / "types.xls";
    const int rows = int(std::size(cases));
    ASSERT_EQ(xlsWriteOpen(path.string(), rows, 1), kXlsWriteOk);
    // Every case is written with length 0 and its C string, one row per case in a single column.
    for (const Case& c : cases) ASSERT_EQ(xlsWriteCell(1, 0, c.type, 0, c.text), kXlsWriteOk) << c.text;
    ASSERT_EQ(xlsWriteClose(), kXlsWriteOk);

    json dump;
    ASSERT_NO_FATAL_FAILURE(readBack(path, dump));
    const json& sheet = dump["sheets"][0];
    // Case r sits in row r. Date serials count 1900-01-01 as 1 and include the nonexistent
    // 1900-02-29 as 60, so 2024-03-05 is 45356. Unparseable numbers and times still write a cell
    // with 0, while invalid dates and zero or unparseable durations write no cell at all.
    for (int r = 0; r < rows; ++r) {
        const Case& c = cases[r];
        SCOPED_TRACE(testing::Message() << c.type << " \"" << c.text << "\"");
        const json* cell = findCell(sheet, r, 0);
        // A null xlrdType means the row must stay empty. An empty row is how the writer rejects
        // the value.
        if (!c.xlrdType) {
            EXPECT_EQ(cell, nullptr) << "a cell was written";
            continue;
        }
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ((*cell)["type"].get<std::string>(), c.xlrdType);
        // Text compares as a string. Numbers, booleans read as 1 or 0, and date serials compare as
        // doubles.
        if (std::string(c.xlrdType) == "text")
            EXPECT_EQ((*cell)["value"], c.text);
        else
            EXPECT_DOUBLE_EQ((*cell)["value"].get<double>(), c.value);
        EXPECT_EQ((*cell)["format"].get<std::string>(), c.format);
        // xlrd treats date, time and duration alike as dates, so the date-format flag must be set
        // exactly for those rows.
        EXPECT_EQ((*cell)["dateFormat"].get<bool>(), std::string(c.xlrdType) == "date");
    }
}

// ---- refusals ----

TEST(XlsWriterRefusals, SizesBeyondTheFormatAreRefusedAtOpen) {
    // Rows above 65536 or below 0, and columns above 256 or below 0, are refused. When both are
    // out of range, as with 100000 × 1000, the rows are reported.
    const struct { int rows; int cols; int expected; } cases[] = {
        {65537, 1, kXlsWriteTooManyRows},
        {-1, 1, kXlsWriteTooManyRows},
        {1, 257, kXlsWriteTooManyColumns},
        {1, -1, kXlsWriteTooManyColumns},
        {100000, 1000, kXlsWriteTooManyRows},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols);
        TempDir dir;
        EXPECT_EQ(xlsWriteOpen((dir.path() / "big.xls").string(), c.rows, c.cols), c.expected);
        // A refusal comes before any file is created and leaves no workbook open, so the following
        // close has nothing to close.
        EXPECT_TRUE(filesIn(dir.path()).empty());
        EXPECT_EQ(xlsWriteClose(), kXlsWriteBadCall);  // nothing is open
    }
}

TEST(XlsWriterRefusals, TheLargestSheetIsWritten) {
    TempDir dir;
    const fs::path path = dir.path() / "full.xls";
    // Opens the full 65536 × 256 sheet.
    ASSERT_EQ(xlsWriteOpen(path.string(), kXlsMaxRows, kXlsMaxColumns), kXlsWriteOk);
    // Column 0 of row 0 is written first. Every later call writes only column 255, which ends its
    // row; the columns skipped in between stay empty.
    ASSERT_EQ(xlsWriteCell(256, 0, "unicode", "first"), kXlsWriteOk);
    for (int r = 0; r < kXlsMaxRows; ++r) {
        // Cells not given before the last column of a row stay empty.
        const std::string text = r == kXlsMaxRows - 1 ? "last" : "";
        ASSERT_EQ(xlsWriteCell(256, 255, "unicode", text), kXlsWriteOk) << r;
    }
    ASSERT_EQ(xlsWriteClose(), kXlsWriteOk);
    json dump;
    ASSERT_NO_FATAL_FAILURE(readBack(path, dump));
    expectCells(dump["sheets"][0], {{0, 0, "text", "first"}, {65535, 255, "text", "last"}});
    // With the sheet at its limits, the defined name's bounds stop at 65536 and 256.
    EXPECT_EQ(dump["names"][0]["area"], json({0, 65536, 0, 256}));
}

TEST(XlsWriterRefusals, TextLongerThanACellHolds) {
    // 32768 units is one more than a cell's text may hold.
    const std::u16string tooLongUnits(32768, u'ж');
    std::string tooLongEmoji;
    // Each emoji is a surrogate pair, so 16384 of them come to 32768 units, even though the UTF-8
    // string is 65536 bytes.
    for (int i = 0; i < 16384; ++i) tooLongEmoji += "\xF0\x9F\x98\x80";  // 32768 units
    const struct { const char* name; std::function<int()> write; } cases[] = {
        {"units", [&] { return xlsWriteCell(2, 0, "unicode", int(tooLongUnits.size()), tooLongUnits.data()); }},
        {"utf-8 as unicode", [&] { return xlsWriteCell(2, 0, "unicode", tooLongEmoji); }},
        {"8-bit text", [&] { return xlsWriteCell(2, 0, "text", std::string(32768, 'a')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir.path() / "report.xls";
        // An existing file at the target shows that a refused workbook does not touch what was
        // already there.
        tabulink::test::writeFileBytes(path, "the old report");
        ASSERT_EQ(xlsWriteOpen(path.string(), 2, 2), kXlsWriteOk);
        EXPECT_EQ(c.write(), kXlsWriteTextTooLong);
        // After a refusal the workbook is abandoned: every later call, close included, repeats the
        // same code instead of writing.
        EXPECT_EQ(xlsWriteCell(2, 1, "unicode", "next"), kXlsWriteTextTooLong);  // the workbook is abandoned
        EXPECT_EQ(xlsWriteClose(), kXlsWriteTextTooLong);
        // Neither temporary files nor a partial workbook are left, and the old bytes are
        // unchanged.
        EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"report.xls"});
        const std::vector<unsigned char> old = tabulink::test::readFileBytes(path);
        EXPECT_EQ(std::string(old.begin(), old.end()), "the old report");
    }

    // One unit less fits, and replaces the old file.
    TempDir dir;
    const fs::path path = dir.path() / "report.xls";
    tabulink::test::writeFileBytes(path, "the old report");
    const std::u16string longest(32767, u'ж');
    ASSERT_EQ(xlsWriteOpen(path.string(), 1, 1), kXlsWriteOk);
    // 32767 units is the most a cell may hold, and this one is accepted.
    ASSERT_EQ(xlsWriteCell(1, 0, "unicode", int(longest.size()), longest.data()), kXlsWriteOk);
    ASSERT_EQ(xlsWriteClose(), kXlsWriteOk);
    std::string expected;
    // 'ж' is two bytes in UTF-8, so the expected string is 65534 bytes long.
    for (int i = 0; i < 32767; ++i) expected += "ж";
    json dump;
    ASSERT_NO_FATAL_FAILURE(readBack(path, dump));
    expectCells(dump["sheets"][0], {{0, 0, "text", expected}});
}

TEST(XlsWriterRefusals, CallsOutsideTheShapeGivenAtOpen) {
    const struct {
        const char* name;
        // Each misuse runs right after a 2 × 2 open, and its code must then come back from close
        // as well.
        std::function<int()> misuse;  // runs on a workbook of 2 rows x 2 columns
        int expected;
    } cases[] = {
        {"column past the row", [] { return xlsWriteCell(2, 2, "unicode", "x"); }, kXlsWriteBadCall},
        {"negative column", [] { return xlsWriteCell(2, -1, "unicode", "x"); }, kXlsWriteBadCall},
        {"another column count", [] { return xlsWriteCell(3, 0, "unicode", "x"); }, kXlsWriteBadCall},
        {"negative length", [] { return xlsWriteCell(2, 0, "unicode", -1, u"x"); }, kXlsWriteBadCall},
        {"a third row",
         [] {
             // Fills both declared rows. The fifth cell would begin a third row, which the writer
             // refuses.
             for (int r = 0; r < 2; ++r)
                 for (int c = 0; c < 2; ++c)
                     if (int rc = xlsWriteCell(2, c, "integer", "1"); rc != kXlsWriteOk) return rc;
             return xlsWriteCell(2, 0, "integer", "1");
         },
         kXlsWriteBadCall},
        {"close before the last row",
         [] {
             // Writes only the first row. Incomplete is returned here by hand so that the shared
             // check against close's code matches.
             for (int c = 0; c < 2; ++c)
                 if (int rc = xlsWriteCell(2, c, "integer", "1"); rc != kXlsWriteOk) return rc;
             return kXlsWriteIncomplete;  // reported by close below
         },
         kXlsWriteIncomplete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(xlsWriteOpen((dir.path() / "shape.xls").string(), 2, 2), kXlsWriteOk);
        EXPECT_EQ(c.misuse(), c.expected);
        // The error sticks: close reports the same code as the misuse and leaves no file behind.
        EXPECT_EQ(xlsWriteClose(), c.expected);
        EXPECT_TRUE(filesIn(dir.path()).empty());
    }

    // Nothing open.
    EXPECT_EQ(xlsWriteCell(1, 0, "unicode", "x"), kXlsWriteBadCall);
    EXPECT_EQ(xlsWriteClose(), kXlsWriteBadCall);
}

// ---- failures of the file system ----

TEST(XlsWriterFailures, FolderRemovedBeforeCloseIsReported) {
    // In one variant the target folder is gone at close; in the other a new, empty folder of the
    // same name stands in its place.
    for (const bool recreated : {false, true}) {
        SCOPED_TRACE(recreated ? "folder made again" : "folder gone");
        TempDir dir;
        const fs::path folder = dir.path() / "Documents";
        fs::create_directory(folder);
        ASSERT_EQ(xlsWriteOpen((folder / "report_result.xls").string(), 2, 1), kXlsWriteOk);
        ASSERT_EQ(xlsWriteCell(1, 0, "unicode", "Mobile"), kXlsWriteOk);
        // The second cell begins row two, completing the 2-row workbook before close.
        ASSERT_EQ(xlsWriteCell(1, 0, "unicode", "+15550001"), kXlsWriteOk);
        // Removes the folder together with the temporary files while the workbook is still open.
        fs::remove_all(folder);
        if (recreated) fs::create_directory(folder);
        EXPECT_EQ(xlsWriteClose(), kXlsWriteFailed);
        EXPECT_EQ(xlsWriteLastError(), ENOENT);  // the file renamed into place went with the folder
        // A recreated folder stays empty: close does not write the workbook into a different
        // directory that merely has the same path.
        if (recreated)
            EXPECT_TRUE(filesIn(folder).empty());
        else
            EXPECT_FALSE(fs::exists(folder));
    }
}

// Lets the process open only `more` descriptors beyond those it has, for the
// life of the object (holes below the highest one are filled first, so that
// the count is exact).
class DescriptorCap {
public:
    // Raises or lowers only the soft limit. saved_ keeps the previous limits so the destructor can
    // restore them.
    explicit DescriptorCap(int more) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = -1;
        // The highest open descriptor comes from /proc/self/fd, a Linux interface. The iterator's
        // own descriptor may be counted, but it is closed afterwards and becomes a hole.
        for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        // open returns the lowest free descriptor, so each /dev/null fills a hole below highest.
        // The first descriptor above highest is closed at once, and the loop stops.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            if (fd > highest) {
                ::close(fd);
                break;
            }
            fillers_.push_back(fd);
        }
        rlimit cap = saved_;
        // Descriptors 0 to highest are now all in use, so a limit of highest + 1 + more allows
        // exactly `more` new ones. For example, with highest 9 and more 1 the limit is 11, and
        // only descriptor 10 can open.
        cap.rlim_cur = static_cast<rlim_t>(highest + 1 + more);
        // setrlimit fails if the new soft limit exceeds the hard limit. ok() lets the test stop
        // instead of running without a cap.
        ok_ = ::setrlimit(RLIMIT_NOFILE, &cap) == 0;
    }
    ~DescriptorCap() {
        ::setrlimit(RLIMIT_NOFILE, &saved_);
        for (int fd : fillers_) ::close(fd);
    }
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    std::vector<int> fillers_;
    bool ok_ = false;
};

TEST(XlsWriterFailures, WriteFailureIsReportedAndLeavesNoFile) {
    TempDir dir;
    const fs::path path = dir.path() / "report.xls";
    int firstFailure = kXlsWriteOk;
    {
        // Caps the file size at 256 KiB. The stream of 2000 × 4 texts of 100 characters is far
        // larger, so writing fails with EFBIG partway through.
        FileSizeCap cap(256 * 1024);
        ASSERT_TRUE(cap.ok());
        ASSERT_EQ(xlsWriteOpen(path.string(), 2000, 4), kXlsWriteOk);
        for (int r = 0; r < 2000; ++r) {
            for (int c = 0; c < 4; ++c) {
                const int rc = xlsWriteCell(4, c, "unicode", std::string(100, char('a' + c)));
                // Keeps the first code other than Ok. Later calls on the abandoned workbook keep
                // returning Failed.
                if (firstFailure == kXlsWriteOk) firstFailure = rc;
            }
        }
        EXPECT_EQ(xlsWriteClose(), kXlsWriteFailed);
        EXPECT_EQ(xlsWriteLastError(), EFBIG);
    }
    // The failure was already reported by a cell call, not only at close.
    EXPECT_EQ(firstFailure, kXlsWriteFailed);  // seen while the rows were written
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(XlsWriterFailures, OpenFailuresLeaveNothingBehind) {
    TempDir dir;
    // A parent folder that does not exist is a create failure, and the system's ENOENT is kept for
    // xlsWriteLastError.
    EXPECT_EQ(xlsWriteOpen((dir.path() / "missing" / "r.xls").string(), 1, 1), kXlsWriteCannotCreate);
    EXPECT_EQ(xlsWriteLastError(), ENOENT);
    EXPECT_TRUE(filesIn(dir.path()).empty());
    // An empty path is refused before any system call, so the last error reads 0.
    EXPECT_EQ(xlsWriteOpen("", 1, 1), kXlsWriteCannotCreate);
    EXPECT_EQ(xlsWriteLastError(), 0);  // no system call failed

    // No descriptor left after the first file beside the target: the
    // worksheet's temporary file cannot be made, and the first one goes too.
    const fs::path path = dir.path() / "r.xls";
    {
        // One spare descriptor: the first temporary file beside the target takes it, the
        // worksheet's temporary file then fails with EMFILE, and the first file is removed again.
        DescriptorCap cap(1);
        ASSERT_TRUE(cap.ok());
        EXPECT_EQ(xlsWriteOpen(path.string(), 1, 1), kXlsWriteCannotCreateTemp);
        EXPECT_EQ(xlsWriteLastError(), EMFILE);
    }
    EXPECT_TRUE(filesIn(dir.path()).empty());
    // A failed open leaves no workbook open.
    EXPECT_EQ(xlsWriteClose(), kXlsWriteBadCall);
}

// ---- the files beside the target ----

TEST(XlsWriterFiles, TemporaryFilesLiveOnlyWhileWriting) {
    TempDir dir;
    const fs::path path = dir.path() / "list.xls";
    ASSERT_EQ(xlsWriteOpen(path.string(), 2, 1), kXlsWriteOk);
    ASSERT_EQ(xlsWriteCell(1, 0, "unicode", "one"), kXlsWriteOk);
    // Each name ends in characters of its own, so that no file already there
    // is ever taken.
    std::set<std::string> kinds;
    for (const std::string& name : filesIn(dir.path())) {
        // Every file in the folder during writing ends in '$' followed by 8 characters. Grouping
        // by the part up to that '$' gives the five kinds of temporary file.
        const std::size_t mark = name.rfind('$');
        ASSERT_NE(mark, std::string::npos) << name;
        EXPECT_EQ(name.size() - mark - 1, 8u) << name;
        kinds.insert(name.substr(0, mark + 1));
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"list.xls$xlstmp$", "list.xls$tmp$", "list.xls$ssttmp$",
                                            "list.xls$dgtmp$", "list.xls$dotmp$"}));
    // The second cell completes the 2-row workbook. After close only the target remains.
    ASSERT_EQ(xlsWriteCell(1, 0, "unicode", "two"), kXlsWriteOk);
    ASSERT_EQ(xlsWriteClose(), kXlsWriteOk);
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"list.xls"});
}

TEST(XlsWriterFiles, ANameOfTheMostBytesAFileNameMayHaveIsWritten) {
    TempDir dir;
    // 255 bytes, two-byte characters up to the end: the temporary files'
    // names beside it are cut to fit, never inside a character.
    std::string name;
    while (name.size() < 250) name += "\u00e9";
    // 125 two-byte 'é' make 250 bytes, and "x.xls" brings the name to 255 bytes.
    name += "x.xls";
    ASSERT_EQ(name.size(), 255u);
    const fs::path path = dir.path() / name;
    ASSERT_EQ(xlsWriteOpen(path.string(), 1, 1), kXlsWriteOk);
    for (const std::string& file : filesIn(dir.path())) {
        EXPECT_LE(file.size(), 255u) << file;
        // rfind(prefix, 0) == 0 tests whether the name starts with the prefix. Each temporary name
        // keeps at least the first 200 bytes of the target, 100 whole characters, and is cut only
        // from there on.
        EXPECT_EQ(file.rfind(name.substr(0, 200), 0), 0u) << file;
    }
    ASSERT_EQ(xlsWriteCell(1, 0, "unicode", "one"), kXlsWriteOk);
    ASSERT_EQ(xlsWriteClose(), kXlsWriteOk);
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{name});
    json dump;
    ASSERT_NO_FATAL_FAILURE(readBack(path, dump));
    expectCells(dump["sheets"][0], {{0, 0, "text", "one"}});
}

TEST(XlsWriterFiles, OpeningAgainAbandonsTheUnfinishedWorkbook) {
    TempDir dir;
    ASSERT_EQ(xlsWriteOpen((dir.path() / "first.xls").string(), 3, 1), kXlsWriteOk);
    ASSERT_EQ(xlsWriteCell(1, 0, "unicode", "unfinished"), kXlsWriteOk);
    const fs::path second = dir.path() / "second.xls";
    // Opening the second workbook while the first is unfinished drops the first one with its
    // temporary files, so first.xls never appears.
    ASSERT_EQ(writeWorkbook(second, {{{"unicode", "done"}}}, 1), kXlsWriteOk);
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"second.xls"});
    json dump;
    ASSERT_NO_FATAL_FAILURE(readBack(second, dump));
    expectCells(dump["sheets"][0], {{0, 0, "text", "done"}});
}

// Saving over a file that is there: files of the temporary names stay as
// they were, a link is written through and stays a link, a read-only file is
// refused and kept.
TEST(XlsWriterFiles, FilesNamedLikeTemporariesAreLeftAlone) {
    TempDir dir;
    const fs::path path = dir.path() / "report.xls";
    // Files with the temporary names but without the 8 extra characters the writer adds.
    for (const char* suffix : {"$xlstmp$", "$tmp$", "$ssttmp$", "$dgtmp$", "$dotmp$"})
        tabulink::test::writeFileBytes(path.string() + suffix, std::string("keep ") + suffix);
    ASSERT_EQ(writeWorkbook(path, {{{"unicode", "report"}}}, 1), kXlsWriteOk);
    for (const char* suffix : {"$xlstmp$", "$tmp$", "$ssttmp$", "$dgtmp$", "$dotmp$"}) {
        const std::vector<unsigned char> bytes = tabulink::test::readFileBytes(path.string() + suffix);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("keep ") + suffix);
    }
    // The new report plus the five untouched files make six.
    EXPECT_EQ(filesIn(dir.path()).size(), 6u);
}

TEST(XlsWriterFiles, ALinkIsWrittenThroughAndStaysALink) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    const fs::path real = dir.path() / "real" / "list.xls";
    const fs::path link = dir.path() / "list.xls";
    tabulink::test::writeFileBytes(real, "old");
    // The 0640 mode must survive the rewrite through the link.
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink("real/list.xls", link);  // relative, as users make them

    // The workbook goes to the link's target. The link itself stays a relative link with unchanged
    // text.
    ASSERT_EQ(writeWorkbook(link, {{{"unicode", "new"}}}, 1), kXlsWriteOk);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "real/list.xls");
    // The temporary files lived beside the real file and are gone, so only list.xls remains in
    // real/.
    EXPECT_EQ(filesIn(dir.path() / "real"), std::set<std::string>{"list.xls"});
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    json dump;
    ASSERT_NO_FATAL_FAILURE(readBack(real, dump));
    expectCells(dump["sheets"][0], {{0, 0, "text", "new"}});

    // A link to a file not made yet leads to where it belongs.
    const fs::path dangling = dir.path() / "later.xls";
    // The link's target does not exist yet. Writing creates it at real/later.xls and leaves the
    // link in place.
    fs::create_symlink("real/later.xls", dangling);
    ASSERT_EQ(writeWorkbook(dangling, {{{"unicode", "later"}}}, 1), kXlsWriteOk);
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "real" / "later.xls"));

    // Links that go round in a circle lead nowhere.
    fs::create_symlink("loop-b.xls", dir.path() / "loop-a.xls");
    // Two links pointing at each other can never be resolved, so open refuses with CannotCreate.
    fs::create_symlink("loop-a.xls", dir.path() / "loop-b.xls");
    EXPECT_EQ(xlsWriteOpen((dir.path() / "loop-a.xls").string(), 1, 1), kXlsWriteCannotCreate);
}

TEST(XlsWriterFiles, AReadOnlyFileIsRefusedAndKept) {
    TempDir dir;
    const fs::path path = dir.path() / "kept.xls";
    tabulink::test::writeFileBytes(path, "the user's own");
    // Mode 0444 makes the file read-only. Open refuses it with EACCES and keeps its bytes and name
    // unchanged.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(xlsWriteOpen(path.string(), 1, 1), kXlsWriteTargetReadOnly);
    EXPECT_EQ(xlsWriteLastError(), EACCES);
    EXPECT_EQ(xlsWriteClose(), kXlsWriteBadCall);
    const std::vector<unsigned char> bytes = tabulink::test::readFileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the user's own");
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"kept.xls"});

    // So is one read-only through a link; a folder in the way is no file.
    fs::create_symlink("kept.xls", dir.path() / "link.xls");
    // A link to the read-only file is refused the same way.
    EXPECT_EQ(xlsWriteOpen((dir.path() / "link.xls").string(), 1, 1), kXlsWriteTargetReadOnly);
    // A directory at the target path is a create failure reported as EISDIR, not a read-only
    // target.
    fs::create_directory(dir.path() / "folder.xls");
    EXPECT_EQ(xlsWriteOpen((dir.path() / "folder.xls").string(), 1, 1), kXlsWriteCannotCreate);
    EXPECT_EQ(xlsWriteLastError(), EISDIR);

    // A writable file is replaced and keeps its permissions.
    const fs::path mine = dir.path() / "mine.xls";
    // A 0600 file is replaced, and the new file keeps mode 0600.
    tabulink::test::writeFileBytes(mine, "old");
    ASSERT_EQ(::chmod(mine.c_str(), 0600), 0);
    ASSERT_EQ(writeWorkbook(mine, {{{"unicode", "new"}}}, 1), kXlsWriteOk);
    EXPECT_EQ(fs::status(mine).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Two threads never write one workbook: the second waits for the first to
// close, and a thread without the open workbook is refused.
TEST(XlsWriterThreads, AnotherThreadWaitsOrIsRefused) {
    TempDir dir;
    const fs::path first = dir.path() / "first.xls";
    const fs::path second = dir.path() / "second.xls";
    ASSERT_EQ(xlsWriteOpen(first.string(), 2, 1), kXlsWriteOk);
    ASSERT_EQ(xlsWriteCell(1, 0, "unicode", "first"), kXlsWriteOk);

    int refusedCell = 0, refusedClose = 0;
    // The main thread holds the open workbook. Calls from another thread get InUse, and neither
    // call disturbs the workbook the main thread is writing.
    std::thread intruder([&] {
        refusedCell = xlsWriteCell(1, 0, "unicode", "intruder");
        refusedClose = xlsWriteClose();
    });
    intruder.join();
    EXPECT_EQ(refusedCell, kXlsWriteInUse);
    EXPECT_EQ(refusedClose, kXlsWriteInUse);

    std::atomic<int> secondResult{1};
    // This thread's open waits until the main thread closes. Only then can its one-cell workbook
    // be written.
    std::thread waiting([&] { secondResult = writeWorkbook(second, {{{"unicode", "second"}}}, 1); });
    // The main thread carries on writing while the other thread waits in open.
    ASSERT_EQ(xlsWriteCell(1, 0, "unicode", "row two"), kXlsWriteOk);
    ASSERT_EQ(xlsWriteClose(), kXlsWriteOk);
    waiting.join();
    EXPECT_EQ(secondResult, kXlsWriteOk);

    json dump;
    ASSERT_NO_FATAL_FAILURE(readBack(first, dump));
    expectCells(dump["sheets"][0], {{0, 0, "text", "first"}, {1, 0, "text", "row two"}});
    ASSERT_NO_FATAL_FAILURE(readBack(second, dump));
    expectCells(dump["sheets"][0], {{0, 0, "text", "second"}});
}

// ---- formulas ----

// A token list: a big-endian count, then kind, big-endian length, payload.
class Tokens {
public:
    // Appends the kind byte, a 2-byte big-endian length and the payload, then counts the token.
    // For example, add(2, "5") appends 02 00 01 '5'.
    Tokens& add(uint8_t kind, const std::string& payload) {
        body_.push_back(char(kind));
        body_.push_back(char(payload.size() >> 8));
        body_.push_back(char(payload.size() & 0xFF));
        body_ += payload;
        ++count_;
        return *this;
    }
    // A cell token's payload is the row and then the column, each big-endian. cell(5, 2, 3) has
    // the payload 00 02 00 03.
    Tokens& cell(uint8_t kind, uint16_t row, uint16_t col) {
        return add(kind, {char(row >> 8), char(row & 0xFF), char(col >> 8), char(col & 0xFF)});
    }
    // The list starts with the token count, big-endian; three tokens give 00 03 in front of the
    // bodies.
    std::string bytes() const { return std::string{char(count_ >> 8), char(count_ & 0xFF)} + body_; }

private:
    std::string body_;
    int count_ = 0;
};

// For "unicode", the cached value goes in as UTF-16 units with their count. Every other type
// passes length 0 and the C string. The token list is passed as raw bytes with its length.
int writeFormulaCell(int colCount, int col, const char* type, const std::string& value, const Tokens& tokens) {
    const std::string list = tokens.bytes();
    if (std::string(type) == "unicode") {
        const std::u16string units = pf::utf8ToUtf16(value);
        return xlsWriteCellWithFormula(colCount, col, type, int(units.size()), units.data(),
                                       reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
    }
    return xlsWriteCellWithFormula(colCount, col, type, 0, value.c_str(),
                                   reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
}

TEST(XlsWriterFormula, CachedResultsAndTokens) {
    TempDir dir;
    const fs::path path = dir.path() / "formulas.xls";
    // 'q' plus 5000 × '漢' is 5001 UTF-16 units, or 10002 bytes, more than the 8224 a STRING record
    // can hold.
    std::string longText = "q";  // UTF-16: the STRING record needs a CONTINUE
    for (int i = 0; i < 5000; ++i) longText += "\xE6\xBC\xA2";  // 漢
    const struct {
        const char* type;
        std::string value;
        Tokens tokens;
        std::string biff;  // tokens as BIFF8 writes them, by hand
        const char* xlrdType;
        json xlrdValue;
    } cells[] = {
        {"integer", "12", Tokens().cell(5, 0, 0).add(2, "5").add(6, "+"),
         std::string("\x44\x00\x00\x00\xC0\x1E\x05\x00\x03", 9), "number", 12},
        {"unicode", "ab", Tokens().add(0, std::string("a\0", 2)).add(1, std::string("b\0", 2)).add(6, "&"),
         std::string("\x17\x01\x00" "a" "\x17\x01\x01" "b\x00" "\x08", 10), "text", "ab"},
        {"decimal", "3.5", Tokens().add(10, std::string("\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00", 10)).add(9, "\x01SUM"),
         std::string("\x25\x00\x00\x00\x00\x00\xC0\x01\xC0\x22\x01\x04\x00", 13), "number", 3.5},
        {"integer", "-5", Tokens().add(2, "-5"),  // the short integer token holds no sign
         std::string("\x1F\x00\x00\x00\x00\x00\x00\x14\xC0", 9), "number", -5},
        {"boolean", "TRUE", Tokens().cell(12, 2, 3).add(4, "TRUE").add(6, "<>"),
         std::string("\x44\x02\x00\x03\x00\x1D\x01\x0E", 8), "number", 1},
    };
    // One row, with one formula per column.
    const int colCount = int(std::size(cells));
    ASSERT_EQ(xlsWriteOpen(path.string(), 1, colCount), kXlsWriteOk);
    for (int c = 0; c < colCount; ++c)
        ASSERT_EQ(writeFormulaCell(colCount, c, cells[c].type, cells[c].value, cells[c].tokens), kXlsWriteOk) << c;
    ASSERT_EQ(xlsWriteClose(), kXlsWriteOk);

    json dump;
    ASSERT_NO_FATAL_FAILURE(readBack(path, dump, true));
    std::vector<Want> wanted;
    for (int c = 0; c < colCount; ++c) wanted.push_back({0, c, cells[c].xlrdType, cells[c].xlrdValue});
    expectCells(dump["sheets"][0], wanted);
    int seen = 0;
    // 0x0006 is FORMULA. Its column is at byte 2, the token byte count at byte 20, and the
    // translated tokens start at byte 22.
    for (const Record& r : recordsOf(dump)) {
        if (r.type != 0x0006) continue;
        const int col = r.u16(2);
        ASSERT_LT(col, colCount);
        EXPECT_EQ(hexOf(r.body.substr(22)), hexOf(cells[col].biff)) << "column " << col;
        // The stored length must equal the expected token byte count, so no stray bytes follow the
        // tokens.
        EXPECT_EQ(r.u16(20), cells[col].biff.size());
        ++seen;
    }
    EXPECT_EQ(seen, colCount);

    // The long text result, over a STRING record and a CONTINUE.
    TempDir dir2;
    const fs::path longPath = dir2.path() / "long.xls";
    ASSERT_EQ(xlsWriteOpen(longPath.string(), 1, 1), kXlsWriteOk);
    // The cached text result is split over a STRING record and a CONTINUE, and must still read
    // back whole.
    ASSERT_EQ(writeFormulaCell(1, 0, "unicode", longText, Tokens().add(0, std::string("q\0", 2))), kXlsWriteOk);
    ASSERT_EQ(xlsWriteClose(), kXlsWriteOk);
    ASSERT_NO_FATAL_FAILURE(readBack(longPath, dump));
    expectCells(dump["sheets"][0], {{0, 0, "text", longText}});
}

TEST(XlsWriterFormula, BadTokenListsAreRefused) {
    Tokens tooLong;
    // At 9 bytes per token, 1000 tokens come to about 9000 bytes, beyond the 8224 bytes of one
    // record's data.
    for (int i = 0; i < 1000; ++i) tooLong.add(3, "1.5");  // 9 bytes each
    const struct { const char* name; std::string list; int expected; } cases[] = {
        {"unknown kind", Tokens().add(13, "x").bytes(), kXlsWriteFormulaBadToken},
        {"unknown function", Tokens().add(9, "\x01REPT").bytes(), kXlsWriteFormulaBadToken},
        {"column past the sheet", Tokens().cell(5, 0, 256).bytes(), kXlsWriteFormulaBadToken},
        {"list cut short", Tokens().add(2, "12").bytes().substr(0, 5), kXlsWriteFormulaBadToken},
        {"more than a record holds", tooLong.bytes(), kXlsWriteFormulaTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(xlsWriteOpen((dir.path() / "f.xls").string(), 1, 1), kXlsWriteOk);
        EXPECT_EQ(xlsWriteCellWithFormula(1, 0, "decimal", 0, "1", reinterpret_cast<const unsigned char*>(c.list.data()),
                                          int(c.list.size())),
                  c.expected);
        // The refusal sticks to the workbook as well: close repeats it and leaves no file.
        EXPECT_EQ(xlsWriteClose(), c.expected);
        EXPECT_TRUE(filesIn(dir.path()).empty());
    }
}

// ---- the container's arithmetic ----

TEST(XlsCompoundFileLayout, FatAndDifatSectorCounts) {
    // 128 FAT entries per sector must cover the stream, DIFAT, FAT and
    // directory sectors; the header names 109 FAT sectors, each DIFAT sector 127.
    const struct { uint64_t streamLength; uint32_t s, d, f; } cases[] = {
        {100, 8, 0, 1},                  // padded to 4096 bytes
        {4097, 9, 0, 1},
        {126 * 512, 126, 0, 1},          // 126 + 1 FAT + 1 directory = 128
        {127 * 512, 127, 0, 2},
        {13842u * 512, 13842, 0, 109},   // the header's 109 FAT sectors just do
        {13843u * 512, 13843, 1, 110},
        {29970u * 512, 29970, 1, 236},   // 29970 + 1 + 236 + 1 = 236 * 128
        {29971u * 512, 29971, 2, 237},   // a second DIFAT sector for the 237th FAT sector
    };
    // Worked cases: 100 bytes pad to 4096, which is 8 sectors and 1 FAT sector. 126 stream + 1 FAT
    // + 1 directory sector = 128 entries fill one FAT sector, so 127 stream sectors need 2. The
    // header and one DIFAT sector map 109 + 127 = 236 FAT sectors, so a 237th FAT sector needs a
    // second DIFAT sector.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.streamLength);
        // layout returns no value when the stream is too long. Otherwise it gives the stream,
        // DIFAT and FAT sector counts.
        const auto layout = XlsCompoundFileWriter::layout(c.streamLength);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->streamSectors, c.s);
        EXPECT_EQ(layout->difatSectors, c.d);
        EXPECT_EQ(layout->fatSectors, c.f);
    }
    // A stream of exactly 2 GiB is accepted, and one byte more is refused.
    EXPECT_TRUE(XlsCompoundFileWriter::layout(0x80000000u).has_value());
    EXPECT_FALSE(XlsCompoundFileWriter::layout(0x80000001u).has_value());  // past 2 GiB
}

// ---- a delivery report as the export writes it ----

// Also the by-hand check of tests/fixtures/xls_writer/make.sh: with
// TABULINK_XLS_SAMPLE_OUT set, the report is copied there for the
// spreadsheet programs.
TEST(XlsWriterSample, DeliveryReportReadsBack) {
    // A report of eight columns with headings and sample rows. It mixes accents, CJK, emoji,
    // apostrophes and a line feed.
    const std::vector<std::vector<std::string>> rows = {
        {"Define"},
        {"", "Event", "Open day"},
        {"", "Place", "Zürich, Bahnhofstraße 1"},
        {"Message", "Hello {FirstName}, see you at {Event} in {Place}!\nReply STOP to opt out."},
        {"To"},
        {"FirstName", "Mobile", "Note", "SendResult", "ResultCode", "ResultMessage", "SendService", "SendTimeStamp"},
        {"Anna", "+41 79 555 01 01", "", "OK", "", "", "Twilio", "2024-05-01 09:30:00"},
        {"Björn", "+46 70 555 02 02", "VIP", "Failed", "21211", "Invalid 'To' Phone Number", "Twilio",
         "2024-05-01 09:30:15"},
        {"李雷", "+86 138 5555 0303", "", "Duplicated", "", "", "Twilio", "2024-05-01 09:30:30"},
        {"Zoë 👋", "+1 555 0104", "", "Unsent", "", "", "", ""},
    };
    TempDir dir;
    const fs::path path = dir.path() / "Guests_result.xls";
    ASSERT_EQ(xlsWriteOpen(path.string(), int(rows.size()), 8), kXlsWriteOk);
    std::vector<Want> wanted;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < 8; ++c) {
            const std::string text = std::size_t(c) < rows[r].size() ? rows[r][std::size_t(c)] : "";
            ASSERT_EQ(xlsWriteCell(8, c, "unicode", text), kXlsWriteOk);
            // Empty texts produce no cell, so only non-empty texts are expected.
            if (!text.empty()) wanted.push_back({int(r), c, "text", text});
        }
    }
    ASSERT_EQ(xlsWriteClose(), kXlsWriteOk);
    json dump;
    ASSERT_NO_FATAL_FAILURE(readBack(path, dump));
    expectCells(dump["sheets"][0], wanted);

    // The copy happens only when the variable is set, and overwrites any file already at that
    // path.
    if (const char* out = std::getenv("TABULINK_XLS_SAMPLE_OUT"))
        fs::copy_file(path, out, fs::copy_options::overwrite_existing);
}

}  // namespace
