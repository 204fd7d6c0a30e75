#include "core/sheets/XlsReader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/sheets/CompoundFileReader.h"
#include "core/sheets/NumberFormat.h"
#include "core/sheets/NumberFormatCode.h"
#include "core/sheets/SheetStateGuard.h"
#include "core/sheets/XlsFormat.h"
#include "core/sheets/XlsRecordReader.h"
#include "core/sheets/XlsSharedStringsReader.h"
#include "core/sheets/XlsStringReader.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Unicode.h"

namespace {

constexpr std::uint16_t kMaxCellRecord = 12288;
// BIFF8's limits; a declared extent beyond them is a lie and would only
// drive the caller's loops over nothing.
constexpr std::int64_t kMaxRows = 65536;
constexpr std::int64_t kMaxColumns = 256;

// Where one cell's record lies (a MULRK or MULBLANK gives one per column).
struct CellRef {
    std::uint32_t position;
    std::uint16_t row;
    std::uint16_t column;
};

// A ROW record's extent.
struct RowRef {
    std::uint32_t position;
    std::uint16_t row;
    std::uint16_t firstColumn;
    std::uint16_t columnEnd;
};

struct Workbook {
    CompoundFileStream stream;  // the workbook stream, the file open behind it
    XlsRecordReader records;    // reads `stream`
    XlsSharedStringsReader strings;
    DateSystem dateSystem = DateSystem::Date1900;
    std::vector<NumberFormatCode> formats;  // the number formats of the XF records, compiled, General aside
    std::vector<std::int32_t> xfFormat;     // per XF: index into formats, or -1 for General
    std::vector<CellRef> cells;  // sorted by row and column, one per cell (the first record wins)
    std::vector<RowRef> rows;    // sorted by row, one per row (the first record wins)
    std::int32_t firstRow = 0;
    std::int32_t rowEnd = 0;
    std::int32_t columnEnd = 0;
    // Set when the sheet's records end in a broken one: a row with no cell
    // found before it may have had cells after it, so it reports this code.
    std::int32_t scanError = 0;
    // The cells of the row looked up last: cells[cachedBegin, cachedEnd).
    std::int32_t cachedRow = -1;
    std::size_t cachedBegin = 0;
    std::size_t cachedEnd = 0;
    std::size_t nextRowRef = 0;  // rows[nextRowRef] is the first ROW record past the row looked up last
    std::u16string scratch;  // a string being handed out; kept for its capacity
    std::string shown;       // a number as its format shows it; kept for its capacity
};

// Whose the state below is.
SheetStateGuard& xlsGuard() {
    static SheetStateGuard g;
    return g;
}

// The one open workbook. Held by pointer so the readers inside keep their
// addresses.
std::unique_ptr<Workbook>& openWorkbook() {
    static std::unique_ptr<Workbook> workbook;
    return workbook;
}

struct CellOutput {
    char* typeName;
    char* buffer;
    std::int32_t length;
};

void setCellTypeName(char* typeName, const char* name) {
    if (!typeName) return;
    std::size_t n = std::strlen(name);
    std::memcpy(typeName, name, n + 1);
}

std::int32_t putText(const CellOutput& out, const char* type, std::string_view text,
                     std::int32_t tooLong = kXlsReadValueTooLong) {
    if (!out.buffer || out.length <= 0 || text.size() >= static_cast<std::size_t>(out.length)) return tooLong;
    std::memcpy(out.buffer, text.data(), text.size());
    out.buffer[text.size()] = '\0';
    setCellTypeName(out.typeName, type);
    return 1;
}

std::int32_t putUnicode(const CellOutput& out, std::u16string_view units, std::int32_t tooLong) {
    if (!out.buffer || units.size() > 0xFFFF || 2 * static_cast<std::int64_t>(units.size()) + 2 >= out.length)
        return tooLong;
    out.buffer[0] = static_cast<char>(units.size() >> 8);
    out.buffer[1] = static_cast<char>(units.size() & 0xFF);
    for (std::size_t i = 0; i < units.size(); ++i) {
        out.buffer[2 + 2 * i] = static_cast<char>(units[i] & 0xFF);
        out.buffer[3 + 2 * i] = static_cast<char>(units[i] >> 8);
    }
    setCellTypeName(out.typeName, "unicode");
    return 1;
}

const char* errorText(std::uint8_t code) {
    switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    default: return "#N/A";  // 0x2A, and codes no spreadsheet program writes
    }
}

