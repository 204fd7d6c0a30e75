#include "core/sheets/XlsReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/sheets/CompoundFileReader.h"
#include "core/sheets/XlsRecordReader.h"
#include "core/sheets/XlsSharedStringsReader.h"
#include "core/sheets/XlsStringReader.h"
#include "platform/foundation/NumberText.h"

namespace {

constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::uint16_t kGlobalsKind = 0x0005;
constexpr std::uint16_t kWorksheetKind = 0x0010;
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
    CompoundFileReader file;
    CompoundFileStream stream;
    std::optional<XlsRecordReader> records;  // reads `stream`; set once the stream is open
    XlsSharedStringsReader strings;
    std::vector<CellRef> cells;  // sorted by row and column, one per cell (the first record wins)
    std::vector<RowRef> rows;    // sorted by row, one per row (the first record wins)
    std::int32_t firstRow = 0;
    std::int32_t rowEnd = 0;
    std::int32_t columnEnd = 0;
    // Set when the sheet's records end in a broken one: a row with no cell
    // found before it may have had cells after it, so it reports this code.
    std::int32_t scanError = 0;
};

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

void setTypeName(char* typeName, const char* name) {
    if (!typeName) return;
    std::size_t n = std::strlen(name);
    std::memcpy(typeName, name, n + 1);
}

