// Feeds the .xlsx reader arbitrary input, the way the import reads a sheet.
//
// An input that starts with "PK" is the whole package. An input that starts
// with a line "cells" is a list of cells (tests/fuzz/SheetCells.h) that the
// harness writes as a worksheet (texts inline and shared, every other one
// as rich text runs that part words from blanks, tabs and line breaks,
// numbers and booleans, as spreadsheet programs write them); reading it back
// gives each cell's text: the text as written, whitespace alone included, a
// number as the shortest text of its value, a boolean as TRUE or FALSE. Any other input is a set of XML parts
// separated by lines "#--#": the worksheet, then shared strings, styles,
// workbook, drawing and drawing relationships, packed into an otherwise
// valid package, so that mutations reach the XML readers rather than
// stopping at the zip layer.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <minizip/zip.h>
#include <tinyxml2.h>

#include "core/sheets/XlsxReader.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Unicode.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/NumberText.h"
#include "tests/fuzz/SheetCells.h"

namespace {

std::string gHome;  // a private temporary home, removed at exit

void removeHome() {
    if (!gHome.empty()) pf::FileManager::removeItem(gHome);
}

const char* const kContentTypes =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";
const char* const kPackageRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";
const char* const kWorkbookRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";
const char* const kDefaultWorkbook =
    R"(<workbook xmlns:r="r"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const char* const kSheetRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target="../drawings/drawing1.xml"/>)"
    R"(</Relationships>)";

std::vector<std::string> splitParts(const std::string& input) {
    std::vector<std::string> parts;
    const std::string separator = "\n#--#\n";
    std::size_t start = 0;
    while (parts.size() < 6) {
        std::size_t at = input.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(input.substr(start));
            break;
        }
        parts.push_back(input.substr(start, at - start));
        start = at + separator.size();
    }
    parts.resize(6);
    return parts;
}

bool writePackage(const std::string& path, std::vector<std::string> parts) {
    parts.resize(6);
    if (parts[3].empty()) parts[3] = kDefaultWorkbook;
    const std::pair<const char*, std::string> entries[] = {
        {"[Content_Types].xml", kContentTypes},
        {"_rels/.rels", kPackageRels},
        {"xl/_rels/workbook.xml.rels", kWorkbookRels},
        {"xl/worksheets/_rels/sheet1.xml.rels", kSheetRels},
        {"xl/worksheets/sheet1.xml", parts[0]},
        {"xl/sharedStrings.xml", parts[1]},
        {"xl/styles.xml", parts[2]},
        {"xl/workbook.xml", parts[3]},
        {"xl/drawings/drawing1.xml", parts[4]},
        {"xl/drawings/_rels/drawing1.xml.rels", parts[5]},
    };
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const auto& [name, data] : entries) {
        ok = ok && zipOpenNewFileInZip(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}


// The text a cell can carry in XML: the characters XML 1.0 allows, less CR
// (which XML reading turns into LF), as UTF-8.
std::string xmlCharacters(const std::u16string& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        const bool allowed = cp == 0x9 || cp == 0xA || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
                             cp >= 0x10000;
        if (allowed) pf::appendUtf8(out, cp);
    }
    return out;
}

std::string escaped(const std::string& text) {
    tinyxml2::XMLPrinter printer(nullptr, true);
    printer.PushText(text.c_str());
    return printer.CStr();
}

std::string cellName(int row, int column) {
    std::string letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

struct Written {
    std::vector<std::string> parts;  // the worksheet, shared strings and styles
    int columns = 1;
    std::vector<std::string> texts;  // each cell's text as it must read back

    // The cells of `row` (of all rows from it on, with `andAfter`) hold no text.
    bool emptyFrom(int32_t row, bool andAfter) const {
        const std::size_t from = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns);
        const std::size_t to = andAfter ? texts.size() : std::min(texts.size(), from + static_cast<std::size_t>(columns));
        for (std::size_t i = from; i < to; ++i)
            if (!texts[i].empty()) return false;
        return true;
    }
};

// A text as rich text runs: its words and the whitespace between them each a
// run of its own, every other one bold, the whitespace runs marked to be
// kept (but every fourth cell's, which writers may leave unmarked).
std::string richRuns(const std::string& text, std::size_t cell) {
    std::string runs;
    const char* const blank = " \t\n";
    for (std::size_t at = 0, k = 0; at < text.size(); ++k) {
        const bool white = std::strchr(blank, text[at]) != nullptr;
        std::size_t end = white ? text.find_first_not_of(blank, at) : text.find_first_of(blank, at);
        if (end == std::string::npos) end = text.size();
        runs += std::string("<r>") + (k % 2 == 0 ? "<rPr><b/></rPr>" : "") +
                (white && cell % 4 == 3 ? "<t>" : "<t xml:space=\"preserve\">") + escaped(text.substr(at, end - at)) +
                "</t></r>";
        at = end;
    }
    return runs;
}

