#include "core/sheets/XlsWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "core/sheets/BiffRecordWriter.h"
#include "core/sheets/SheetStateGuard.h"
#include "core/sheets/XlsCompoundFileWriter.h"
#include "core/sheets/XlsFormat.h"
#include "core/sheets/XlsFormulaWriter.h"
#include "core/sheets/XlsSharedStringsWriter.h"
#include "core/sheets/XlsWriterFile.h"
#include "core/sheets/XlsWriterValues.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"
#include "platform/foundation/UniqueFd.h"

namespace {

// Cell formats (indexes into the XF list written with the globals).
constexpr uint16_t kXfCell = 15;
constexpr uint16_t kXfDuration = 22;
constexpr uint16_t kXfTime = 23;
constexpr uint16_t kXfDate = 24;
constexpr uint16_t kXfWrapped = 25;

constexpr uint32_t kDefaultColumnWidth = 3072;  // 12 characters, in 1/256 of a character
constexpr uint32_t kMaxColumnWidth = 20480;     // 80 characters
// Token bytes a FORMULA record has room for after its 22 fixed bytes.
constexpr std::size_t kFormulaRoom = biff8::kMaxRecordData - 22;
// Bytes the worksheet gains after its last row: WINDOW2, SELECTION and EOF.
constexpr uint64_t kSheetTailLength = 22 + 19 + 4;

enum class CellKind { Text, Integer, Decimal, Boolean, Date, Time, Duration };

CellKind kindOf(std::string_view type) {
    if (type == "integer") return CellKind::Integer;
    if (type == "decimal") return CellKind::Decimal;
    if (type == "boolean") return CellKind::Boolean;
    if (type == "date") return CellKind::Date;
    if (type == "time") return CellKind::Time;
    if (type == "duration") return CellKind::Duration;
    return CellKind::Text;  // "text", "unicode" and any other name
}

struct Cell {
    bool present = false;
    CellKind kind = CellKind::Text;
    std::u16string text;    // Text: the characters
    bool eightBit = false;  // Text: stored as 8-bit characters
    std::string value;      // other kinds: the text to read the value from
    bool hasFormula = false;
    std::string formula;    // BIFF8 formula tokens
};

struct OutputWorkbook {
    std::string target;            // the file replaced at the end (a link's target, not the link)
    std::optional<unsigned> keepMode;  // the permission bits of the file replaced
    XlsWriterFile output;          // the whole compound file, renamed to `target` at the end
    XlsWriterFile sheet;           // worksheet records, from its BOF
    XlsWriterFile strings;         // SST and CONTINUE records
    XlsWriterFile drawingGroup;    // kept empty: nothing adds drawings
    XlsWriterFile drawingObjects;  // likewise
    std::unique_ptr<XlsSharedStringsWriter> sst;

    int rowCount = 0;
    int colCount = 0;
    int nextRow = 0;
    uint64_t globalsLength = 0;        // workbook globals before the SST
    uint64_t boundSheetField = 0;      // output offset of BOUNDSHEET's stream position
    uint64_t indexData = 0;            // sheet offset of the INDEX record's data
    uint64_t defColWidthRecord = 0;    // sheet offset of DEFCOLWIDTH
    uint64_t firstColInfo = 0;         // sheet offset of the first COLINFO (16 bytes each)
    std::vector<uint32_t> dbCells;     // sheet offsets of the DBCELL records written
    std::vector<uint32_t> widths;      // per column, 1/256 of a character
    uint64_t blockStart = 0;           // sheet offset of the current block's first ROW
    std::vector<uint32_t> blockRowLengths;  // cell bytes of each row of the block so far
    std::vector<Cell> row;             // the current row's cells
    int failure = kXlsWriteOk;         // first failure; the workbook is abandoned once set