std::int32_t putText(const CellOutput& out, const char* type, std::string_view text,
                     std::int32_t tooLong = kXlsReadValueTooLong) {
    if (!out.buffer || out.length <= 0 || text.size() >= static_cast<std::size_t>(out.length)) return tooLong;
    std::memcpy(out.buffer, text.data(), text.size());
    out.buffer[text.size()] = '\0';
    setTypeName(out.typeName, type);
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
    setTypeName(out.typeName, "unicode");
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

std::int32_t putRk(const CellOutput& out, std::uint32_t rk) {
    const bool hundredths = (rk & 0x01) != 0;
    if (rk & 0x02) {
        const std::int32_t whole = static_cast<std::int32_t>(rk) >> 2;
        if (!hundredths) return putText(out, "integer", std::to_string(whole));
        return putText(out, "decimal", pf::shortestNumberText(whole / 100.0));
    }
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (hundredths) value /= 100.0;
    return putText(out, "decimal", pf::shortestNumberText(value));
}

bool findRecord(const XlsRecordReader& records, std::uint64_t position, std::uint16_t type, XlsRecord& found) {
    // Each step moves at least one header forward: bounded by the stream.
    for (std::uint64_t p = position; records.headerAt(p, found); p = found.next())
        if (found.type == type) return true;
    return false;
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
    XlsStringReader reader(records, next, 0);
    std::u16string text;
    bool eightBit = false;
    if (!reader.readString(false, &text, &eightBit)) return kXlsReadStringRecordUnreadable;
    return putUnicode(out, text, eightBit ? kXlsReadStringTooLong8Bit : kXlsReadStringTooLong16Bit);
}

std::int32_t readFormula(const XlsRecordReader& records, const XlsRecord& record, const CellOutput& out,
                         unsigned char* formula, std::int32_t formulaLength) {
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
    if (!records.read(record, 6, result, sizeof result)) return kXlsReadRecordUnreadable;
    if (result[6] != 0xFF || result[7] != 0xFF) {
        double value;
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | result[i];
        std::memcpy(&value, &bits, sizeof value);
        return putText(out, "decimal", pf::shortestNumberText(value));
    }
    switch (result[0]) {
    case 0: return readFormulaString(records, record, out);
    case 1: return putText(out, "boolean", result[2] == 1 ? "TRUE" : "FALSE");
    case 2: return putText(out, "text", errorText(result[2]));
    case 3: return putUnicode(out, u"", kXlsReadStringTooLong16Bit);  // an empty text: no STRING follows
    default: return putText(out, "text", "");
    }
}

std::int32_t readCell(Workbook& wb, const CellRef& cell, const CellOutput& out, unsigned char* formula,
                      std::int32_t formulaLength) {
    const XlsRecordReader& records = *wb.records;
    XlsRecord record;
    if (!records.headerAt(cell.position, record) || !records.bodyInStream(record)) return kXlsReadRecordUnreadable;
    if (record.length > kMaxCellRecord) return kXlsReadRecordTooLong;

    switch (record.type) {
    case xlsrecord::kBlank:
    case xlsrecord::kMulBlank:
        return 0;
    case xlsrecord::kNumber: {
        double value;
        if (!records.f64(record, 6, value)) return kXlsReadRecordUnreadable;
        return putText(out, "decimal", pf::shortestNumberText(value));
    }
    case xlsrecord::kRk: {
        std::uint32_t rk;
        if (!records.u32(record, 6, rk)) return kXlsReadRecordUnreadable;
        return putRk(out, rk);
    }
    case xlsrecord::kMulRk: {
        std::uint16_t first;
        std::uint32_t rk;
        if (!records.u16(record, 2, first) || cell.column < first) return kXlsReadRecordUnreadable;
        const std::uint32_t at = 6 + 6u * (cell.column - first);
        if (at + 4 > record.length - 2u || !records.u32(record, at, rk)) return kXlsReadRecordUnreadable;
        return putRk(out, rk);
    }
    case xlsrecord::kBoolErr: {
        std::uint8_t value = 0;
        std::uint8_t isError = 0;
        if (!records.u8(record, 6, value) || !records.u8(record, 7, isError)) return kXlsReadRecordUnreadable;
        if (isError) return putText(out, "text", errorText(value));
        return putText(out, "boolean", value == 1 ? "TRUE" : "FALSE");
    }
    case xlsrecord::kLabel: {
        XlsStringReader reader(records, record, 6);
        std::u16string text;
        bool eightBit = false;
        if (!reader.readString(false, &text, &eightBit)) return kXlsReadRecordUnreadable;
        return putUnicode(out, text, eightBit ? kXlsReadLabelTooLong8Bit : kXlsReadLabelTooLong16Bit);
    }
    case xlsrecord::kLabelSst: {
        std::uint32_t index;
        if (!records.u32(record, 6, index)) return kXlsReadRecordUnreadable;
        std::u16string text;
        switch (wb.strings.get(index, text)) {
        case XlsSharedStringsReader::Result::Found: break;
        case XlsSharedStringsReader::Result::OutOfRange: return kXlsReadNoSuchSharedString;
        case XlsSharedStringsReader::Result::BadHeader: return kXlsReadSstHeaderUnreadable;
        case XlsSharedStringsReader::Result::Truncated: return kXlsReadSstTruncated;
        }
        return putUnicode(out, text, kXlsReadSharedStringTooLong);
    }
    case xlsrecord::kFormula:
    case xlsrecord::kFormulaOld:
        return readFormula(records, record, out, formula, formulaLength);
    default:
        return 0;
    }
}

// One pass over the sheet's records from just after its BOF to its EOF:
// notes every cell record and ROW record, and the declared extent.
std::int32_t scanSheet(Workbook& wb, std::uint64_t start) {
    const XlsRecordReader& records = *wb.records;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> indexRows;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> dimensionRows;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> dimensionColumns;
    int depth = 0;  // inside an embedded chart's own BOF ... EOF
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
            if (!dimensionRows) {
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
            if (record.length < 6 || !records.u16(record, 0, row) || !records.u16(record, 2, column) ||
                !records.u16(record, record.length - 2u, last))
                break;
            // The columns the record really holds values for, whatever its last column says.
            const std::uint32_t entrySize = record.type == xlsrecord::kMulRk ? 6 : 2;
            const std::uint32_t entries = (record.length - 6u) / entrySize;
            if (entries == 0 || last < column) break;
            const std::uint32_t lastColumn = std::min<std::uint32_t>(last, column + entries - 1);
            for (std::uint32_t c = column; c <= lastColumn; ++c)
                wb.cells.push_back(CellRef{position, row, static_cast<std::uint16_t>(c)});
            break;
        }
        case xlsrecord::kBlank:
        case xlsrecord::kNumber:
        case xlsrecord::kLabel:
        case xlsrecord::kBoolErr:
        case xlsrecord::kRk:
        case xlsrecord::kLabelSst:
        case xlsrecord::kFormula:
        case xlsrecord::kFormulaOld:
            if (records.u16(record, 0, row) && records.u16(record, 2, column))
                wb.cells.push_back(CellRef{position, row, column});
            break;
        default:
            break;
        }
    }

    std::sort(wb.cells.begin(), wb.cells.end(), [](const CellRef& a, const CellRef& b) {
        return std::tie(a.row, a.column, a.position) < std::tie(b.row, b.column, b.position);
    });
    wb.cells.erase(std::unique(wb.cells.begin(), wb.cells.end(),
                               [](const CellRef& a, const CellRef& b) { return a.row == b.row && a.column == b.column; }),
                   wb.cells.end());
    std::sort(wb.rows.begin(), wb.rows.end(), [](const RowRef& a, const RowRef& b) {
        return std::tie(a.row, a.position) < std::tie(b.row, b.position);
    });
    wb.rows.erase(std::unique(wb.rows.begin(), wb.rows.end(),
                              [](const RowRef& a, const RowRef& b) { return a.row == b.row; }),
                  wb.rows.end());

    // The declared extent (INDEX before DIMENSIONS for rows), widened to the
    // cells really present.
    std::int64_t firstRow = 0, rowEnd = 0, firstColumn = 0, columnEnd = 0;
    if (indexRows) std::tie(firstRow, rowEnd) = *indexRows;
    else if (dimensionRows) std::tie(firstRow, rowEnd) = *dimensionRows;
    if (dimensionColumns) std::tie(firstColumn, columnEnd) = *dimensionColumns;
    rowEnd = std::min(rowEnd, kMaxRows);
    firstRow = std::min(firstRow, rowEnd);
    columnEnd = std::min(columnEnd, kMaxColumns);
    firstColumn = std::min(firstColumn, columnEnd);
    if (!wb.cells.empty()) {
        const std::int64_t minRow = wb.cells.front().row;
        const std::int64_t maxRow = wb.cells.back().row;
        std::int64_t minColumn = wb.cells.front().column, maxColumn = minColumn;
        for (const CellRef& c : wb.cells) {
            minColumn = std::min<std::int64_t>(minColumn, c.column);
            maxColumn = std::max<std::int64_t>(maxColumn, c.column);
        }
        firstRow = firstRow == rowEnd ? minRow : std::min(firstRow, minRow);
        rowEnd = std::max(rowEnd, maxRow + 1);
        firstColumn = firstColumn == columnEnd ? minColumn : std::min(firstColumn, minColumn);
        columnEnd = std::max(columnEnd, maxColumn + 1);
    }
    wb.firstRow = static_cast<std::int32_t>(firstRow);
    wb.rowEnd = static_cast<std::int32_t>(rowEnd);
    wb.columnEnd = static_cast<std::int32_t>(columnEnd);
    return 0;
}