// A number cell: in the General format (or one that cannot render it) as a
// number; in any other as its format shows it (a percent, an amount, a date),
// handed out as text, as the .xlsx reader hands out every formatted cell. A
// value its format shows as nothing is an empty cell, as in .xlsx.
std::int32_t putNumber(Workbook& wb, const CellOutput& out, std::uint16_t xf, double value,
                       std::optional<std::int32_t> whole = std::nullopt) {
    if (xf < wb.xfFormat.size() && wb.xfFormat[xf] >= 0) {
        const NumberFormatCode& code = wb.formats[static_cast<std::size_t>(wb.xfFormat[xf])];
        std::int32_t category = kNumberFormatText;
        if (code.render(value, wb.shown, category, wb.dateSystem)) {
            if (wb.shown.empty()) return 0;
            pf::assignUtf16(wb.scratch, wb.shown);
            return putUnicode(out, wb.scratch, kXlsReadValueTooLong);
        }
    }
    if (whole) {
        char digits[16];
        const auto r = std::to_chars(digits, digits + sizeof digits, *whole);
        return putText(out, "integer", std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
    }
    return putText(out, "decimal", SheetNumberText(value));
}

std::int32_t putRk(Workbook& wb, const CellOutput& out, std::uint16_t xf, std::uint32_t rk) {
    const bool hundredths = (rk & 0x01) != 0;
    if (rk & 0x02) {
        const std::int32_t whole = static_cast<std::int32_t>(rk) >> 2;
        if (!hundredths) return putNumber(wb, out, xf, whole, whole);
        return putNumber(wb, out, xf, whole / 100.0);
    }
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (hundredths) value /= 100.0;
    return putNumber(wb, out, xf, value);
}

bool findRecord(const XlsRecordReader& records, std::uint64_t position, std::uint16_t type, XlsRecord& found) {
    // Each step moves at least one header forward: bounded by the stream.
    for (std::uint64_t p = position; records.headerAt(p, found); p = found.next())
        if (found.type == type) return true;
    return false;
}

// Whether the text of a LABEL, RSTRING or STRING record, starting `offset`
// bytes into its body, is in the BIFF5 form: a 16-bit count and that many
// 8-bit characters (RSTRING then a byte of run count and two bytes a run),
// where BIFF8 writes a flags byte before the characters (and RSTRING a 16-bit
// run count and four bytes a run). Some writers still write the older form
// into BIFF8 sheets. The record's length tells: the BIFF5 form is taken only
// when it accounts for every byte and the BIFF8 form does not. A text that
// runs on into a CONTINUE record is BIFF8's, as BIFF5 texts are short.
bool isByteStringText(const XlsRecordReader& records, const XlsRecord& record, std::uint32_t offset, bool rich) {
    std::uint16_t count = 0;
    if (!records.u16(record, offset, count)) return false;
    std::uint64_t byteForm = offset + 2u + count;
    if (rich) {
        std::uint8_t runs = 0;
        if (!records.u8(record, static_cast<std::uint32_t>(byteForm), runs)) return false;
        byteForm += 1u + 2u * runs;
    }
    if (byteForm != record.length) return false;
    XlsRecord next;
    if (records.headerAt(record.next(), next) && next.type == xlsrecord::kContinue) return false;
    std::uint8_t flags = 0;
    if (!records.u8(record, offset + 2, flags)) return true;  // an empty text: no room for a flags byte
    if ((flags & ~biff8::kStringUtf16) != 0) return true;     // no BIFF8 text of a cell has other flags
    std::uint64_t unicodeForm = offset + 3u + static_cast<std::uint64_t>(count) * ((flags & biff8::kStringUtf16) ? 2 : 1);
    if (rich) {
        std::uint16_t runs = 0;
        if (!records.u16(record, static_cast<std::uint32_t>(unicodeForm), runs)) return true;
        unicodeForm += 2u + 4u * runs;
    }
    return unicodeForm != record.length;
}

// Whether what is left of a cell text's records after its characters is
// exactly what belongs there: nothing, or for an RSTRING its run count and
// four bytes a run.
bool onlyRunsFollow(XlsStringReader& reader, bool rich) {
    if (!rich) return reader.bytesLeft() == 0;
    unsigned char runs[2];
    if (!reader.readBytes(runs, sizeof runs)) return false;
    return reader.bytesLeft() == 4u * static_cast<std::uint32_t>(runs[0] | (runs[1] << 8));
}

// The text of a LABEL, RSTRING or STRING record, starting `offset` bytes into
// its body, in either form (see isByteStringText) into `text`; `eightBit`
// tells whether its characters were stored 8-bit. 8-bit text that is not
// UTF-8 is Windows-1252. False when the record is too short for its text.
//
// A long text runs on into CONTINUE records (and an RSTRING's runs after
// it), each part of its characters starting with a flags byte of its own.
// Some writers (gnumeric, for its long rich texts) split the record's data at
// the record's limit instead, with no flags byte where the characters go on:
// a text is read so only when that reading, and not the other, accounts for
// every byte of its records.
bool readCellText(const XlsRecordReader& records, const XlsRecord& record, std::uint32_t offset, bool rich,
                  std::u16string& text, bool& eightBit) {
    if (isByteStringText(records, record, offset, rich)) {
        std::uint16_t count = 0;
        if (!records.u16(record, offset, count)) return false;
        std::string bytes(count, '\0');
        if (!records.read(record, offset + 2, bytes.data(), count)) return false;
        text = pf::utf8ToUtf16(pf::utf8OrWindows1252(bytes));
        eightBit = true;
        return true;
    }
    XlsStringReader reader(records, record, offset);
    const bool read = reader.readString(false, &text, &eightBit);
    if (!reader.continued() || (read && onlyRunsFollow(reader, rich))) return read;
    XlsStringReader joined(records, record, offset);
    std::u16string whole;
    bool wholeEightBit = false;
    if (joined.readJoinedString(whole, wholeEightBit) && onlyRunsFollow(joined, rich)) {
        text = std::move(whole);
        eightBit = wholeEightBit;
        return true;
    }
    return read;
}

// The STRING record that holds a formula's text result: right after the
// FORMULA record, or after the shared-formula, array or table record that
// may sit between them.
std::int32_t readFormulaString(const XlsRecordReader& records, const XlsRecord& formula, const CellOutput& out) {
    XlsRecord next;
    if (!records.headerAt(formula.next(), next)) return kXlsReadStringRecordUnreadable;
    if (next.type == xlsrecord::kSharedFormula || next.type == xlsrecord::kArray || next.type == xlsrecord::kTable) {
        if (!records.headerAt(next.next(), next)) return kXlsReadStringRecordUnreadable;
    }
    if (next.type != xlsrecord::kString) return kXlsReadStringRecordUnreadable;
    if (next.length > kMaxCellRecord) return kXlsReadStringRecordTooLong;
    std::u16string text;
    bool eightBit = false;
    if (!readCellText(records, next, 0, false, text, eightBit)) return kXlsReadStringRecordUnreadable;
    return putUnicode(out, text, eightBit ? kXlsReadStringTooLong8Bit : kXlsReadStringTooLong16Bit);
}

std::int32_t readFormula(Workbook& wb, const XlsRecord& record, std::uint16_t xf, const CellOutput& out,
                         unsigned char* formula, std::int32_t formulaLength) {
    const XlsRecordReader& records = wb.records;
    if (formula && formulaLength > 0) {
        std::uint16_t size = 0;
        if (!records.u16(record, 20, size)) return kXlsFormulaTruncated;
        std::vector<unsigned char> tokens(size);
        if (!records.read(record, 22, tokens.data(), size)) return kXlsFormulaTruncated;
        const std::int32_t converted =
            readXlsFormulaTokens(tokens.data(), size, formula, static_cast<std::size_t>(formulaLength));
        if (converted != 0) return converted;
    }
    unsigned char result[8];
    if (!records.read(record, biff8::kCellValue, result, sizeof result)) return kXlsReadRecordUnreadable;
    if (result[6] != 0xFF || result[7] != 0xFF) {
        double value;
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | result[i];
        std::memcpy(&value, &bits, sizeof value);
        return putNumber(wb, out, xf, value);
    }
    switch (result[0]) {
    case biff8::kResultString: return readFormulaString(records, record, out);
    case biff8::kResultBoolean: return putText(out, "boolean", result[2] == 1 ? "TRUE" : "FALSE");
    case biff8::kResultError: return putText(out, "text", errorText(result[2]));
    case biff8::kResultEmptyString:
        return putUnicode(out, u"", kXlsReadStringTooLong16Bit);  // an empty text: no STRING follows
    default: return putText(out, "text", "");
    }
}

std::int32_t readCell(Workbook& wb, const CellRef& cell, const CellOutput& out, unsigned char* formula,
                      std::int32_t formulaLength) {
    const XlsRecordReader& records = wb.records;
    XlsRecord record;
    if (!records.headerAt(cell.position, record) || !records.bodyInStream(record)) return kXlsReadRecordUnreadable;
    if (record.length > kMaxCellRecord) return kXlsReadRecordTooLong;
    std::uint16_t xf = 0;

    switch (record.type) {
    case xlsrecord::kBlank:
    case xlsrecord::kMulBlank:
        return 0;
    case xlsrecord::kNumber: {
        double value;
        if (!records.u16(record, biff8::kCellXf, xf) || !records.f64(record, biff8::kCellValue, value))
            return kXlsReadRecordUnreadable;
        return putNumber(wb, out, xf, value);
    }
    case xlsrecord::kRk: {
        std::uint32_t rk;
        if (!records.u16(record, biff8::kCellXf, xf) || !records.u32(record, biff8::kCellValue, rk))
            return kXlsReadRecordUnreadable;
        return putRk(wb, out, xf, rk);
    }
    case xlsrecord::kMulRk: {
        std::uint16_t first;
        std::uint32_t rk;
        if (!records.u16(record, biff8::kCellColumn, first) || cell.column < first) return kXlsReadRecordUnreadable;
        // Entries of XF and RK value from the first column on, then the last column.
        const std::uint32_t at = biff8::kCellXf + biff8::kMulRkEntrySize * (cell.column - first);
        if (at + biff8::kMulRkEntrySize > record.length - 2u || !records.u16(record, at, xf) ||
            !records.u32(record, at + 2, rk))
            return kXlsReadRecordUnreadable;
        return putRk(wb, out, xf, rk);
    }
    case xlsrecord::kBoolErr: {
        std::uint8_t value = 0;
        std::uint8_t isError = 0;
        if (!records.u8(record, 6, value) || !records.u8(record, 7, isError)) return kXlsReadRecordUnreadable;
        if (isError) return putText(out, "text", errorText(value));
        return putText(out, "boolean", value == 1 ? "TRUE" : "FALSE");
    }
    case xlsrecord::kLabel:
    case xlsrecord::kRString: {
        // An RSTRING is a LABEL with formatting runs after its text; the text is the value.
        bool eightBit = false;
        if (!readCellText(records, record, biff8::kCellValue, record.type == xlsrecord::kRString, wb.scratch, eightBit))
            return kXlsReadRecordUnreadable;
        return putUnicode(out, wb.scratch, eightBit ? kXlsReadLabelTooLong8Bit : kXlsReadLabelTooLong16Bit);
    }
    case xlsrecord::kLabelSst: {
        std::uint32_t index;
        if (!records.u32(record, biff8::kCellValue, index)) return kXlsReadRecordUnreadable;
        switch (wb.strings.get(index, wb.scratch)) {
        case XlsSharedStringsReader::Result::Found: break;
        case XlsSharedStringsReader::Result::OutOfRange: return kXlsReadNoSuchSharedString;
        case XlsSharedStringsReader::Result::BadHeader: return kXlsReadSstHeaderUnreadable;
        case XlsSharedStringsReader::Result::Truncated: return kXlsReadSstTruncated;
        }
        return putUnicode(out, wb.scratch, kXlsReadSharedStringTooLong);
    }
    case xlsrecord::kFormula:
    case xlsrecord::kFormulaBiff3:
    case xlsrecord::kFormulaOld:
        if (!records.u16(record, biff8::kCellXf, xf)) return kXlsReadRecordUnreadable;
        return readFormula(wb, record, xf, out, formula, formulaLength);
    case xlsrecord::kBlankBiff2:
        return 0;
    default:
        // Only records the scan took for cells get here: the BIFF2 value
        // records, named so that no value is taken for an empty cell.
        pf::log(pf::LogLevel::Warning, pf::format("xls reader: cell record 0x%04X of row %d, column %d is not read",
                                                  record.type, cell.row, cell.column));
        return kXlsReadCellRecordNotRead;
    }
}

// One pass over the sheet's records from just after its BOF to its EOF:
// notes every cell record and ROW record. The rows and cells present decide
// the sheet's extent, whatever INDEX or DIMENSIONS declare.
std::int32_t scanSheet(Workbook& wb, std::uint64_t start) {
    const XlsRecordReader& records = wb.records;
    // Declared rows: they count only when the records end in a broken one.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> indexRows;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensionRows;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> dimensionColumns;
    // Rows and columns of the cells that hold a value (blank cells only carry
    // formatting).
    std::int64_t minRow = kMaxRows, maxRow = -1;
    int depth = 0;  // inside an embedded chart's own BOF ... EOF
    // A cell record takes at least 6 bytes per cell (MULRK entries): room for
    // all, reserved once (pages not reached are never touched).
    wb.cells.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(records.size() / 6 + 1, 1u << 24)));
    XlsRecord record;
    // Each step moves at least one header forward: bounded by the stream.
    for (std::uint64_t p = start; records.headerAt(p, record); p = record.next()) {
        if (!records.bodyInStream(record)) {
            wb.scanError = kXlsReadRecordUnreadable;
            break;
        }
        if (record.type == xlsrecord::kBof) {
            ++depth;
            continue;
        }
        if (record.type == xlsrecord::kEof) {
            if (depth == 0) break;
            --depth;
            continue;
        }
        if (depth > 0) continue;
        const auto position = static_cast<std::uint32_t>(p);  // streams of this format stay below 4 GiB
        std::uint16_t row = 0;
        std::uint16_t column = 0;
        switch (record.type) {
        case xlsrecord::kIndex:
            if (!indexRows) {
                std::uint32_t first = 0, end = 0;
                if (!records.u32(record, 4, first) || !records.u32(record, 8, end)) return kXlsReadIndexUnreadable;
                indexRows.emplace(first, end);
            }
            break;
        case xlsrecord::kDimensions:
            if (!dimensionColumns) {
                std::uint32_t first = 0, end = 0;
                std::uint16_t firstColumn = 0, columnEnd = 0;
                if (!records.u32(record, 0, first) || !records.u32(record, 4, end) ||
                    !records.u16(record, 8, firstColumn) || !records.u16(record, 10, columnEnd))
                    return kXlsReadDimensionsUnreadable;
                dimensionRows.emplace(first, end);
                dimensionColumns.emplace(firstColumn, columnEnd);
            }
            break;
        case xlsrecord::kRow: {
            std::uint16_t firstColumn = 0, columnEnd = 0;
            if (records.u16(record, 0, row) && records.u16(record, 2, firstColumn) &&
                records.u16(record, 4, columnEnd))
                wb.rows.push_back(RowRef{position, row, firstColumn, columnEnd});
            break;
        }
        case xlsrecord::kMulRk:
        case xlsrecord::kMulBlank: {
            std::uint16_t last = 0;
            if (record.length < 6 || !records.u16(record, biff8::kCellRow, row) ||
                !records.u16(record, biff8::kCellColumn, column) || !records.u16(record, record.length - 2u, last))
                break;
            // The columns the record really holds values for, whatever its last column says.
            const std::uint32_t entrySize = record.type == xlsrecord::kMulRk ? biff8::kMulRkEntrySize : 2;
            const std::uint32_t entries = (record.length - 6u) / entrySize;
            if (entries == 0 || last < column) break;
            const std::uint32_t lastColumn = std::min<std::uint32_t>(last, column + entries - 1);
            for (std::uint32_t c = column; c <= lastColumn; ++c)
                wb.cells.push_back(CellRef{position, row, static_cast<std::uint16_t>(c)});
            if (record.type == xlsrecord::kMulRk) {
                minRow = std::min<std::int64_t>(minRow, row);
                maxRow = std::max<std::int64_t>(maxRow, row);
            }
            break;
        }
        case xlsrecord::kBlank:
        case xlsrecord::kNumber:
        case xlsrecord::kLabel:
        case xlsrecord::kRString:
        case xlsrecord::kBoolErr:
        case xlsrecord::kRk:
        case xlsrecord::kLabelSst:
        case xlsrecord::kFormula:
        case xlsrecord::kFormulaBiff3:
        case xlsrecord::kFormulaOld:
        case xlsrecord::kBlankBiff2:
        case xlsrecord::kIntegerBiff2:
        case xlsrecord::kNumberBiff2:
        case xlsrecord::kLabelBiff2:
        case xlsrecord::kBoolErrBiff2:
            // Row and column in one look: most records are cells.
            if (const unsigned char* b = record.length >= 4 ? records.view(record.body(), 4) : nullptr) {
                row = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
                column = static_cast<std::uint16_t>(b[2] | (b[3] << 8));
                wb.cells.push_back(CellRef{position, row, column});
                if (record.type != xlsrecord::kBlank && record.type != xlsrecord::kBlankBiff2) {
                    minRow = std::min<std::int64_t>(minRow, row);
                    maxRow = std::max<std::int64_t>(maxRow, row);
                }
            }
            break;
        default:
            break;
        }
    }

    // Writers put cells in order; a file that does not is sorted once.
    const auto cellOrder = [](const CellRef& a, const CellRef& b) {
        return std::tie(a.row, a.column, a.position) < std::tie(b.row, b.column, b.position);
    };
    if (!std::is_sorted(wb.cells.begin(), wb.cells.end(), cellOrder))
        std::sort(wb.cells.begin(), wb.cells.end(), cellOrder);
    wb.cells.erase(std::unique(wb.cells.begin(), wb.cells.end(),
                               [](const CellRef& a, const CellRef& b) { return a.row == b.row && a.column == b.column; }),
                   wb.cells.end());
    const auto rowOrder = [](const RowRef& a, const RowRef& b) {
        return std::tie(a.row, a.position) < std::tie(b.row, b.position);
    };
    if (!std::is_sorted(wb.rows.begin(), wb.rows.end(), rowOrder)) std::sort(wb.rows.begin(), wb.rows.end(), rowOrder);
    wb.rows.erase(std::unique(wb.rows.begin(), wb.rows.end(),
                              [](const RowRef& a, const RowRef& b) { return a.row == b.row; }),
                  wb.rows.end());

    // Rows: those holding a value, from the first to the last; a sheet
    // without any is empty, whatever rows it declares. Columns: the declared
    // ones, widened to every cell present.
    std::int64_t firstColumn = 0, columnEnd = 0;
    if (dimensionColumns) std::tie(firstColumn, columnEnd) = *dimensionColumns;
    columnEnd = std::min(columnEnd, kMaxColumns);
    firstColumn = std::min(firstColumn, columnEnd);
    if (!wb.cells.empty()) {
        std::int64_t minColumn = wb.cells.front().column, maxColumn = minColumn;
        for (const CellRef& c : wb.cells) {
            minColumn = std::min<std::int64_t>(minColumn, c.column);
            maxColumn = std::max<std::int64_t>(maxColumn, c.column);
        }
        firstColumn = firstColumn == columnEnd ? minColumn : std::min(firstColumn, minColumn);
        columnEnd = std::max(columnEnd, maxColumn + 1);
    }
    std::int64_t firstRow = maxRow < 0 ? 0 : minRow;
    std::int64_t rowEnd = maxRow < 0 ? 0 : maxRow + 1;
    if (wb.scanError != 0) {
        // The records end in a broken one: rows the sheet declares past the
        // break are kept, so that reading them reports the break.
        std::int64_t declaredEnd = 0;
        if (indexRows) declaredEnd = indexRows->second;
        else if (dimensionRows) declaredEnd = dimensionRows->second;
        rowEnd = std::max(rowEnd, std::min(declaredEnd, kMaxRows));
    }
    wb.firstRow = static_cast<std::int32_t>(firstRow);
    wb.rowEnd = static_cast<std::int32_t>(rowEnd);
    wb.columnEnd = static_cast<std::int32_t>(columnEnd);
    return 0;
}