    void discardFiles() {
        output.discard();
        dropTemporaries();
    }
    void dropTemporaries() {
        sheet.discard();
        strings.discard();
        drawingGroup.discard();
        drawingObjects.discard();
    }
};

std::unique_ptr<OutputWorkbook> gWorkbook;

// The system's error behind this thread's last failure (xlsWriteLastError).
thread_local int tLastError = 0;

SheetStateGuard& writerGuard() {
    static SheetStateGuard g;
    return g;
}

// A call from a thread other than the one writing the open workbook.
bool fromAnotherThread() {
    if (writerGuard().heldByCaller() || writerGuard().isFree()) return false;
    pf::log(pf::LogLevel::Error, "xls writer: called from a thread that is not writing the workbook");
    return true;
}


// ---- workbook globals ----

void bof(BiffRecordWriter& w, uint16_t type) {
    w.begin(xlsrecord::kBof);
    w.u16(biff8::kVersion);
    w.u16(type);
    w.u16(0x15EC);
    w.u16(0x07CD);
    w.u32(0x0000C0C9);
    w.u32(0x00000306);
    w.end();
}

void record16(BiffRecordWriter& w, uint16_t type, uint16_t value) {
    w.begin(type);
    w.u16(value);
    w.end();
}

void format(BiffRecordWriter& w, uint16_t index, std::string_view code) {
    w.begin(xlsrecord::kFormat);
    w.u16(index);
    w.u16(static_cast<uint16_t>(code.size()));
    w.u8(0);
    w.raw(code);
    w.end();
}

void xf(BiffRecordWriter& w, uint16_t formatIndex, uint16_t typeWord, uint8_t alignment, uint8_t usedAttributes) {
    w.begin(xlsrecord::kXf);
    w.u16(0);  // font
    w.u16(formatIndex);
    w.u16(typeWord);
    w.u8(alignment);
    w.u8(0);
    w.u8(0);
    w.u8(usedAttributes);
    w.zeros(8);
    w.u8(0xC0);  // pattern colours 64 and 65 (system window colours)
    w.u8(0x20);
    w.end();
}

// Everything of the globals up to the SST; notes where BOUNDSHEET's position goes.
std::string workbookGlobals(int rowCount, int colCount, uint64_t& boundSheetField) {
    BiffRecordWriter w;
    bof(w, biff8::kGlobalsKind);
    record16(w, xlsrecord::kInterfaceHdr, 1200);
    record16(w, xlsrecord::kMms, 0);
    w.begin(xlsrecord::kInterfaceEnd);
    w.end();
    record16(w, xlsrecord::kCodePage, 1200);  // UTF-16
    record16(w, xlsrecord::kTabId, 1);
    w.begin(xlsrecord::kWindow1);
    w.u16(1455);
    w.u16(1860);
    w.u16(15195);
    w.u16(9720);
    w.u16(0x0038);
    w.u16(0);
    w.u16(0);
    w.u16(1);
    w.u16(600);
    w.end();
    record16(w, xlsrecord::kDateMode, 0);  // 1900 dates
    record16(w, xlsrecord::kPrecision, 1);
    record16(w, xlsrecord::kBookBool, 0);

    w.begin(xlsrecord::kFont);  // Arial 10 point
    w.u16(200);
    w.u16(0);
    w.u16(0x7FFF);
    w.u16(400);
    w.u16(0);
    w.u8(0);
    w.u8(0);
    w.u8(0);
    w.u8(0);
    w.u8(5);
    w.u8(1);
    w.chars(u"Arial", false);
    w.end();

    format(w, 5, "\"$\"#,##0_);\\(\"$\"#,##0\\)");
    format(w, 7, "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)");
    format(w, 164, "m/d/yyyy;@");

    xf(w, 0, 0xFFF5, 0x20, 0x00);
    for (int i = 1; i <= 14; ++i) xf(w, 0, 0xFFF5, 0x20, 0xF4);
    xf(w, 0, 0x0001, 0x20, 0x00);  // 15: plain cells
    for (uint16_t f : {9, 44, 42, 43, 41}) xf(w, f, 0xFFF5, 0x20, 0xF8);
    for (uint16_t f : {4, 20, 21, 164}) xf(w, f, 0x0001, 0x20, 0x04);  // 21-24: 22 h:mm, 23 h:mm:ss, 24 date
    xf(w, 0, 0x0001, 0x28, 0x10);  // 25: wrapped text

    w.begin(xlsrecord::kStyle);  // built-in Normal
    w.u16(0x8000);
    w.u8(0);
    w.u8(0xFF);
    w.end();

    w.begin(xlsrecord::kBoundSheet);
    boundSheetField = w.size();
    w.u32(0);  // the sheet's BOF position, known at close
    w.u8(0);   // visible
    w.u8(0);   // worksheet
    w.u8(6);
    w.u8(0);
    w.raw("Sheet1");
    w.end();

    w.begin(xlsrecord::kCountry);
    w.u16(1);
    w.u16(1);
    w.end();
    w.begin(xlsrecord::kSupBook);  // this workbook, one sheet
    w.u16(1);
    w.u16(0x0401);
    w.end();
    w.begin(xlsrecord::kExternSheet);
    w.u16(1);
    w.u16(0);
    w.u16(0);
    w.u16(0);
    w.end();

    // NAME "Categories" over the whole sheet, one row and column past its
    // end; at the format's limits it stops at the last row and column.
    w.begin(xlsrecord::kName);
    w.u16(0);
    w.u8(0);
    w.u8(10);
    w.u16(11);
    w.u16(0);
    w.u16(0);
    w.zeros(4);
    w.u8(0);
    w.raw("Categories");
    w.u8(0x3B);
    w.u16(0);
    w.u16(0);
    w.u16(static_cast<uint16_t>(std::min(rowCount, kXlsMaxRows - 1)));
    w.u16(0);
    w.u16(static_cast<uint16_t>(std::min(colCount, kXlsMaxColumns - 1)));
    w.end();
    return w.take();
}

// ---- worksheet ----

std::string sheetHead(OutputWorkbook& wb) {
    BiffRecordWriter w;
    bof(w, biff8::kWorksheetKind);

    const int blocks = (wb.rowCount + biff8::kRowsPerBlock - 1) / biff8::kRowsPerBlock;
    w.begin(xlsrecord::kIndex);
    wb.indexData = w.size();
    w.u32(0);
    w.u32(0);
    w.u32(static_cast<uint32_t>(wb.rowCount));
    w.u32(0);  // DEFCOLWIDTH position, patched at close
    w.zeros(4 * std::size_t(blocks));  // DBCELL positions, patched at close
    w.end();

    record16(w, xlsrecord::kCalcMode, 1);
    record16(w, xlsrecord::kCalcCount, 100);
    record16(w, xlsrecord::kRefMode, 1);
    record16(w, xlsrecord::kIteration, 0);
    w.begin(xlsrecord::kDelta);
    w.f64(0.001);
    w.end();
    record16(w, xlsrecord::kSaveRecalc, 1);
    record16(w, xlsrecord::kPrintHeaders, 0);
    record16(w, xlsrecord::kPrintGridlines, 0);
    record16(w, xlsrecord::kGridSet, 1);
    w.begin(xlsrecord::kGuts);
    w.zeros(8);
    w.end();
    w.begin(xlsrecord::kDefaultRowHeight);
    w.u16(0);
    w.u16(255);
    w.end();
    record16(w, xlsrecord::kWsBool, 0x04C1);
    w.begin(xlsrecord::kHeader);
    w.end();
    w.begin(xlsrecord::kFooter);
    w.end();
    record16(w, xlsrecord::kHCenter, 0);
    record16(w, xlsrecord::kVCenter, 0);
    w.begin(xlsrecord::kSetup);
    w.u16(0);
    w.u16(255);
    w.u16(1);
    w.u16(1);
    w.u16(1);
    w.u16(0x0004);
    w.u16(0);
    w.u16(0);
    w.f64(0.5);
    w.f64(0.5);
    w.u16(0);
    w.end();

    wb.defColWidthRecord = w.size();
    record16(w, xlsrecord::kDefColWidth, 8);
    wb.firstColInfo = w.size();
    for (int c = 0; c < wb.colCount; ++c) {
        w.begin(xlsrecord::kColInfo);
        w.u16(static_cast<uint16_t>(c));
        w.u16(static_cast<uint16_t>(c));
        w.u16(static_cast<uint16_t>(kDefaultColumnWidth));
        w.u16(kXfCell);
        w.u16(0x0002);
        w.u16(0);
        w.end();
    }

    w.begin(xlsrecord::kDimensions);
    w.u32(0);
    w.u32(static_cast<uint32_t>(wb.rowCount));
    w.u16(0);
    w.u16(static_cast<uint16_t>(wb.colCount));
    w.u16(0);
    w.end();
    return w.take();
}

void cellHead(BiffRecordWriter& w, uint16_t type, int row, int col, uint16_t xfIndex) {
    w.begin(type);
    w.u16(static_cast<uint16_t>(row));
    w.u16(static_cast<uint16_t>(col));
    w.u16(xfIndex);
}

void numberCell(BiffRecordWriter& w, int row, int col, uint16_t xfIndex, double value) {
    cellHead(w, xlsrecord::kNumber, row, col, xfIndex);
    w.f64(value);
    w.end();
}

// A string record of `type` (cch, flags, characters) with CONTINUE records
// that repeat the flags byte when the characters do not fit one record.
void continuedString(BiffRecordWriter& w, uint16_t type, std::u16string_view text, bool eightBit) {
    const std::size_t unitBytes = eightBit ? 1 : 2;
    const uint8_t flags = eightBit ? 0 : biff8::kStringUtf16;
    w.begin(type);
    w.u16(static_cast<uint16_t>(text.size()));
    w.u8(flags);
    std::size_t used = 3;
    while (!text.empty()) {
        const std::size_t room = (biff8::kMaxRecordData - used) / unitBytes;
        const std::size_t n = eightBit ? std::min(text.size(), room) : BiffRecordWriter::unitsThatFit(text, room);
        w.chars(text.substr(0, n), eightBit);
        text.remove_prefix(n);
        if (text.empty()) break;
        w.end();
        w.begin(xlsrecord::kContinue);
        w.u8(flags);
        used = 1;
    }
    w.end();
}

void formulaCell(BiffRecordWriter& w, int row, int col, uint16_t xfIndex, const Cell& cell, double number) {
    cellHead(w, xlsrecord::kFormula, row, col, xfIndex);
    const bool textResult = cell.kind == CellKind::Text;
    if (textResult) {
        w.u8(biff8::kResultString);  // the STRING record that follows holds it
        w.zeros(5);
        w.u16(0xFFFF);
    } else {
        w.f64(number);
    }
    w.u16(0);  // options
    w.u32(0);
    w.u16(static_cast<uint16_t>(cell.formula.size()));
    w.raw(cell.formula);
    w.end();
    if (textResult) continuedString(w, xlsrecord::kString, cell.text, cell.eightBit);
}

uint32_t longestLine(std::u16string_view text) {
    uint32_t longest = 0;
    uint32_t current = 0;
    for (char16_t c : text) {
        if (c == u'\n') {
            current = 0;
        } else {
            longest = std::max(longest, ++current);
        }
    }
    return longest;
}

// Appends the records of one cell (none for an empty text, an invalid date or
// a zero duration, unless the cell has a formula).
void writeCell(OutputWorkbook& wb, BiffRecordWriter& w, int row, int col, const Cell& cell) {
    switch (cell.kind) {
    case CellKind::Text: {
        if (cell.text.empty() && !cell.hasFormula) return;
        const bool wrapped = cell.text.find(u'\n') != std::u16string::npos;
        const uint16_t xfIndex = wrapped ? kXfWrapped : kXfCell;
        const uint32_t width = (std::max<uint32_t>(longestLine(cell.text), 12) << 8) + 512;
        wb.widths[std::size_t(col)] = std::max(wb.widths[std::size_t(col)], width);
        if (cell.hasFormula) {
            formulaCell(w, row, col, xfIndex, cell, 0);
            return;
        }
        const uint32_t index = wb.sst->add(cell.text, cell.eightBit);
        cellHead(w, xlsrecord::kLabelSst, row, col, xfIndex);
        w.u32(index);
        w.end();
        return;
    }
    case CellKind::Integer: {
        const int32_t v = xlsWriterIntegerValue(cell.value);
        if (cell.hasFormula) return formulaCell(w, row, col, kXfCell, cell, v);
        // Nine digits can pass the RK's 30 bits; those go as a plain number.
        if (const auto rk = xlsWriterRkInteger(v)) {
            cellHead(w, xlsrecord::kRk, row, col, kXfCell);
            w.u32(*rk);
            w.end();
        } else {
            numberCell(w, row, col, kXfCell, v);
        }
        return;
    }
    case CellKind::Decimal: {
        const double v = xlsWriterDecimalValue(cell.value);
        if (cell.hasFormula) return formulaCell(w, row, col, kXfCell, cell, v);
        return numberCell(w, row, col, kXfCell, v);
    }
    case CellKind::Boolean: {
        const bool v = xlsWriterBooleanValue(cell.value);
        if (cell.hasFormula) return formulaCell(w, row, col, kXfCell, cell, v ? 1 : 0);
        cellHead(w, xlsrecord::kBoolErr, row, col, kXfCell);
        w.u8(v ? 1 : 0);
        w.u8(0);
        w.end();
        return;
    }
    case CellKind::Date: {
        const auto serial = xlsWriterDateSerial(cell.value);
        if (cell.hasFormula) return formulaCell(w, row, col, kXfDate, cell, serial.value_or(0));
        if (serial) numberCell(w, row, col, kXfDate, *serial);
        return;
    }
    case CellKind::Time: {
        const double v = xlsWriterTimeValue(cell.value);
        if (cell.hasFormula) return formulaCell(w, row, col, kXfTime, cell, v);
        return numberCell(w, row, col, kXfTime, v);
    }
    case CellKind::Duration: {
        const auto v = xlsWriterDurationValue(cell.value);
        if (cell.hasFormula) return formulaCell(w, row, col, kXfDuration, cell, v.value_or(0));
        if (v) numberCell(w, row, col, kXfDuration, *v);
        return;
    }
    }
}

uint64_t streamLengthSoFar(const OutputWorkbook& wb) {
    return wb.globalsLength + wb.sst->length() + 4 + wb.sheet.size() + kSheetTailLength;
}

// Writes the buffered row: the block's ROW records first when the row opens
// a block of 32, its cells, and the block's DBCELL when the row closes it.
int writeRow(OutputWorkbook& wb) {
    const int r = wb.nextRow;
    BiffRecordWriter w;
    if (r % biff8::kRowsPerBlock == 0) {
        wb.blockStart = wb.sheet.size();
        wb.blockRowLengths.clear();
        const int rows = std::min(biff8::kRowsPerBlock, wb.rowCount - r);
        for (int i = 0; i < rows; ++i) {
            w.begin(xlsrecord::kRow);
            w.u16(static_cast<uint16_t>(r + i));
            w.u16(0);
            w.u16(static_cast<uint16_t>(wb.colCount));
            w.u16(0x00FF);
            w.u16(0);
            w.u16(0);
            w.u16(0x0100);
            w.u16(kXfCell);
            w.end();
        }
    }
    const std::size_t cellsStart = w.size();
    for (int c = 0; c < wb.colCount; ++c) {
        Cell& cell = wb.row[std::size_t(c)];
        if (cell.present) writeCell(wb, w, r, c, cell);
        cell.present = false;  // its strings stay for the next row's cell
    }
    wb.blockRowLengths.push_back(static_cast<uint32_t>(w.size() - cellsStart));

    if (r % biff8::kRowsPerBlock == biff8::kRowsPerBlock - 1 || r == wb.rowCount - 1) {
        const uint64_t position = wb.sheet.size() + w.size();
        const std::size_t rows = wb.blockRowLengths.size();
        w.begin(xlsrecord::kDbCell);
        w.u32(static_cast<uint32_t>(position - wb.blockStart));
        // From the second ROW record to the first cell, then from each row's
        // first cell to the next row's.
        w.u16(static_cast<uint16_t>(20 * (rows - 1)));
        for (std::size_t i = 0; i + 1 < rows; ++i) w.u16(static_cast<uint16_t>(wb.blockRowLengths[i]));
        w.end();
        wb.dbCells.push_back(static_cast<uint32_t>(position));
    }
    ++wb.nextRow;

    if (!wb.sheet.append(w.bytes()) || wb.strings.failed()) return kXlsWriteFailed;
    if (streamLengthSoFar(wb) > XlsCompoundFileWriter::kMaxStreamLength) return kXlsWriteTooLarge;
    return kXlsWriteOk;
}

struct CellInput {
    enum class Form {
        Units,     // `units` holds the value (a "unicode" cell)
        EightBit,  // `text` holds it as 8-bit text: UTF-8, else Windows-1252
        Utf8,      // `text` holds a "unicode" cell's value as UTF-8
    };
    Form form = Form::EightBit;
    std::u16string_view units;
    std::string_view text;
};

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

int bufferCell(int colCount, int colIndex, std::string_view type, const CellInput& in,
               const unsigned char* formula, int formulaLength) {
    if (fromAnotherThread()) return kXlsWriteInUse;
    if (!gWorkbook || !writerGuard().heldByCaller()) return kXlsWriteBadCall;
    OutputWorkbook& wb = *gWorkbook;
    if (wb.failure != kXlsWriteOk) return wb.failure;
    auto refuse = [&wb](int code) {
        wb.failure = code;
        return code;
    };
    if (colCount != wb.colCount || colIndex < 0 || colIndex >= wb.colCount || wb.nextRow >= wb.rowCount ||
        formulaLength < 0)
        return refuse(kXlsWriteBadCall);

    try {
        // Filled in place: the row's cells keep their strings' capacity
        // from row to row.
        Cell& cell = wb.row[std::size_t(colIndex)];
        cell.present = true;
        cell.kind = kindOf(type);
        cell.eightBit = false;
        cell.hasFormula = false;
        cell.formula.clear();
        cell.value.clear();
        cell.text.clear();
        if (cell.kind == CellKind::Text) {
            switch (in.form) {
            case CellInput::Form::Units: cell.text.assign(in.units); break;
            case CellInput::Form::Utf8: pf::assignUtf16(cell.text, in.text); break;
            case CellInput::Form::EightBit:
                if (isAscii(in.text)) {
                    cell.text.assign(in.text.begin(), in.text.end());
                } else {
                    cell.text = pf::utf8ToUtf16(pf::utf8OrWindows1252(in.text));
                }
                cell.eightBit = std::all_of(cell.text.begin(), cell.text.end(), [](char16_t c) { return c < 0x100; });
                break;
            }
            if (cell.text.size() > std::size_t(kXlsMaxTextLength)) return refuse(kXlsWriteTextTooLong);
        } else if (in.form == CellInput::Form::Units) {
            cell.value = pf::utf16ToUtf8(in.units);
        } else {
            cell.value.assign(in.text);
        }
        if (formula && formulaLength > 0) {
            const std::string_view tokens(reinterpret_cast<const char*>(formula), std::size_t(formulaLength));
            const int rc = xlsConvertFormula(tokens, cell.formula, kFormulaRoom);
            if (rc != kXlsWriteFormulaOk) return refuse(rc);
            cell.hasFormula = true;
        }
        if (colIndex == wb.colCount - 1) {
            const int rc = writeRow(wb);
            if (rc != kXlsWriteOk) return refuse(rc);
        }
    } catch (const std::bad_alloc&) {
        return refuse(kXlsWriteCellNoMemory);
    }
    return kXlsWriteOk;
}

CellInput rawInput(const char* type, int length, const void* value, bool& ok) {
    CellInput in;
    ok = true;
    if (type && std::strcmp(type, "unicode") == 0) {
        in.form = CellInput::Form::Units;
        if (length < 0) ok = false;
        if (value && length > 0) in.units = std::u16string_view(static_cast<const char16_t*>(value), std::size_t(length));
    } else if (value) {
        in.text = static_cast<const char*>(value);
    }
    return in;
}

int abandonWith(OutputWorkbook& wb, int code) {
    // The first file that failed says why, unless a call before knew it.
    for (const XlsWriterFile* file : {&wb.output, &wb.sheet, &wb.strings, &wb.drawingGroup, &wb.drawingObjects})
        if (tLastError == 0) tLastError = file->error();
    wb.discardFiles();
    return code;
}

int finish(OutputWorkbook& wb) {
    BiffRecordWriter w;
    w.begin(xlsrecord::kWindow2);
    w.u16(0x06B6);
    w.u16(0);
    w.u16(0);
    w.u16(64);
    w.zeros(10);
    w.end();
    w.begin(xlsrecord::kSelection);  // A1
    w.u8(3);
    w.u16(0);
    w.u16(0);
    w.u16(0);
    w.u16(1);
    w.u16(0);
    w.u16(0);
    w.u8(0);
    w.u8(0);
    w.end();
    w.begin(xlsrecord::kEof);
    w.end();
    wb.sheet.append(w.bytes());
    wb.sst->finish();

    const uint64_t sheetStart = wb.globalsLength + wb.strings.size() + 4;
    const auto layout = XlsCompoundFileWriter::layout(sheetStart + wb.sheet.size());
    if (!layout) return kXlsWriteTooLarge;
    const auto at = [sheetStart](uint64_t sheetOffset) { return static_cast<uint32_t>(sheetStart + sheetOffset); };

    // Stream positions are known only now that the SST's length is.
    std::string index = BiffRecordWriter::le32(at(wb.defColWidthRecord));
    for (uint32_t dbCell : wb.dbCells) index += BiffRecordWriter::le32(at(dbCell));
    wb.sheet.patch(wb.indexData + 12, index);
    for (std::size_t c = 0; c < wb.widths.size(); ++c) {
        if (wb.widths[c] == kDefaultColumnWidth) continue;
        std::string width(2, '\0');
        BiffRecordWriter::put16(width, 0, static_cast<uint16_t>(std::min(wb.widths[c], kMaxColumnWidth)));
        wb.sheet.patch(wb.firstColInfo + 16 * c + 8, width);
    }
    wb.output.patch(wb.boundSheetField, BiffRecordWriter::le32(at(0)));

    wb.output.appendContentsOf(wb.strings);
    BiffRecordWriter eof;
    eof.begin(xlsrecord::kEof);
    eof.end();
    wb.output.append(eof.bytes());  // the globals' EOF
    wb.output.appendContentsOf(wb.sheet);
    wb.output.appendZeros(layout->paddedStreamLength() - layout->streamLength);
    wb.output.append(XlsCompoundFileWriter::trailingSectors(*layout));
    wb.output.patch(0, XlsCompoundFileWriter::headerSector(*layout));
    if (wb.keepMode) wb.output.setMode(*wb.keepMode);
    if (wb.sheet.failed() || wb.strings.failed() || wb.output.failed()) return kXlsWriteFailed;
    if (!wb.output.syncAndClose()) return kXlsWriteFailed;
    if (std::rename(wb.output.path().c_str(), wb.target.c_str()) != 0) {
        tLastError = errno;
        return kXlsWriteFailed;
    }
    // The rename made durable too: what a caller does once the workbook is
    // there (a send ended with its report) must not outlast it on disk.
    const std::size_t slash = wb.target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : wb.target.substr(0, slash == 0 ? 1 : slash);
    pf::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return kXlsWriteOk;
}

// The file a workbook for `path` is written to: `path` itself, or the file a
// symbolic link there names (followed link by link, so that a link that
// names nothing yet still leads to where the file belongs). The workbook
// then replaces that file and the link stays a link. Nothing when the links
// go round in a circle.
std::optional<std::string> resolveTarget(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            tLastError = n < 0 ? errno : ENAMETOOLONG;
            return std::nullopt;
        }
        link.resize(static_cast<std::size_t>(n));
        if (link.empty()) {
            tLastError = ENOENT;
            return std::nullopt;
        }
        if (link[0] == '/') {
            path = link;
        } else {
            const std::size_t slash = path.rfind('/');
            path = slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
        }
    }
    tLastError = ELOOP;
    return std::nullopt;
}

