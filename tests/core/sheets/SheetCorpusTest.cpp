// The spreadsheet corpus (tests/fixtures/xls and xlsx: other programs'
// workbooks and those built byte by byte) read through the sheet-reader
// facade, as the import reads it, and by an outside reader: every .xls by
// python3-xlrd (xlrd_dump.py), the .xlsx workbooks by python3-openpyxl
// (openpyxl_dump.py). Every cell either holds must read the same in the
// other: texts byte for byte (rich text runs of blanks, line breaks and tabs
// included), numbers as the same double, booleans, errors; no cell may be
// read by one alone. The few places where the two differ on purpose are
// listed with the reason.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "core/sheets/SheetReader.h"
#include "platform/foundation/Unicode.h"
#include "tests/core/sheets/XlsExpectation.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using tabulink::test::fixturePath;

// One cell as the facade hands it out.
struct Read {
    std::int32_t result = 0;
    std::string type;
    std::string text;  // UTF-8
};

using Sheet = std::map<std::pair<int, int>, Read>;

// Every cell of the first sheet through the facade, rows in order, each from
// column 0 to its end; empty cells left out.
Sheet readThroughFacade(const fs::path& file, std::int32_t fileType) {
    Sheet sheet;
    sheetSetFileType(fileType);
    std::int32_t first = 0, rows = 0;
    const std::int32_t opened = sheetOpen(file.string(), first, rows);
    EXPECT_EQ(opened, 0) << file;
    if (opened != 0) return sheet;
    std::vector<char> buffer(1 << 20);
    for (std::int32_t r = 0; r < rows; ++r) {
        std::int32_t firstColumn = 0, end = 0;
        if (sheetGetRowRange(r, firstColumn, end) != 1) continue;
        for (std::int32_t c = 0; c < end; ++c) {
            char type[8] = {};
            Read cell;
            cell.result = sheetGetCell(r, c, type, buffer.data(), static_cast<std::int32_t>(buffer.size()));
            if (cell.result == -1 || cell.result == -2) break;  // the row is not there after all
            if (cell.result == 0) continue;
            cell.type = type;
            if (cell.result == 1 && cell.type == "unicode") {
                const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
                const std::size_t count = (static_cast<std::size_t>(b[0]) << 8) | b[1];
                std::u16string units;
                for (std::size_t i = 0; i < count; ++i)
                    units.push_back(static_cast<char16_t>(b[2 + 2 * i] | (b[3 + 2 * i] << 8)));
                cell.text = pf::utf16ToUtf8(units);
            } else if (cell.result == 1) {
                cell.text = buffer.data();
            }
            // A picture anchored there comes through the facade as its empty text.
            if (cell.result == 1 && cell.text.empty() && fileType == kSheetFileTypeXlsx) continue;
            sheet[{r, c}] = cell;
        }
    }
    EXPECT_EQ(sheetClose(), 0);
    return sheet;
}

// What a Python script (tests/core/sheets/SCRIPT) prints about `file`, as JSON.
json runScript(const char* script, const fs::path& file) {
    const char* source = std::getenv("TABULINK_SOURCE_DIR");
    EXPECT_NE(source, nullptr) << "TABULINK_SOURCE_DIR is not set";
    if (!source) return json();
    EXPECT_TRUE(fs::exists("/usr/bin/python3")) << "/usr/bin/python3 is missing; run scripts/install-deps --tests";
    const auto outcome = tabulink::test::runCommand("/usr/bin/python3 '" + (fs::path(source) / "tests/core/sheets" /
                                                                            script).string() +
                                                    "' '" + file.string() + "'");
    // Exit status 2: the outside reader is not installed (scripts/install-deps --tests).
    EXPECT_EQ(outcome.status, 0) << script << " could not read " << file << ": " << outcome.output;
    // Anything the reader said on standard error comes first; the JSON is one line.
    const std::size_t start = outcome.output.find('{');
    json out = json::parse(start == std::string::npos ? std::string() : outcome.output.substr(start), nullptr, false);
    EXPECT_FALSE(out.is_discarded()) << script << " printed no JSON for " << file;
    return out.is_discarded() ? json() : out;
}

// A number the reader wrote out, as a double; NaN for text that is none.
double numberOf(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    return text.empty() || *end != '\0' ? std::nan("") : value;
}

// A cell where this reader and the outside reader differ on purpose.
struct ReaderDifference {
    const char* file;
    int row, column;
    const char* why;
};

const ReaderDifference kReaderDifferences[] = {
    // 8-bit text of a BIFF8 file is Latin-1 by the format's letter; this
    // reader takes 8-bit text that is not Latin-1 in practice as what its
    // writers meant: UTF-8 when it is valid UTF-8, else Windows-1252.
    {"built-cells.xls", 0, 1, "Windows-1252 bytes (the euro sign, curly quotes)"},
    {"built-cells.xls", 0, 2, "UTF-8 bytes in an 8-bit label"},
    {"built-sst.xls", 4, 0, "a Windows-1252 euro sign in an 8-bit shared string"},
    // The same cell written twice: this reader takes the first record, xlrd the last.
    {"built-cells.xls", 9, 0, "a cell written twice"},
};

