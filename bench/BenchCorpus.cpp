/*
 * Writes deterministic benchmark spreadsheets into one folder in three shapes: a recipients sheet
 * (a message row, a "To" row, a header, then generated guests), a wide table of typed cells, and a
 * formatted table whose number columns carry number formats. The row generators (row, wideRow,
 * formattedRow) compute each row from its index alone, so every writer that needs row r calls them
 * again instead of storing rows. sheet, wideSheet and formattedSheet each look in their own map,
 * keyed by format and size, and write the file only on the first request for that key, then return
 * the stored path. CSV is written by hand, .xls through the xlsWrite calls or, for the formatted
 * table, as BIFF8 records inside a compound file, and .xlsx as XML parts zipped with minizip. Any
 * write that fails ends the process through giveUp.
 */
#include "bench/BenchCorpus.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <minizip/zip.h>
#include <zlib.h>

#include "core/sheets/BiffRecordWriter.h"
#include "core/sheets/XlsCompoundFileWriter.h"
#include "core/sheets/XlsFormat.h"
#include "core/sheets/XlsWriter.h"
#include "platform/foundation/Unicode.h"
#include "platform/foundation/Sandbox.h"

namespace tabulink::bench {
namespace {

namespace fs = std::filesystem;

// Declared noreturn, so a switch case that ends in this call needs no break after it.
[[noreturn]] void giveUp(const std::string& what, const fs::path& path) {
    std::fprintf(stderr, "bench corpus: %s %s\n", what.c_str(), path.c_str());
    std::abort();
}

// Quoted when the text holds a comma, quote or line break; quotes doubled.
std::string csvField(const std::string& text) {
    // Text with none of the four characters is returned as it is. Otherwise each quote is doubled
    // inside surrounding quotes, so a,"b" becomes "a,""b""".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Writes one line per row, each with kColumns fields and LF line ends. An empty field leaves
// nothing between its commas.
void writeCsv(const fs::path& path, int recipients) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The loop stops once the stream has failed, and close() below brings that failure to the
    // check.
    for (int r = 0; r < BenchCorpus::rowCount(recipients) && out; ++r) {
        const BenchCorpus::Row row = BenchCorpus::row(r);
        std::string line;
        for (int c = 0; c < BenchCorpus::kColumns; ++c) {
            if (c) line += ',';
            line += csvField(row[c]);
        }
        out << line << '\n';
    }
    out.close();
    // A failed open, write or close all show here, and each one aborts.
    if (!out) giveUp("cannot write", path);
}

// Every cell goes to the shared .xls writer as "text". The loops stop at the first code that is
// not kXlsWriteOk.
void writeXls(const fs::path& path, int recipients) {
    const int rows = BenchCorpus::rowCount(recipients);
    int rc = xlsWriteOpen(path.string(), rows, BenchCorpus::kColumns);
    for (int r = 0; r < rows && rc == kXlsWriteOk; ++r) {
        const BenchCorpus::Row row = BenchCorpus::row(r);
        for (int c = 0; c < BenchCorpus::kColumns && rc == kXlsWriteOk; ++c)
            rc = xlsWriteCell(BenchCorpus::kColumns, c, "text", row[c]);
    }
    // xlsWriteClose runs even after a failed open or write, and either failure aborts.
    const int closed = xlsWriteClose();
    if (rc != kXlsWriteOk || closed != kXlsWriteOk) giveUp("the .xls writer refused", path);
}

// Escapes the characters that would break element text or a double-quoted attribute: "A&B" becomes
// "A&amp;B". Apostrophes are left as they are.
std::string xmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The shared strings of a worksheet being written: each text once, cells
// naming it by its index.
class SharedStrings {
public:
    // The index of `text`, added when new; one more cell counted.
    int add(const std::string& text) {
        // A new text gets the next index, the current count of strings. A repeated text keeps its
        // first index: adding "x", "y", "x" returns 0, 1, 0, with 3 cells and 2 unique strings.
        auto [at, added] = index_.try_emplace(text, static_cast<int>(strings_.size()));
        // Stores a pointer to the key held in the map rather than a second copy of the text.
        if (added) strings_.push_back(&at->first);
        ++cells_;
        return at->second;
    }