// The tags of the temporary files' names: the workbook being assembled, the
// worksheet, the shared strings and the two drawing files.
constexpr const char* kOutputTag = "$xlstmp$";
constexpr const char* kSheetTag = "$tmp$";
constexpr const char* kStringsTag = "$ssttmp$";
constexpr const char* kDrawingGroupTag = "$dgtmp$";
constexpr const char* kDrawingObjectsTag = "$dotmp$";

// The start of a temporary file's name beside `target`: the target's name
// and `tag`, the name cut (at a character's start) so that with the random
// characters XlsWriterFile adds it still fits a file name's 255 bytes; a
// target whose name takes all of them is written all the same.
std::string temporaryBase(const std::string& target, const char* tag) {
    constexpr std::size_t kMaxName = 255, kRandomChars = XlsWriterFile::kUniqueSuffixLength;
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string name = target.substr(nameStart);
    const std::size_t room = kMaxName - kRandomChars - std::strlen(tag);
    if (name.size() > room) {
        std::size_t cut = room;
        // Not inside a UTF-8 character: back to its first byte.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return target.substr(0, nameStart) + name + tag;
}

int openOutputWorkbook(const std::string& path, int rowCount, int colCount) {
    if (rowCount < 0 || rowCount > kXlsMaxRows) return kXlsWriteTooManyRows;
    if (colCount < 0 || colCount > kXlsMaxColumns) return kXlsWriteTooManyColumns;
    if (path.empty()) return kXlsWriteCannotCreate;
    const std::optional<std::string> target = resolveTarget(path);
    if (!target) return kXlsWriteCannotCreate;

    // A file that is there is replaced only when it may be written: a
    // read-only one is the user's wish to keep it as it is.
    std::optional<unsigned> keepMode;
    struct stat st {};
    if (::stat(target->c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            if (S_ISDIR(st.st_mode)) tLastError = EISDIR;
            return kXlsWriteCannotCreate;
        }
        if ((st.st_mode & 0222) == 0 || ::access(target->c_str(), W_OK) != 0) {
            tLastError = EACCES;
            return kXlsWriteTargetReadOnly;
        }
        keepMode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        tLastError = errno;
        return kXlsWriteCannotCreate;
    }

    std::unique_ptr<OutputWorkbook> wb;
    try {
        wb = std::make_unique<OutputWorkbook>();
        wb->target = *target;
        wb->keepMode = keepMode;
        wb->rowCount = rowCount;
        wb->colCount = colCount;
        wb->row.resize(std::size_t(colCount));
        wb->widths.assign(std::size_t(colCount), kDefaultColumnWidth);

        // Every file is made new beside the target under a name of its own:
        // a file already there under any name is never emptied or followed.
        if (!wb->output.createUnique(temporaryBase(*target, kOutputTag)))
            return abandonWith(*wb, kXlsWriteCannotCreate);
        if (!wb->sheet.createUnique(temporaryBase(*target, kSheetTag)) ||
            !wb->strings.createUnique(temporaryBase(*target, kStringsTag)) ||
            !wb->drawingGroup.createUnique(temporaryBase(*target, kDrawingGroupTag)) ||
            !wb->drawingObjects.createUnique(temporaryBase(*target, kDrawingObjectsTag)))
            return abandonWith(*wb, kXlsWriteCannotCreateTemp);

        // The header sector is written for real at close, once the sizes are known.
        wb->output.appendZeros(cfb::kSectorSize);
        uint64_t boundSheetField = 0;
        const std::string globals = workbookGlobals(rowCount, colCount, boundSheetField);
        wb->globalsLength = globals.size();
        wb->boundSheetField = cfb::kSectorSize + boundSheetField;
        wb->output.append(globals);
        wb->sst = std::make_unique<XlsSharedStringsWriter>(wb->strings);
        wb->sheet.append(sheetHead(*wb));
        if (wb->output.failed() || wb->sheet.failed()) return abandonWith(*wb, kXlsWriteFailed);
    } catch (const std::bad_alloc&) {
        if (wb) wb->discardFiles();
        return kXlsWriteNoMemory;
    }
    gWorkbook = std::move(wb);
    return kXlsWriteOk;
}

}  // namespace