// The number formats of the globals: the code each cell format (XF record)
// shows its numbers with, General (and an id without a code) aside.
void noteFormats(Workbook& wb, const std::vector<std::pair<std::uint16_t, std::string>>& formats,
                 const std::vector<std::uint16_t>& xfFormats) {
    std::vector<std::pair<std::uint16_t, std::int32_t>> decided;  // format id to index in wb.formats, or -1
    for (std::uint16_t id : xfFormats) {
        auto known = std::find_if(decided.begin(), decided.end(), [id](const auto& d) { return d.first == id; });
        if (known == decided.end()) {
            // The workbook's own FORMAT record wins over the built-in code.
            std::string code;
            auto own = std::find_if(formats.begin(), formats.end(), [id](const auto& f) { return f.first == id; });
            if (own != formats.end()) {
                code = own->second;
            } else if (const char* builtIn = BuiltInNumberFormat(id)) {
                code = builtIn;
            }
            std::int32_t index = -1;
            NumberFormatCode compiled(code);
            if (!code.empty() && !compiled.isGeneral()) {
                index = static_cast<std::int32_t>(wb.formats.size());
                wb.formats.push_back(std::move(compiled));
            }
            known = decided.insert(decided.end(), {id, index});
        }
        wb.xfFormat.push_back(known->second);
    }
}