    // The part "xl/sharedStrings.xml".
    std::string part() const {
        // count is the number of cells that name a string, and uniqueCount is the number of
        // distinct texts.
        std::string shared =
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
            R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count=")" +
            std::to_string(cells_) + "\" uniqueCount=\"" + std::to_string(strings_.size()) + "\">";
        // Entries go out in index order, so the number in a cell's <v> picks the entry at that
        // position.
        for (const std::string* s : strings_) shared += "<si><t>" + xmlEscaped(*s) + "</t></si>";
        return shared + "</sst>";
    }

private:
    std::unordered_map<std::string, int> index_;
    // strings_[i] is the text whose index is i.
    std::vector<const std::string*> strings_;  // in index order; keys of index_
    // Counts every add call, repeats included.
    int cells_ = 0;
};

// The worksheet and its shared-string table, every cell a shared string as
// office programs store text.
std::pair<std::string, std::string> worksheetAndSharedStrings(int recipients) {
    // Builds both parts in one pass, because each text cell needs the index that its string gets
    // in the table.
    const int rows = BenchCorpus::rowCount(recipients);
    SharedStrings strings;
    std::string sheet =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    // The dimension is always given as columns A to E, whatever kColumns is.
    sheet += "<dimension ref=\"A1:E" + std::to_string(rows) + "\"/><sheetData>";
    for (int r = 0; r < rows; ++r) {
        const BenchCorpus::Row row = BenchCorpus::row(r);
        const std::string number = std::to_string(r + 1);
        sheet += "<row r=\"" + number + "\">";
        for (int c = 0; c < BenchCorpus::kColumns; ++c) {
            // An empty value writes no cell at all. The r attribute still places each later cell
            // in its own column.
            if (row[c].empty()) continue;
            sheet += "<c r=\"";
            // A single letter, so this only works for fewer than 27 columns.
            sheet += static_cast<char>('A' + c);
            sheet += number + "\" t=\"s\"><v>" + std::to_string(strings.add(row[c])) + "</v></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    // part() reads the table after the last add, so every index used in the sheet is already
    // listed.
    return {std::move(sheet), strings.part()};
}

// Zips `parts` (name, bytes) into `path` with deflate, as office programs store them.
void zipParts(const fs::path& path, const std::vector<std::pair<const char*, std::string>>& parts) {
    // APPEND_STATUS_CREATE starts a new archive at path.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) giveUp("cannot create", path);
    bool ok = true;
    for (const auto& [name, bytes] : parts) {
        // A zeroed zip_fileinfo gives the entry no date and no attributes.
        zip_fileinfo info{};
        // Once ok is false, the later steps are skipped. zipClose below still runs to release the
        // handle, and then the run aborts.
        ok = ok && zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                         Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
        // The length is cast to unsigned, so a part must stay below that type's range.
        ok = ok && zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    if (zipClose(zip, nullptr) != ZIP_OK || !ok) giveUp("cannot write", path);
}

// Declares the content type of each part in the package, including styles.xml. Only workbooks
// zipped by zipWorkbook use it.
const char* const kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";
// The package's one relationship, which points to the workbook.
const char* const kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";
// One sheet, whose r:id must match rId1 in kWorkbookRels.
const char* const kWorkbook =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
// Links the workbook to its worksheet, shared strings and styles by the ids rId1 to rId3.
const char* const kWorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";
// Style 0 is General, style 1 a date, as openpyxl writes them.
const char* const kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>)"
    R"(<fonts count="1"><font><name val="Calibri"/><family val="2"/><sz val="11"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" pivotButton="0" quotePrefix="0"/>)"
    R"(<xf numFmtId="164" fontId="0" fillId="0" borderId="0" applyNumberFormat="1" xfId="0" pivotButton="0" quotePrefix="0"/>)"
    R"(</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0" hidden="0"/></cellStyles>)"
    R"(</styleSheet>)";

// A workbook of one worksheet with its styles and shared strings.
void zipWorkbook(const fs::path& path, std::string styles, std::string sheet, const SharedStrings& strings) {
    // [Content_Types].xml comes first in the archive. strings.part() is taken here, so every add
    // must be done before this call.
    zipParts(path, {{"[Content_Types].xml", kContentTypes},
                    {"_rels/.rels", kPackageRels},
                    {"xl/workbook.xml", kWorkbook},
                    {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                    {"xl/styles.xml", std::move(styles)},
                    {"xl/worksheets/sheet1.xml", std::move(sheet)},
                    {"xl/sharedStrings.xml", strings.part()}});
}

// The serial day of y-m-d in the 1900 date system (from March 1900 on).
int serialDay(int y, int m, int d) {
    // Shifts the year to begin in March, so a leap day falls at the end of the shifted year.
    y -= m <= 2;
    // Counts 400-year eras of 146097 days. The floor for negative years keeps yoe in the range 0
    // to 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Day of the shifted year, starting at 0 on 1 March.
    const int doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The first terms give days since 1970-01-01, and 25569 is that day's serial. For 2010-01-01:
    // y=2009, era=5, yoe=9, doy=306, doe=3593, so 730485+3593-719468+25569 = 40179. The offset
    // only holds from March 1900 on, because the 1900 system counts a 29 February 1900.
    return era * 146097 + doe - 719468 + 25569;
}

// One letter from A, so c must be between 0 and 25.
std::string columnLetter(int c) { return std::string(1, static_cast<char>('A' + c)); }

// Writes the wide table as a workbook. Text cells become shared strings, dates become serial days
// with style 1, and other types are written as numbers.
void writeWideXlsx(const fs::path& path, int rows) {
    SharedStrings strings;
    std::string sheet =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<sheetPr><outlinePr summaryBelow="1" summaryRight="1"/><pageSetUpPr/></sheetPr>)";
    sheet += "<dimension ref=\"A1:" + columnLetter(BenchCorpus::kWideColumns - 1) + std::to_string(rows) + "\"/>";
    sheet += R"(<sheetViews><sheetView workbookViewId="0"><selection activeCell="A1" sqref="A1"/></sheetView></sheetViews>)"
             R"(<sheetFormatPr baseColWidth="8" defaultRowHeight="15"/><sheetData>)";
    for (int r = 0; r < rows; ++r) {
        const BenchCorpus::WideRow row = BenchCorpus::wideRow(r);
        const std::string number = std::to_string(r + 1);
        sheet += "<row r=\"" + number + "\">";
        for (int c = 0; c < BenchCorpus::kWideColumns; ++c) {
            // Each cell is a pair of a type name and its text.
            const auto& [type, text] = row[static_cast<std::size_t>(c)];
            sheet += "<c r=\"" + columnLetter(c) + number + "\"";
            // Example: type "date" with "2013-04-05" gives serialDay(2013, 4, 5) with style 1.
            // "decimal" and "integer" fall to the else branch and keep their text unchanged as the
            // number.
            if (std::string_view(type) == "text") {
                sheet += " t=\"s\"><v>" + std::to_string(strings.add(text)) + "</v></c>";
            } else if (std::string_view(type) == "date") {
                // "yyyy-mm-dd" as the serial day openpyxl stores.
                const int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(5, 2)),
                          d = std::stoi(text.substr(8, 2));
                sheet += " s=\"1\"><v>" + std::to_string(serialDay(y, m, d)) + "</v></c>";
            } else {
                sheet += " t=\"n\"><v>" + text + "</v></c>";
            }
        }
        sheet += "</row>";
    }
    sheet += R"(</sheetData><pageMargins left="0.75" right="0.75" top="1" bottom="1" header="0.5" footer="0.5"/></worksheet>)";
    // kStyles provides style 1 (yyyy-mm-dd), which the date cells above refer to.
    zipWorkbook(path, kStyles, std::move(sheet), strings);
}

// The type name of each cell goes to xlsWriteCell together with its text, so the .xls writer
// decides how each type is stored.
void writeWideXls(const fs::path& path, int rows) {
    int rc = xlsWriteOpen(path.string(), rows, BenchCorpus::kWideColumns);
    for (int r = 0; r < rows && rc == kXlsWriteOk; ++r) {
        const BenchCorpus::WideRow row = BenchCorpus::wideRow(r);
        for (int c = 0; c < BenchCorpus::kWideColumns && rc == kXlsWriteOk; ++c)
            rc = xlsWriteCell(BenchCorpus::kWideColumns, c, row[static_cast<std::size_t>(c)].first,
                              row[static_cast<std::size_t>(c)].second);
    }
    const int closed = xlsWriteClose();
    // xlsWriteClose runs even after a failure, and either failure aborts.
    if (rc != kXlsWriteOk || closed != kXlsWriteOk) giveUp("the .xls writer refused", path);
}

// Only the text of each cell is written, so the types are lost. Lines end in CRLF, not the LF that
// writeCsv uses.
void writeWideCsv(const fs::path& path, int rows) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int r = 0; r < rows && out; ++r) {
        const BenchCorpus::WideRow row = BenchCorpus::wideRow(r);
        std::string line;
        for (int c = 0; c < BenchCorpus::kWideColumns; ++c) {
            if (c) line += ',';
            line += csvField(row[static_cast<std::size_t>(c)].second);
        }
        out << line << "\r\n";
    }
    out.close();
    if (!out) giveUp("cannot write", path);
}