const ReaderDifference* differenceAt(const std::string& file, int row, int column) {
    for (const ReaderDifference& d : kReaderDifferences)
        if (file == d.file && row == d.row && column == d.column) return &d;
    return nullptr;
}

// The outside reader's cells against the facade's, one file.
void expectSameCells(const std::string& name, const Sheet& ours, const json& theirs, bool xlsx) {
    std::set<std::pair<int, int>> judged;
    std::set<int> hiddenRows;
    if (xlsx && theirs.contains("hiddenRows"))
        for (const json& r : theirs["hiddenRows"]) hiddenRows.insert(r.get<int>());
    const json& cells = xlsx ? theirs["cells"] : theirs["sheets"][0]["cells"];
    for (const json& cell : cells) {
        const int row = cell["row"].get<int>(), column = cell["col"].get<int>();
        const std::string kind = cell["type"].get<std::string>();
        SCOPED_TRACE(name + " row " + std::to_string(row) + " column " + std::to_string(column) + ": " +
                     cell.dump().substr(0, 300));
        judged.insert({row, column});
        if (differenceAt(name, row, column)) continue;
        // A hidden row reads as missing: the import passes it over on purpose.
        if (hiddenRows.count(row)) continue;
        const auto found = ours.find({row, column});
        ASSERT_NE(found, ours.end()) << "the program reads no value there";
        const Read& got = found->second;
        ASSERT_EQ(got.result, 1) << "the program cannot read it";
        const json& value = cell["value"];
        if (kind == "text") {
            EXPECT_TRUE(got.type == "unicode" || got.type == "text") << got.type;
            EXPECT_EQ(got.text, value.get<std::string>());
        } else if (kind == "number") {
            const std::string format = cell["format"].get<std::string>();
            if (format == "General" || format == "@") {
                // The same double, written without an exponent in its range.
                EXPECT_EQ(numberOf(got.text), value.get<double>()) << got.text;
            } else {
                // Shown as its format shows it (the number-format workbooks
                // below judge the text).
                EXPECT_FALSE(got.text.empty()) << "formatted by " << format;
            }
        } else if (kind == "date") {
            // Shown as its format shows it (the renderer's own tests judge the text).
            EXPECT_FALSE(got.text.empty());
        } else if (kind == "boolean") {
            const bool truth = value.is_boolean() ? value.get<bool>() : value.get<double>() != 0;
            EXPECT_EQ(got.text, truth ? "TRUE" : "FALSE");
        } else if (kind == "error") {
            // openpyxl gives the error's text; xlrd its code, and the text it names it by.
            EXPECT_EQ(got.text, value.is_string() ? value.get<std::string>() : cell["text"].get<std::string>());
        } else {
            ADD_FAILURE() << "a kind of cell this test does not know";
        }
    }
    for (const auto& [at, got] : ours) {
        if (judged.count(at) || differenceAt(name, at.first, at.second)) continue;
        ADD_FAILURE() << name << " row " << at.first << " column " << at.second << ": the program reads \""
                      << got.text << "\" (" << got.result << ") where the outside reader finds nothing";
    }
}

// A fixture as a file: one kept gzip-compressed (NAME.gz) is unpacked first.
fs::path plainFixture(const fs::path& file, const fs::path& folder) {
    if (file.extension() != ".gz") return file;
    const fs::path target = folder / file.stem();
    gzFile in = gzopen(file.c_str(), "rb");
    std::string bytes;
    char chunk[65536];
    for (int n; in && (n = gzread(in, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<std::size_t>(n));
    if (in) gzclose(in);
    tabulink::test::writeFileBytes(target, bytes);
    return target;
}

// The workbooks of the text cells, named one by one so that none can go
// missing unnoticed, and what each stands for.
const struct {
    const char* file;
    const char* holds;
} kTextWorkbooks[] = {
    {"xls/text-records.xls", "the same texts as LABEL, LABELSST, RSTRING and STRING records"},
    {"xls/text-gnumeric-rich.xls", "rich text with blank, line-break and tab runs, as gnumeric writes it (RSTRING)"},
    {"xls/text-gnumeric-large.xls", "400 rows of rich and plain text from gnumeric (RSTRING, LABELSST)"},
    {"xls/text-xlwt-rich.xls", "plain and rich shared strings from python3-xlwt (LABELSST)"},
    {"xlsx/text-rich-inline.xlsx", "rich text runs, whitespace runs among them, in inline strings"},
    {"xlsx/text-rich-shared.xlsx", "the same runs in shared strings"},
};

TEST(SheetCorpus, TextWorkbooksReadAsTheOutsideReadersReadThem) {
    for (const auto& w : kTextWorkbooks) {
        SCOPED_TRACE(std::string(w.file) + ": " + w.holds);
        const fs::path file = fixturePath(w.file);
        ASSERT_TRUE(fs::exists(file));
        const bool xlsx = file.extension() == ".xlsx";
        const Sheet ours = readThroughFacade(file, xlsx ? kSheetFileTypeXlsx : kSheetFileTypeXls);
        const json theirs = runScript(xlsx ? "openpyxl_dump.py" : "xlrd_dump.py", file);
        ASSERT_TRUE(theirs.is_object());
        expectSameCells(file.filename().string(), ours, theirs, xlsx);
        // Every text of these files reads, and there are many.
        EXPECT_GE(ours.size(), 20u);
    }
}

// Every readable .xls fixture (those with an expectation) but those python3-xlrd
// cannot read: BIFF5-form records, which it reads only in BIFF5 workbooks, and
// rich texts continued into CONTINUE records (built here, and gnumeric's).
// Their expectations alone judge them (XlsReaderTest).
TEST(SheetCorpus, EveryXlsFixtureReadsAsPython3XlrdReadsIt) {
    tabulink::test::TempDir dir;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(fixturePath("xls"))) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".expect" || name == "text-biff5-forms.expect" ||
            name == "text-continued.expect" || name == "text-gnumeric-long.expect")
            continue;
        fs::path file = entry.path().parent_path() / (entry.path().stem().string() + ".xls");
        if (!fs::exists(file)) file += ".gz";
        SCOPED_TRACE(file.filename().string());
        file = plainFixture(file, dir.path());
        const Sheet ours = readThroughFacade(file, kSheetFileTypeXls);
        const json theirs = runScript("xlrd_dump.py", file);
        ASSERT_TRUE(theirs.is_object());
        expectSameCells(file.filename().string(), ours, theirs, false);
        ++files;
    }
    EXPECT_GE(files, 16);
}