std::int32_t openFirstSheet(const std::string& path, Workbook& wb) {
    switch (wb.file.open(path)) {
    case CompoundFileReader::Status::Ok: break;
    case CompoundFileReader::Status::UnsupportedHeader: return kXlsReadUnsupportedHeader;
    default: return kXlsReadCannotOpen;
    }
    const int index = wb.file.findRootStream(u"Workbook");
    if (index < 0) return kXlsReadNoWorkbookStream;
    wb.stream = wb.file.openStream(static_cast<std::size_t>(index));
    const XlsRecordReader& records = wb.records.emplace(wb.stream);

    XlsRecord record;
    std::uint16_t version = 0, kind = 0;
    if (!findRecord(records, 0, xlsrecord::kBof, record)) return kXlsReadNoGlobalsBof;
    if (!records.u16(record, 0, version) || !records.u16(record, 2, kind)) return kXlsReadGlobalsBofUnreadable;
    if (version != kBiff8 || kind != kGlobalsKind) return kXlsReadNotBiff8Globals;

    // The globals end at their EOF (or at a BOF, should the EOF be missing).
    std::optional<std::uint32_t> sheetPosition;
    std::optional<XlsRecord> sst;
    for (std::uint64_t p = record.next();
         records.headerAt(p, record) && record.type != xlsrecord::kEof && record.type != xlsrecord::kBof;
         p = record.next()) {
        if (record.type == xlsrecord::kBoundSheet && !sheetPosition) {
            std::uint32_t position = 0;
            if (!records.u32(record, 0, position)) return kXlsReadBoundSheetUnreadable;
            sheetPosition = position;
        } else if (record.type == xlsrecord::kSst && !sst) {
            sst = record;
        }
    }
    if (!sheetPosition) return kXlsReadNoBoundSheet;
    if (sst) wb.strings = XlsSharedStringsReader(records, *sst);

    if (!findRecord(records, *sheetPosition, xlsrecord::kBof, record)) return kXlsReadNoSheetBof;
    if (!records.u16(record, 0, version) || !records.u16(record, 2, kind)) return kXlsReadSheetBofUnreadable;
    if (version != kBiff8 || kind != kWorksheetKind) return kXlsReadNotBiff8Worksheet;
    if (!records.bodyInStream(record)) return kXlsReadSheetBofTruncated;
    return scanSheet(wb, record.next());
}

}  // namespace