std::int32_t openFirstSheet(const std::string& path, Workbook& wb) {
    CompoundFileReader file;
    switch (file.open(path)) {
    case CompoundFileReader::Status::Ok: break;
    case CompoundFileReader::Status::UnsupportedHeader: return kXlsReadUnsupportedHeader;
    default: return kXlsReadCannotOpen;
    }
    const int index = file.findRootStream(u"Workbook");
    if (index < 0) return kXlsReadNoWorkbookStream;
    wb.stream = file.openStream(static_cast<std::size_t>(index));
    wb.records = XlsRecordReader(wb.stream);
    const XlsRecordReader& records = wb.records;

    XlsRecord record;
    std::uint16_t version = 0, kind = 0;
    if (!findRecord(records, 0, xlsrecord::kBof, record)) return kXlsReadNoGlobalsBof;
    if (!records.u16(record, 0, version) || !records.u16(record, 2, kind)) return kXlsReadGlobalsBofUnreadable;
    if (version != biff8::kVersion || kind != biff8::kGlobalsKind) return kXlsReadNotBiff8Globals;

    // The globals end at their EOF (or at a BOF, should the EOF be missing).
    std::optional<std::uint32_t> sheetPosition;
    std::optional<XlsRecord> sst;
    std::vector<std::pair<std::uint16_t, std::string>> formats;
    std::vector<std::uint16_t> xfFormats;
    for (std::uint64_t p = record.next();
         records.headerAt(p, record) && record.type != xlsrecord::kEof && record.type != xlsrecord::kBof;
         p = record.next()) {
        switch (record.type) {
        case xlsrecord::kBoundSheet:
            if (!sheetPosition) {
                std::uint32_t position = 0;
                if (!records.u32(record, 0, position)) return kXlsReadBoundSheetUnreadable;
                sheetPosition = position;
            }
            break;
        case xlsrecord::kSst:
            if (!sst) sst = record;
            break;
        case xlsrecord::kDateMode: {
            std::uint16_t mode = 0;
            if (records.u16(record, 0, mode) && mode == 1) wb.dateSystem = DateSystem::Date1904;
            break;
        }
        case xlsrecord::kFormat: {
            std::uint16_t id = 0;
            std::u16string code;
            XlsStringReader reader(records, record, 2);
            if (records.u16(record, 0, id) && reader.readString(false, &code))
                formats.emplace_back(id, pf::utf16ToUtf8(code));
            break;
        }
        case xlsrecord::kXf: {
            // An XF that cannot be read keeps its place, as the General format.
            std::uint16_t format = 0;
            if (!records.u16(record, biff8::kXfFormat, format)) format = 0;
            xfFormats.push_back(format);
            break;
        }
        default:
            break;
        }
    }
    if (!sheetPosition) return kXlsReadNoBoundSheet;
    if (sst) wb.strings = XlsSharedStringsReader(records, *sst);
    noteFormats(wb, formats, xfFormats);

    if (!findRecord(records, *sheetPosition, xlsrecord::kBof, record)) return kXlsReadNoSheetBof;
    if (!records.u16(record, 0, version) || !records.u16(record, 2, kind)) return kXlsReadSheetBofUnreadable;
    if (version != biff8::kVersion || kind != biff8::kWorksheetKind) return kXlsReadNotBiff8Worksheet;
    if (!records.bodyInStream(record)) return kXlsReadSheetBofTruncated;
    return scanSheet(wb, record.next());
}