// Writes the recipients workbook with its own parts and no styles part. Its content types and
// workbook relationships therefore leave styles.xml out.
void writeXlsx(const fs::path& path, int recipients) {
    auto [sheet, shared] = worksheetAndSharedStrings(recipients);
    const std::pair<const char*, std::string> parts[] = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
         R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
         R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
         R"(</Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
         R"(</Relationships>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")"
         R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
         R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
         R"(</Relationships>)"},
        {"xl/worksheets/sheet1.xml", std::move(sheet)},
        {"xl/sharedStrings.xml", std::move(shared)},
    };
    // The parts are copied into the vector that zipParts takes.
    zipParts(path, std::vector<std::pair<const char*, std::string>>(std::begin(parts), std::end(parts)));
}

// ---- the formatted table ----

constexpr int kFormattedTexts = BenchCorpus::kFormattedColumns - BenchCorpus::kFormattedNumbers;
constexpr int kFirstOwnFormat = 164;  // the ids of the workbook's own formats start here

// A BIFF8 string: its length, a flags byte and its characters, 8-bit when
// they all fit.
void biffString(BiffRecordWriter& w, const std::string& utf8, bool longLength) {
    // The length counts UTF-16 units. The string is stored in 8 bits when every unit is below
    // 0x100, which holds for Latin-1 accented letters.
    const std::u16string units = pf::utf8ToUtf16(utf8);
    bool eightBit = true;
    for (char16_t c : units) eightBit = eightBit && c < 0x100;
    // The one-byte length is used for font and sheet names and allows at most 255 units. FORMAT
    // and LABEL records use the two-byte length.
    if (longLength) w.u16(static_cast<uint16_t>(units.size()));
    else w.u8(static_cast<uint8_t>(units.size()));
    w.u8(eightBit ? 0 : biff8::kStringUtf16);
    w.chars(units, eightBit);
}