std::string_view xlsFitText(std::string_view text, std::string& storage) {
    // A UTF-8 text never has more units than bytes: most are known to fit
    // without counting.
    if (text.size() <= std::size_t(kXlsMaxTextLength)) return text;
    storage = pf::clipUtf16(text, std::size_t(kXlsMaxTextLength), pf::kCutMark);
    return storage;
}

int xlsWriteOpen(const std::string& path, int rowCount, int colCount) {
    tLastError = 0;
    writerGuard().acquire();
    if (gWorkbook) {
        gWorkbook->discardFiles();
        gWorkbook.reset();
    }
    const int rc = openOutputWorkbook(path, rowCount, colCount);
    if (rc != kXlsWriteOk) writerGuard().release();
    return rc;
}

int xlsWriteCell(int colCount, int colIndex, const char* type, int length, const void* value) {
    return xlsWriteCellWithFormula(colCount, colIndex, type, length, value, nullptr, 0);
}

int xlsWriteCell(int colCount, int colIndex, std::string_view type, std::string_view text) {
    if (fromAnotherThread()) return kXlsWriteInUse;
    CellInput in;
    in.form = type == "unicode" ? CellInput::Form::Utf8 : CellInput::Form::EightBit;
    in.text = text;
    return bufferCell(colCount, colIndex, type, in, nullptr, 0);
}