// The cells of `row`: looked up once per row, as rows are read cell by cell.
std::pair<const CellRef*, const CellRef*> cellsOfRow(Workbook& wb, std::int32_t row) {
    if (row != wb.cachedRow) {
        const auto byRow = [](const CellRef& a, const CellRef& b) { return a.row < b.row; };
        const CellRef wanted{0, static_cast<std::uint16_t>(row), 0};
        // Rows are mostly read in order: the next row's cells, if any, start
        // where the last row's end.
        auto from = wb.cells.begin();
        if (wb.cachedRow >= 0 && row > wb.cachedRow) from += static_cast<std::ptrdiff_t>(wb.cachedEnd);
        auto begin = from != wb.cells.end() && from->row >= row ? from
                                                                : std::lower_bound(from, wb.cells.end(), wanted, byRow);
        auto end = begin;
        while (end != wb.cells.end() && end->row == row && end - begin < 64) ++end;
        if (end != wb.cells.end() && end->row == row) end = std::upper_bound(end, wb.cells.end(), wanted, byRow);
        wb.cachedRow = row;
        wb.cachedBegin = static_cast<std::size_t>(begin - wb.cells.begin());
        wb.cachedEnd = static_cast<std::size_t>(end - wb.cells.begin());
    }
    return {wb.cells.data() + wb.cachedBegin, wb.cells.data() + wb.cachedEnd};
}