// Writes the BOF record that opens a stream, with the BIFF8 version and the given kind. The four
// fields after the kind are the same fixed values in every stream.
void biffBof(BiffRecordWriter& w, uint16_t kind) {
    w.begin(xlsrecord::kBof);
    w.u16(biff8::kVersion);
    w.u16(kind);
    w.u16(0x15EC);
    w.u16(0x07CD);
    w.u32(0x000000C1);
    w.u32(0x00000006);
    w.end();
}

// Writes an XF record with font 0 and the given format id. style picks the two values that differ
// between a style XF and a cell XF; every other byte is the same for both.
void biffXf(BiffRecordWriter& w, uint16_t format, bool style) {
    w.begin(xlsrecord::kXf);
    w.u16(0);  // font
    w.u16(format);
    w.u16(style ? 0xFFF5 : 0x0001);
    w.u8(0x20);
    w.u8(0);
    w.u8(0);
    w.u8(style ? 0x00 : 0x04);
    w.zeros(8);
    w.u8(0xC0);
    w.u8(0x20);
    w.end();
}

// The formatted table as an .xls, as python3-xlwt lays one out: globals
// with a font, the four FORMAT records and the cell formats (XF 15 General,
// 16-19 the four codes), then the sheet's cells as LABEL and NUMBER records.
void writeFormattedXls(const fs::path& path, int rows, bool general) {
    // The globals and the sheet are built in separate writers, so the sheet's offset can go into
    // BOUNDSHEET once the length of the globals is known.
    BiffRecordWriter globals;
    biffBof(globals, biff8::kGlobalsKind);
    globals.begin(xlsrecord::kCodePage);
    globals.u16(1200);
    globals.end();
    // Date mode 0 is the 1900 date system, the one serialDay counts in.
    globals.begin(xlsrecord::kDateMode);
    globals.u16(0);
    globals.end();
    for (int font = 0; font < 4; ++font) {  // as writers do: font 4 is never written
        globals.begin(xlsrecord::kFont);
        globals.u16(200);
        globals.u16(0);
        globals.u16(0x7FFF);
        globals.u16(400);
        globals.u16(0);
        globals.u8(0);
        globals.u8(0);
        globals.u8(0);
        globals.u8(0);
        biffString(globals, "Arial", false);
        globals.end();
    }
    // One FORMAT record per code, with ids from 164 upward in the order of kFormatCodes.
    for (int f = 0; f < BenchCorpus::kFormattedNumbers; ++f) {
        globals.begin(xlsrecord::kFormat);
        globals.u16(static_cast<uint16_t>(kFirstOwnFormat + f));
        biffString(globals, BenchCorpus::kFormatCodes[f], true);
        globals.end();
    }
    // XFs 0 to 14 are style XFs. Cell records then refer to XF 15 (General) and XF 16+k (number
    // column k), so this order must not change.
    for (int i = 0; i < 15; ++i) biffXf(globals, 0, true);
    biffXf(globals, 0, false);  // 15: General
    for (int f = 0; f < BenchCorpus::kFormattedNumbers; ++f)
        biffXf(globals, static_cast<uint16_t>(kFirstOwnFormat + f), false);
    globals.begin(xlsrecord::kBoundSheet);
    // Notes where the offset placeholder sits inside the globals. The globals open the stream, so
    // this position is also its offset in the final stream.
    const std::size_t sheetPositionAt = globals.size();
    globals.u32(0);  // the sheet's BOF, known below
    globals.u8(0);
    globals.u8(0);
    biffString(globals, "Sheet1", false);
    globals.end();
    globals.begin(xlsrecord::kEof);
    globals.end();

    BiffRecordWriter sheet;
    biffBof(sheet, biff8::kWorksheetKind);
    // Rows and columns are given as counts after a first row and column of 0.
    sheet.begin(xlsrecord::kDimensions);
    sheet.u32(0);
    sheet.u32(static_cast<uint32_t>(rows));
    sheet.u16(0);
    sheet.u16(BenchCorpus::kFormattedColumns);
    sheet.u16(0);
    sheet.end();
    for (int r = 0; r < rows; ++r) {
        const BenchCorpus::FormattedRow row = BenchCorpus::formattedRow(r);
        for (int c = 0; c < BenchCorpus::kFormattedColumns; ++c) {
            // The header row is all labels. In other rows, the first kFormattedTexts columns are
            // labels and the rest are NUMBER records.
            const bool text = r == 0 || c < kFormattedTexts;
            sheet.begin(text ? xlsrecord::kLabel : xlsrecord::kNumber);
            // Row and column are 16-bit fields, which limits how many rows this format can take.
            sheet.u16(static_cast<uint16_t>(r));
            sheet.u16(static_cast<uint16_t>(c));
            if (text) {
                sheet.u16(15);
                biffString(sheet, row.texts[static_cast<std::size_t>(c)], true);
            } else {
                // The general twin puts XF 15 on every number, so its values show unformatted.
                // Otherwise number column k gets XF 16+k: column kFormattedTexts+1 uses XF 17 and
                // format id 165.
                sheet.u16(static_cast<uint16_t>(general ? 15 : 16 + c - kFormattedTexts));
                sheet.f64(row.numbers[static_cast<std::size_t>(c - kFormattedTexts)]);
            }
            sheet.end();
        }
    }
    sheet.begin(xlsrecord::kEof);
    sheet.end();

    std::string stream = globals.take();
    // The sheet's BOF starts right after the globals, so the offset is the stream's size at this
    // point.
    BiffRecordWriter::put32(stream, sheetPositionAt, static_cast<uint32_t>(stream.size()));
    stream += sheet.take();
    // layout is empty when the stream is too large for the compound file, and the run then aborts.
    const auto layout = XlsCompoundFileWriter::layout(stream.size());
    if (!layout) giveUp("too large", path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The stream is written after the header sector and padded with zeros up to the layout's
    // padded length, so the trailing sectors start where the layout puts them.
    out << XlsCompoundFileWriter::headerSector(*layout) << stream
        << std::string(layout->paddedStreamLength() - layout->streamLength, '\0')
        << XlsCompoundFileWriter::trailingSectors(*layout);
    out.close();
    if (!out) giveUp("cannot write", path);
}

// The formatted table as an .xlsx: style 0 General, styles 1-4 the codes.
void writeFormattedXlsx(const fs::path& path, int rows, bool general) {
    // The numFmts count of 4 written here, and the cellXfs count of 5 below, match the file only
    // while kFormattedNumbers is 4.
    std::string styles =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="4">)";
    for (int f = 0; f < BenchCorpus::kFormattedNumbers; ++f)
        styles += "<numFmt numFmtId=\"" + std::to_string(kFirstOwnFormat + f) + "\" formatCode=\"" +
                  xmlEscaped(BenchCorpus::kFormatCodes[f]) + "\"/>";
    styles += R"(</numFmts><fonts count="1"><font><name val="Calibri"/><family val="2"/><sz val="11"/></font></fonts>)"
              R"(<fills count="2"><fill><patternFill/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
              R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
              R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
              R"(<cellXfs count="5"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" pivotButton="0" quotePrefix="0"/>)";
    // Style 1+k points to format id 164+k, the same pairing the .xls gets through XF 16+k.
    for (int f = 0; f < BenchCorpus::kFormattedNumbers; ++f)
        styles += "<xf numFmtId=\"" + std::to_string(kFirstOwnFormat + f) +
                  R"(" fontId="0" fillId="0" borderId="0" applyNumberFormat="1" xfId="0" pivotButton="0" quotePrefix="0"/>)";
    styles += R"(</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0" hidden="0"/></cellStyles>)"
              R"(</styleSheet>)";

    SharedStrings strings;
    std::string sheet =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    sheet += "<dimension ref=\"A1:" + columnLetter(BenchCorpus::kFormattedColumns - 1) + std::to_string(rows) +
             "\"/><sheetData>";
    // to_chars writes the shortest text that reads back as the same double, for example 4155550000
    // for row 1's phone number. 32 bytes hold any double.
    char number[32];
    for (int r = 0; r < rows; ++r) {
        const BenchCorpus::FormattedRow row = BenchCorpus::formattedRow(r);
        const std::string rowNumber = std::to_string(r + 1);
        sheet += "<row r=\"" + rowNumber + "\">";
        for (int c = 0; c < BenchCorpus::kFormattedColumns; ++c) {
            sheet += "<c r=\"" + columnLetter(c) + rowNumber + "\"";
            if (r == 0 || c < kFormattedTexts) {
                const std::string& text = row.texts[static_cast<std::size_t>(c)];
                sheet += " t=\"s\"><v>" + std::to_string(strings.add(text)) + "</v></c>";
            } else {
                const auto end = std::to_chars(number, number + sizeof number,
                                               row.numbers[static_cast<std::size_t>(c - kFormattedTexts)]).ptr;
                // Without a style the cell uses style 0, General. That is the general twin.
                if (!general) sheet += " s=\"" + std::to_string(1 + c - kFormattedTexts) + "\"";
                sheet += " t=\"n\"><v>" + std::string(number, end) + "</v></c>";
            }
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    zipWorkbook(path, std::move(styles), std::move(sheet), strings);
}

}  // namespace