// The .xlsx fixtures that other programs wrote and openpyxl reads (the
// broken and hostile packages aside).
TEST(SheetCorpus, XlsxWorkbooksReadAsPython3OpenpyxlReadsThem) {
    for (const char* name : {"openpyxl-basic.xlsx", "gnumeric-basic.xlsx", "libreoffice.xlsx",
                             "libreoffice-hidden-sheets.xlsx", "hidden-first-sheets.xlsx", "date1904.xlsx",
                             "missing-rows.xlsx", "formats.xlsx", "lying-dimension.xlsx", "no-positions.xlsx",
                             "empty-rows.xlsx", "text-rich-inline.xlsx", "text-rich-shared.xlsx"}) {
        SCOPED_TRACE(name);
        const fs::path file = fixturePath(std::string("xlsx/") + name);
        const Sheet ours = readThroughFacade(file, kSheetFileTypeXlsx);
        const json theirs = runScript("openpyxl_dump.py", file);
        ASSERT_TRUE(theirs.is_object());
        expectSameCells(name, ours, theirs, true);
    }
}

// One workbook of numbers in percent, decimal, thousands, accounting,
// scientific, literal, currency and Text formats and in General, and in the
// spellings everyday writers use (capital date letters as pandas writes
// them, fills and "?" places, conditions, fractions, optional decimals,
// scaling, fractions of a second, built-in formats stored as their id
// alone): openpyxl's .xlsx, python3-xlwt's .xls of the same and gnumeric's
// .xls of that (the built-in formats by their ids alone in the first two,
// the others in FORMAT records). Every number reads as gnumeric shows it, or
// as Excel and LibreOffice do where gnumeric differs
// (tests/fixtures/xls/make_number_formats.py), in each of the three alike,
// and the facade hands each out as the .xlsx reader does: a formatted number
// as text, so the import takes what the sheet shows, one in General as the
// number.
TEST(SheetCorpus, NumbersReadAsTheirFormatShowsThemInEveryFormat) {
    const tabulink::test::Expectation expected = tabulink::test::readXlsExpectation("number-formats-gnumeric");
    ASSERT_GE(expected.cells.size(), 60u);
    const struct {
        const char* file;
        std::int32_t fileType;
    } workbooks[] = {
        {"xlsx/number-formats.xlsx", kSheetFileTypeXlsx},
        {"xls/number-formats-xlwt.xls", kSheetFileTypeXls},
        {"xls/number-formats-gnumeric.xls", kSheetFileTypeXls},
    };
    for (const auto& w : workbooks) {
        SCOPED_TRACE(w.file);
        const Sheet ours = readThroughFacade(fixturePath(w.file), w.fileType);
        EXPECT_EQ(ours.size(), expected.cells.size());
        for (const auto& [at, want] : expected.cells) {
            SCOPED_TRACE("row " + std::to_string(at.first) + " column " + std::to_string(at.second));
            const auto found = ours.find(at);
            ASSERT_NE(found, ours.end());
            EXPECT_EQ(found->second.text, want.value);
            const bool textual = found->second.type == "text" || found->second.type == "unicode";
            if (w.fileType == kSheetFileTypeXls && want.kind == "number") {
                EXPECT_FALSE(textual) << found->second.type;
            } else {
                EXPECT_TRUE(textual) << found->second.type;
            }
        }
    }
}

}  // namespace