// A call from a thread other than the one that opened the workbook.
bool xlsCallFromAnotherThread() {
    if (xlsGuard().heldByCaller() || xlsGuard().isFree()) return false;
    pf::log(pf::LogLevel::Error, "xls reader: called from a thread that did not open the workbook");
    return true;
}

}  // namespace

std::int32_t xlsReadOpen(const std::string& path, std::int32_t& firstRow, std::int32_t& rowEnd) {
    xlsGuard().acquire();
    openWorkbook().reset();
    firstRow = 0;
    rowEnd = 0;
    auto wb = std::make_unique<Workbook>();
    const std::int32_t code = openFirstSheet(path, *wb);
    if (code != 0) {
        xlsGuard().release();
        return code;  // `wb` goes with all it read
    }
    firstRow = wb->firstRow;
    rowEnd = wb->rowEnd;
    openWorkbook() = std::move(wb);
    return 0;
}

std::int32_t xlsReadRowRange(std::int32_t row, std::int32_t& firstColumn, std::int32_t& columnEnd) {
    firstColumn = 0;
    columnEnd = 0;
    if (xlsCallFromAnotherThread()) return kXlsReadInUse;
    Workbook* wb = xlsGuard().heldByCaller() ? openWorkbook().get() : nullptr;
    if (!wb || row < 0 || row >= wb->rowEnd) return 0;
    std::int32_t first = 0;
    std::int32_t end = wb->columnEnd;
    // As for cells: the next row's record mostly follows the last one found.
    auto r = wb->rows.begin() + static_cast<std::ptrdiff_t>(std::min(wb->nextRowRef, wb->rows.size()));
    if (r == wb->rows.begin() || (r - 1)->row >= row || (r != wb->rows.end() && r->row < row))
        r = std::lower_bound(wb->rows.begin(), wb->rows.end(), row,
                             [](const RowRef& a, std::int32_t r) { return a.row < r; });
    wb->nextRowRef = static_cast<std::size_t>(r - wb->rows.begin()) + (r != wb->rows.end() && r->row == row);
    if (r != wb->rows.end() && r->row == row) {
        first = r->firstColumn;
        if (r->columnEnd != 0) end = r->columnEnd;
        first = std::min(first, end);
    }
    const auto [begin, last] = cellsOfRow(*wb, row);
    if (begin != last) {
        first = std::min<std::int32_t>(first, begin->column);
        end = std::max<std::int32_t>(end, (last - 1)->column + 1);
    }
    firstColumn = first;
    columnEnd = end;
    return 1;
}