std::int32_t xlsReadOpen(const std::string& path, std::int32_t& firstRow, std::int32_t& rowEnd) {
    (void)xlsReadClose();
    firstRow = 0;
    rowEnd = 0;
    auto wb = std::make_unique<Workbook>();
    const std::int32_t code = openFirstSheet(path, *wb);
    if (code != 0) return code;  // `wb` goes, and the file with it
    firstRow = wb->firstRow;
    rowEnd = wb->rowEnd;
    openWorkbook() = std::move(wb);
    return 0;
}

std::int32_t xlsReadRowRange(std::int32_t row, std::int32_t& firstColumn, std::int32_t& columnEnd) {
    firstColumn = 0;
    columnEnd = 0;
    const Workbook* wb = openWorkbook().get();
    if (!wb || row < 0 || row >= wb->rowEnd) return 0;
    std::int32_t first = 0;
    std::int32_t end = wb->columnEnd;
    auto r = std::lower_bound(wb->rows.begin(), wb->rows.end(), row,
                              [](const RowRef& a, std::int32_t r) { return a.row < r; });
    if (r != wb->rows.end() && r->row == row) {
        first = r->firstColumn;
        if (r->columnEnd != 0) end = r->columnEnd;
        first = std::min(first, end);
    }
    auto cells = std::equal_range(wb->cells.begin(), wb->cells.end(), CellRef{0, static_cast<std::uint16_t>(row), 0},
                                  [](const CellRef& a, const CellRef& b) { return a.row < b.row; });
    if (cells.first != cells.second) {
        first = std::min<std::int32_t>(first, cells.first->column);
        end = std::max<std::int32_t>(end, (cells.second - 1)->column + 1);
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
    Workbook* wb = openWorkbook().get();
    if (!wb || row >= wb->rowEnd) return kXlsReadPastRowEnd;
    if (row < 0 || row < wb->firstRow) return kXlsReadRowNotThere;
    auto cells = std::equal_range(wb->cells.begin(), wb->cells.end(), CellRef{0, static_cast<std::uint16_t>(row), 0},
                                  [](const CellRef& a, const CellRef& b) { return a.row < b.row; });
    if (cells.first == cells.second) return wb->scanError != 0 ? wb->scanError : kXlsReadRowNotThere;
    if (column < 0 || column > 0xFFFF) return 0;
    auto cell = std::lower_bound(cells.first, cells.second, column,
                                 [](const CellRef& a, std::int32_t c) { return a.column < c; });
    if (cell == cells.second || cell->column != column) return 0;
    return readCell(*wb, *cell, CellOutput{typeName, buffer, bufferLength}, formula, formulaLength);
}

std::int32_t xlsReadClose() {
    openWorkbook().reset();
    return 0;
}