// The worksheet and shared strings for the cells: UTF-16 units as inline
// strings, UTF-8 text as shared strings (texts that are not UTF-8 as their
// bytes' units), every other text as rich text runs; whole numbers and
// decimals as values, booleans as "b" cells.
Written writtenCells(const std::uint8_t* data, std::size_t size) {
    using tabulink::fuzz::SheetCell;
    Written w;
    int& columns = w.columns;
    const std::vector<SheetCell> cells = tabulink::fuzz::sheetCellsOf(data, size, columns);
    std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    std::string shared;
    int sharedCount = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int row = static_cast<int>(i) / columns, column = static_cast<int>(i) % columns;
        if (column == 0) sheet += (row > 0 ? "</row>" : "") + std::string("<row r=\"") + std::to_string(row + 1) + "\">";
        const SheetCell& c = cells[i];
        const std::string ref = "<c r=\"" + cellName(row, column) + "\"";
        if (c.kind == SheetCell::Kind::Units || c.kind == SheetCell::Kind::Utf8) {
            const std::string text = xmlCharacters(c.kind == SheetCell::Kind::Units ? c.units
                                                   : pf::isValidUtf8(c.text) ? tabulink::fuzz::utf16Of(c.text)
                                                                             : std::u16string(c.text.begin(), c.text.end()));
            w.texts.push_back(text);
            const std::string t = i % 2 == 1 ? richRuns(text, i) : "<t xml:space=\"preserve\">" + escaped(text) + "</t>";
            if (c.kind == SheetCell::Kind::Units) {
                sheet += ref + " t=\"inlineStr\"><is>" + t + "</is></c>";
            } else {
                sheet += ref + " t=\"s\"><v>" + std::to_string(sharedCount++) + "</v></c>";
                shared += "<si>" + t + "</si>";
            }
        } else if (c.kind == SheetCell::Kind::Boolean) {
            w.texts.push_back(c.text);
            sheet += ref + " t=\"b\"><v>" + (c.text == "TRUE" ? "1" : "0") + "</v></c>";
        } else {
            w.texts.push_back(tabulink::fuzz::shortestNumberText(std::strtod(c.text.c_str(), nullptr)));
            sheet += ref + "><v>" + c.text + "</v></c>";
        }
    }
    sheet += std::string(cells.empty() ? "" : "</row>") + "</sheetData></worksheet>";
    const std::string sst = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count=")" +
                            std::to_string(sharedCount) + "\" uniqueCount=\"" + std::to_string(sharedCount) + "\">" +
                            shared + "</sst>";
    const std::string styles =
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cellXfs count="1">)"
        R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs></styleSheet>)";
    // Passed as parts, not joined by the parts input's separator: a cell's
    // text may hold that line.
    w.parts = {sheet, sst, styles};
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz-xlsx-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    gHome = pattern;
    if (!pf::Sandbox::setHome(gHome)) abort();
    pf::setLogThreshold(pf::LogLevel::Error);
    atexit(removeHome);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    const std::string path = (pf::Sandbox::tmp() / "input.xlsx").string();
    const std::string work = (pf::Sandbox::tmp() / "input_xlsx_work/").string();
    std::filesystem::remove(path);
    const bool written = input.rfind("cells\n", 0) == 0;
    Written cells;
    if (written) cells = writtenCells(data + 6, size - 6);
    if (!written && input.rfind("PK", 0) == 0) {
        std::ofstream(path, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    } else if (!writePackage(path, written ? cells.parts : splitParts(input))) {
        FUZZ_CHECK(!written);
        return 0;
    }

    const int32_t opened = gXlsxReader.Open(path, work);
    FUZZ_CHECK(!written || opened == 0);
    if (opened == 0) {
        // As the import reads it: every row, every column, in order. The
        // rows passed over, and those past the last, held no text.
        for (int32_t row = gXlsxReader.FirstRow(); row < gXlsxReader.RowCount(); ++row) {
            int32_t first = 0, end = 0;
            if (!gXlsxReader.ReadRow(row, first, end)) {
                FUZZ_CHECK(!written || cells.emptyFrom(row, false));
                continue;
            }
            FUZZ_CHECK(!written || end <= cells.columns);
            for (int32_t column = first; column < end; ++column) {
                std::string type, text, raw, picture;
                const int32_t got = gXlsxReader.GetCell(row, column, type, text, raw, picture);
                if (!written) continue;
                const std::size_t i = static_cast<std::size_t>(row) * static_cast<std::size_t>(cells.columns) +
                                      static_cast<std::size_t>(column);
                if (i >= cells.texts.size() || cells.texts[i].empty()) FUZZ_CHECK(got == 0 || text.empty());
                else FUZZ_CHECK(got == 1 && text == cells.texts[i]);
            }
        }
        FUZZ_CHECK(!written || cells.emptyFrom(gXlsxReader.RowCount(), true));
    }
    gXlsxReader.Close();
    std::filesystem::remove(path);
    return 0;
}