// Row 0 holds the headers. Row index n is generated from i = n-1, so a request for N rows gives
// N-1 data rows.
BenchCorpus::WideRow BenchCorpus::wideRow(int index) {
    if (index == 0) {
        return {{{"text", "FirstName"}, {"text", "LastName"}, {"text", "Mobile"}, {"text", "Email"},
                 {"text", "City"}, {"text", "Amount"}, {"text", "Visits"}, {"text", "Joined"}}};
    }
    // The names and cities include non-ASCII letters written as UTF-8 bytes, so every format must
    // carry multibyte text.
    static const char* const kFirst[] = {"Olivia", "Liam", "Zo\xC3\xAB", "Noah", "Am\xC3\xA9lie", "Ethan", "Mia", "Lucas"};
    static const char* const kCities[] = {"Oslo", "Melbourne", "S\xC3\xA3o Paulo", "Toronto", "Lyon", "Auckland"};
    const int i = index - 1;
    char mobile[24];
    // i=1234567 gives "0401 234 567". The parts come from i's millions, thousands and units.
    std::snprintf(mobile, sizeof mobile, "04%02d %03d %03d", (i / 1000000) % 100, (i / 1000) % 1000, i % 1000);
    char amount[24];
    // i=5 gives "15.85": 10+5 before the point, and 185 mod 100 after it.
    std::snprintf(amount, sizeof amount, "%d.%02d", 10 + i % 990, (i * 37) % 100);
    char joined[16];
    // i=5 gives "2015-06-06". Days stay at 28 or below, so every month holds a valid date.
    std::snprintf(joined, sizeof joined, "20%02d-%02d-%02d", 10 + i % 15, 1 + i % 12, 1 + i % 28);
    return {{{"text", kFirst[i % 8]},
             {"text", "Family" + std::to_string(i * 7 % 10007)},
             {"text", mobile},
             {"text", "guest" + std::to_string(i) + "@example.com"},
             {"text", kCities[i % 6]},
             {"decimal", amount},
             {"integer", std::to_string(i % 500)},
             {"date", joined}}};
}