int xlsWriteCellWithFormula(int colCount, int colIndex, const char* type, int length, const void* value,
                            const unsigned char* formula, int formulaLength) {
    bool ok = true;
    const CellInput in = rawInput(type, length, value, ok);
    if (!ok) {
        if (fromAnotherThread()) return kXlsWriteInUse;
        if (!gWorkbook || !writerGuard().heldByCaller()) return kXlsWriteBadCall;
        if (gWorkbook->failure == kXlsWriteOk) gWorkbook->failure = kXlsWriteBadCall;
        return gWorkbook->failure;
    }
    return bufferCell(colCount, colIndex, type ? std::string_view(type) : std::string_view("text"), in, formula,
                      formulaLength);
}

int xlsWriteLastError() { return tLastError; }

bool xlsIsTemporaryFileName(std::string_view fileName) {
    constexpr std::size_t kRandom = XlsWriterFile::kUniqueSuffixLength;
    if (fileName.size() <= kRandom) return false;
    if (!XlsWriterFile::isUniqueSuffix(fileName.substr(fileName.size() - kRandom))) return false;
    const std::string_view named = fileName.substr(0, fileName.size() - kRandom);
    for (const char* tag : {kOutputTag, kSheetTag, kStringsTag, kDrawingGroupTag, kDrawingObjectsTag}) {
        const std::string_view t(tag);
        // The target's name, however short it was cut, stands before the tag.
        if (named.size() > t.size() && named.substr(named.size() - t.size()) == t) return true;
    }
    return false;
}

int xlsWriteClose() {
    if (fromAnotherThread()) return kXlsWriteInUse;
    if (!gWorkbook || !writerGuard().heldByCaller()) return kXlsWriteBadCall;
    // The writer is closed from here on, whatever the outcome.
    std::unique_ptr<OutputWorkbook> wb = std::move(gWorkbook);
    writerGuard().release();
    int rc = wb->failure;
    if (rc == kXlsWriteOk && wb->nextRow < wb->rowCount) rc = kXlsWriteIncomplete;
    if (rc == kXlsWriteOk) {
        try {
            rc = finish(*wb);
        } catch (const std::bad_alloc&) {
            rc = kXlsWriteNoMemory;
        }
    }
    if (rc != kXlsWriteOk) return abandonWith(*wb, rc);
    wb->dropTemporaries();
    return kXlsWriteOk;
}