std::int32_t xlsReadCell(std::int32_t row, std::int32_t column, char* typeName, char* buffer,
                         std::int32_t bufferLength) {
    return xlsReadCellValue(row, column, typeName, buffer, bufferLength, nullptr, 0);
}

std::int32_t xlsReadCellValue(std::int32_t row, std::int32_t column, char* typeName, char* buffer,
                              std::int32_t bufferLength, unsigned char* formula, std::int32_t formulaLength) {
    if (typeName) typeName[0] = '\0';
    if (xlsCallFromAnotherThread()) return kXlsReadInUse;
    Workbook* wb = xlsGuard().heldByCaller() ? openWorkbook().get() : nullptr;
    if (!wb || row >= wb->rowEnd) return kXlsReadPastRowEnd;
    if (row < 0 || row < wb->firstRow) return kXlsReadRowNotThere;
    const auto [begin, end] = cellsOfRow(*wb, row);
    if (begin == end) return wb->scanError != 0 ? wb->scanError : kXlsReadRowNotThere;
    if (column < 0 || column > 0xFFFF) return 0;
    const CellRef* cell =
        std::lower_bound(begin, end, column, [](const CellRef& a, std::int32_t c) { return a.column < c; });
    if (cell == end || cell->column != column) return 0;
    return readCell(*wb, *cell, CellOutput{typeName, buffer, bufferLength}, formula, formulaLength);
}

std::int32_t xlsReadClose() {
    if (xlsCallFromAnotherThread()) return kXlsReadInUse;
    if (!xlsGuard().heldByCaller()) return 0;
    openWorkbook().reset();
    xlsGuard().release();
    return 0;
}