// Makes table-<rows>.<ext> once per format and row count. Later calls return the path stored in
// madeWide_.
const fs::path& BenchCorpus::wideSheet(SheetFormat format, int rows) {
    auto key = std::make_pair(format, rows);
    if (auto it = madeWide_.find(key); it != madeWide_.end()) return it->second;
    fs::path path = folder_ / ("table-" + std::to_string(rows) + "." + extension(format));
    switch (format) {
        case SheetFormat::Csv: writeWideCsv(path, rows); break;
        case SheetFormat::Xls: writeWideXls(path, rows); break;
        case SheetFormat::Xlsx: writeWideXlsx(path, rows); break;
    }
    return madeWide_.emplace(key, std::move(path)).first->second;
}

// Applied in order to numbers[0] to numbers[3]: the phone number, the amount, the date and the
// date with a time.
const char* const BenchCorpus::kFormatCodes[kFormattedNumbers] = {
    "[<=9999999]###-####;(###) ###-####",
    "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)",
    "YYYY-MM-DD",
    "YYYY-MM-DD HH:MM:SS",
};

// Row 0 fills only the texts, and the writers always treat it as labels. Other rows come from i =
// index-1.
BenchCorpus::FormattedRow BenchCorpus::formattedRow(int index) {
    FormattedRow row;
    if (index == 0) {
        row.texts = {"FirstName", "LastName", "Email", "City", "Mobile", "Amount", "Joined", "LastVisit"};
        return row;
    }
    static const char* const kFirst[] = {"Olivia", "Liam", "Zo\xC3\xAB", "Noah", "Am\xC3\xA9lie", "Ethan", "Mia", "Lucas"};
    static const char* const kCities[] = {"Oslo", "Melbourne", "S\xC3\xA3o Paulo", "Toronto", "Lyon", "Auckland"};
    const int i = index - 1;
    row.texts[0] = kFirst[i % 8];
    row.texts[1] = "Family" + std::to_string(i * 7 % 10007);
    row.texts[2] = "guest" + std::to_string(i) + "@example.com";
    row.texts[3] = kCities[i % 6];
    // Row 1 gets 4155550000, and each later row is one more.
    row.numbers[0] = 4155550000.0 + i;                                             // (415) 555-0000 on
    // Every row with i%7 == 3 is negative. i=3 gives -(10+3+0.11) = -13.11.
    row.numbers[1] = (i % 7 == 3 ? -1 : 1) * (10 + i % 990 + (i * 37) % 100 / 100.0);  // some refunds
    row.numbers[2] = serialDay(2010 + i % 15, 1 + i % 12, 1 + i % 28);
    // Adds a fraction of a day counted in seconds. i=1 adds 613/86400, which is 00:10:13.
    row.numbers[3] = serialDay(2024, 1 + i % 12, 1 + i % 28) + (i * 613 % 86400) / 86400.0;
    return row;
}

// general picks the twin file, named formatted-twin-<rows>, which holds the same numbers with no
// formats.
const fs::path& BenchCorpus::formattedSheet(SheetFormat format, int rows, bool general) {
    const auto key = std::make_tuple(format, rows, general);
    if (auto it = madeFormatted_.find(key); it != madeFormatted_.end()) return it->second;
    fs::path path = folder_ / (std::string(general ? "formatted-twin-" : "formatted-") + std::to_string(rows) + "." +
                               extension(format));
    switch (format) {
        case SheetFormat::Xls: writeFormattedXls(path, rows, general); break;
        case SheetFormat::Xlsx: writeFormattedXlsx(path, rows, general); break;
        // A CSV cannot carry number formats, so this case aborts. giveUp never returns, so nothing
        // falls through to the emplace.
        case SheetFormat::Csv: giveUp("a CSV has no formats:", path);
    }
    return madeFormatted_.emplace(key, std::move(path)).first->second;
}

// The corpus is a function-local static, so its folder is chosen on the first call and kept for
// the rest of the run.
BenchCorpus& BenchCorpus::shared() {
    // $TABULINK_BENCH_CORPUS keeps the files after the run, for other
    // programs to read the same ones (bench/others.py).
    static BenchCorpus corpus([] {
        const char* kept = std::getenv("TABULINK_BENCH_CORPUS");
        // Without the variable, the files go to the sandbox's Documents folder.
        if (!kept || !*kept) return pf::Sandbox::documents();
        // This overload of create_directories throws if the folder cannot be made.
        fs::create_directories(kept);
        return fs::path(kept);
    }());
    return corpus;
}

const char* BenchCorpus::extension(SheetFormat format) {
    switch (format) {
        case SheetFormat::Csv: return "csv";
        case SheetFormat::Xls: return "xls";
        case SheetFormat::Xlsx: return "xlsx";
    }
    // Reached only by a value outside the three enumerators.
    return "";
}

// Rows 0 to 2 are fixed: the message template, the "To" label and the column header. Guests start
// at index 3 with i = index-3.
BenchCorpus::Row BenchCorpus::row(int index) {
    switch (index) {
        case 0: return {"Message", "Hi {FirstName}, your table at {Venue} is booked for {Time}. Reply STOP to opt out."};
        case 1: return {"To"};
        case 2: return {"FirstName", "LastName", "Mobile", "Venue", "Time"};
        default: break;
    }
    static const char* const kVenues[] = {"Harbour Room", "Garden Terrace", "Cellar Bar", "Rooftop"};
    const int i = index - 3;
    char mobile[24];
    std::snprintf(mobile, sizeof mobile, "04%02d %03d %03d", (i / 1000000) % 100, (i / 1000) % 1000, i % 1000);
    // Index 3 gives Guest0, Family0, 0400 000 000, Harbour Room, 17:30. Venues repeat every 4
    // rows, and times run from 17:30 to 21:30.
    return {"Guest" + std::to_string(i), "Family" + std::to_string(i * 7 % 10007), mobile, kVenues[i % 4],
            std::to_string(17 + i % 5) + ":30"};
}

// Makes recipients-<n>.<ext> once per format and count. Its row total comes from rowCount.
const fs::path& BenchCorpus::sheet(SheetFormat format, int recipients) {
    auto key = std::make_pair(format, recipients);
    if (auto it = made_.find(key); it != made_.end()) return it->second;
    fs::path path = folder_ / ("recipients-" + std::to_string(recipients) + "." + extension(format));
    switch (format) {
        case SheetFormat::Csv: writeCsv(path, recipients); break;
        case SheetFormat::Xls: writeXls(path, recipients); break;
        case SheetFormat::Xlsx: writeXlsx(path, recipients); break;
    }
    return made_.emplace(key, std::move(path)).first->second;
}

}  // namespace tabulink::bench
