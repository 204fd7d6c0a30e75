#include "core/sheets/SheetReader.h"

#include <algorithm>
#include <cstring>

#include "core/sheets/CsvReader.h"
#include "core/sheets/SheetStateGuard.h"
#include "core/sheets/XlsReader.h"
#include "core/sheets/XlsxReader.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"

namespace {

// The file type each thread chose for the sheet it opens next.
thread_local std::int32_t requestedFileType = kSheetFileTypeXls;

// The open sheet; touched only by the thread that holds facadeGuard().
struct Facade {
    std::int32_t openType = -1;          // the reader of the open sheet; -1 when none is open
    std::int32_t csvCurrentRow = -1;     // the CSV record held; -1 right after opening
    int csvEightBit = 1;                 // 1 for 8-bit or UTF-8 text, 0 for UTF-16
    int csvFieldCount = 0;               // fields of the record held
    unsigned char* csvRecord = nullptr;  // the CSV reader's record buffer
    bool csvRecordFailed = false;        // the record held could not be parsed
    bool csvRecordHoldsNul = false;      // a field of the record held (8-bit) holds a NUL byte
    int csvFaultField = -1;              // the failed record's field where it broke
    std::int32_t csvFaultCode = 0;       // what that field answers
    // Offset in csvRecord of each field's length prefix.
    std::uint16_t csvFieldAt[kCsvMaxFields + 1] = {};
};

Facade& facade() {
    static Facade f;
    return f;
}

SheetStateGuard& facadeGuard() {
    static SheetStateGuard g;
    return g;
}

// A type name of at most 7 characters and its NUL; written whole, as the
// caller's buffer has its 8 bytes.
template <std::size_t N>
void setFacadeTypeName(char* typeName, const char (&name)[N]) {
    static_assert(N <= 8, "a type name has at most 7 characters");
    std::memcpy(typeName, name, N);
}

void resetCsv(Facade& f) {
    f.csvCurrentRow = -1;
    f.csvFieldCount = 0;
    f.csvRecord = nullptr;
    f.csvRecordFailed = false;
    f.csvRecordHoldsNul = false;
    f.csvFaultField = -1;
    f.csvFaultCode = 0;
}

// What the field where a CSV record broke answers.
std::int32_t csvFaultCode(CsvFault fault) {
    switch (fault) {
    case CsvFault::TooLong: return kSheetCellTooLong;
    case CsvFault::TooManyFields: return kSheetCsvTooManyFields;
    case CsvFault::QuoteLeftOpen: return kSheetCsvQuoteLeftOpen;
    case CsvFault::TextAfterQuote:
    case CsvFault::None: break;
    }
    return kSheetCsvRecordUnreadable;
}

// Reads CSV records forward until the one of `row` is held. A lower row
// answers with the record already held.
void csvMoveTo(Facade& f, std::int32_t row) {
    bool read = false;
    while (f.csvCurrentRow < row) {
        int result = csvReadRecord(&f.csvFieldCount, &f.csvRecord);
        f.csvRecordFailed = result != 0;
        f.csvRecordHoldsNul = csvRecordHoldsNul();
        // A record broken where the reader cannot say (nothing open) breaks at its start.
        f.csvFaultField = f.csvRecordFailed ? std::max(csvFaultFieldIndex(), 0) : -1;
        f.csvFaultCode = f.csvRecordFailed ? csvFaultCode(csvLastFault()) : 0;
        ++f.csvCurrentRow;
        read = true;
        // No field at all only comes at the end of the file; every row from
        // here on reads the same, so there is nothing to walk through.
        if (result == 0 && f.csvFieldCount == 0) f.csvCurrentRow = row;
    }
    if (!read || f.csvRecordFailed || !f.csvRecord) return;
    std::size_t at = 0;
    for (int k = 0; k < f.csvFieldCount && k <= kCsvMaxFields; ++k) {
        f.csvFieldAt[k] = static_cast<std::uint16_t>(at);
        at += 2 + ((f.csvRecord[at] << 8) | f.csvRecord[at + 1]);
    }
}

std::int32_t csvGetCell(Facade& f, std::int32_t row, std::int32_t column, char* typeName, char* buffer,
                        std::int32_t bufferLength) {
    if (row > f.csvCurrentRow) csvMoveTo(f, row);  // rows are read forward only
    if (f.csvRecordFailed) {
        typeName[0] = '\0';
        return f.csvFaultCode;
    }
    if (column < 0 || column >= f.csvFieldCount || !f.csvRecord) {
        setFacadeTypeName(typeName, "text");
        buffer[0] = '\0';
        return 0;
    }
    const unsigned char* at = f.csvRecord + f.csvFieldAt[column];
    const std::size_t length = (at[0] << 8) | at[1];
    const unsigned char* field = at + 2;

    if (f.csvEightBit) {
        // The stored bytes end with the NUL the length counts.
        const std::size_t textLength = length > 0 ? length - 1 : 0;
        if (textLength > static_cast<std::size_t>(bufferLength) - 1) {
            typeName[0] = '\0';
            return kSheetCellTooLong;
        }
        // Text is handed out NUL-terminated: a NUL inside would cut it short.
        if (f.csvRecordHoldsNul && std::memchr(field, '\0', textLength)) {
            typeName[0] = '\0';
            return kSheetCellHoldsNul;
        }
        std::memcpy(buffer, field, textLength);
        buffer[textLength] = '\0';
        setFacadeTypeName(typeName, "text");
        return textLength == 0 || buffer[0] == '\0' ? 0 : 1;
    }
    if (length > static_cast<std::size_t>(bufferLength) - 2) {
        typeName[0] = '\0';
        return kSheetCellTooLong;
    }
    const std::size_t units = length / 2;
    for (std::size_t k = 0; k < units; ++k) {
        if (field[2 * k] == 0 && field[2 * k + 1] == 0) {
            typeName[0] = '\0';
            return kSheetCellHoldsNul;
        }
    }
    buffer[0] = static_cast<char>(units / 256);
    buffer[1] = static_cast<char>(units % 256);
    std::memcpy(buffer + 2, field, 2 * units);
    setFacadeTypeName(typeName, "unicode");
    return units >= 1 ? 1 : 0;
}

std::int32_t xlsxGetCell(std::int32_t row, std::int32_t column, char* typeName, char* buffer,
                         std::int32_t bufferLength) {
    if (column == 0) {
        std::int32_t first = 0, end = 0;
        if (!gXlsxReader.ReadRow(row, first, end)) return -1;
    }
    std::string_view text;
    const std::int32_t result = gXlsxReader.GetCellText(row, column, text);
    if (result != 1) {
        typeName[0] = '\0';
        return result;
    }
    // Every cell goes out as its display text; a picture only as that text.
    if (text.size() > static_cast<std::size_t>(bufferLength) - 1) {
        typeName[0] = '\0';
        return kSheetCellTooLong;
    }
    if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    setFacadeTypeName(typeName, "text");
    return result;
}

// Closes whatever the calling thread has open; the caller holds facadeGuard().
std::int32_t closeOpenSheet(Facade& f) {
    std::int32_t result = 0;
    switch (f.openType) {
    case kSheetFileTypeXlsx: result = gXlsxReader.Close(); break;
    case kSheetFileTypeCsv:
        resetCsv(f);
        result = csvClose();
        break;
    case kSheetFileTypeXls: result = xlsReadClose(); break;
    default: break;
    }
    f.openType = -1;
    return result;
}

// What a call answers when the calling thread has no sheet open: another
// thread's sheet is never served to it.
std::int32_t notOpen() {
    if (!facadeGuard().isFree()) {
        pf::log(pf::LogLevel::Error, "sheet reader: called from a thread that did not open the sheet");
        return kSheetInUse;
    }
    switch (requestedFileType) {
    case kSheetFileTypeXls:
    case kSheetFileTypeXlsx:
    case kSheetFileTypeCsv: return kSheetNotOpen;
    default: return kSheetUnknownFileType;
    }
}

}  // namespace

void sheetSetFileType(std::int32_t fileType) { requestedFileType = fileType; }

std::int32_t sheetGetFileType() { return requestedFileType; }

std::int32_t sheetOpen(const std::string& path, std::int32_t& firstRow, std::int32_t& rowCount) {
    facadeGuard().acquire();
    Facade& f = facade();
    (void)closeOpenSheet(f);
    std::int32_t result = 0;
    switch (requestedFileType) {
    case kSheetFileTypeXlsx: {
        const std::string work = pf::Sandbox::tmp().string() + "/_xlsx_work/";
        pf::FileManager::removeItem(work);  // a leftover from an earlier run; failure is no matter
        result = gXlsxReader.Open(path, work);
        if (result == 0) {
            firstRow = gXlsxReader.FirstRow();
            rowCount = gXlsxReader.RowCount();
        } else {
            (void)gXlsxReader.Close();  // the facade leaves nothing to close after a failed open
        }
        break;
    }
    case kSheetFileTypeCsv: {
        resetCsv(f);
        int first = 0, count = 0;
        result = csvOpen(path.c_str(), &f.csvEightBit, &first, &count);
        if (result == 0) {
            // Rows after the last that holds any text are no rows: a file of
            // blank lines and empty fields is empty. A record that cannot be
            // read stays counted, so that its error is reported.
            const int failed = csvFailedRecordIndex();
            const int used = std::max(csvLastRecordWithText(), failed) + 1;
            firstRow = first;
            rowCount = std::min(count, used);
        }
        break;
    }
    case kSheetFileTypeXls:
        result = xlsReadOpen(path, firstRow, rowCount);
        break;
    default:
        result = kSheetUnknownFileType;
        break;
    }
    if (result != 0) {
        facadeGuard().release();
        return result;
    }
    f.openType = requestedFileType;
    return 0;
}

std::int32_t sheetGetRowRange(std::int32_t row, std::int32_t& firstColumn, std::int32_t& endColumn) {
    if (!facadeGuard().heldByCaller()) {
        const std::int32_t answer = notOpen();
        return answer == kSheetInUse ? answer : 0;
    }
    Facade& f = facade();
    switch (f.openType) {
    case kSheetFileTypeXlsx:
        return gXlsxReader.ReadRow(row, firstColumn, endColumn) ? 1 : 0;
    case kSheetFileTypeCsv:
        csvMoveTo(f, row);
        firstColumn = 0;
        // A broken record reaches to the cell where it broke, which says why.
        endColumn = f.csvRecordFailed ? f.csvFaultField + 1 : f.csvFieldCount;
        return 1;
    case kSheetFileTypeXls:
        return xlsReadRowRange(row, firstColumn, endColumn);
    default:
        return 0;
    }
}

std::int32_t sheetGetCell(std::int32_t row, std::int32_t column, char* typeName, char* buffer,
                          std::int32_t bufferLength) {
    if (!facadeGuard().heldByCaller()) return notOpen();
    Facade& f = facade();
    switch (f.openType) {
    case kSheetFileTypeXlsx:
        if (!buffer || bufferLength < 1) return kSheetBufferTooSmall;
        return xlsxGetCell(row, column, typeName, buffer, bufferLength);
    case kSheetFileTypeCsv:
        if (!buffer || bufferLength < 2) return kSheetBufferTooSmall;
        return csvGetCell(f, row, column, typeName, buffer, bufferLength);
    case kSheetFileTypeXls:
        return xlsReadCell(row, column, typeName, buffer, bufferLength);
    default:
        return kSheetUnknownFileType;
    }
}

std::int32_t sheetClose() {
    if (!facadeGuard().heldByCaller()) {
        const std::int32_t answer = notOpen();
        return answer == kSheetInUse ? answer : 0;
    }
    const std::int32_t result = closeOpenSheet(facade());
    facadeGuard().release();
    return result;
}

std::int32_t sheetFaultColumn(std::int32_t row) {
    if (!facadeGuard().heldByCaller()) return -1;
    const Facade& f = facade();
    if (f.openType != kSheetFileTypeCsv || !f.csvRecordFailed || row != f.csvCurrentRow) return -1;
    return f.csvFaultField;
}

bool sheetIsCellTooLong(std::int32_t result) {
    switch (result) {
    case kSheetCellTooLong:
    case kXlsReadValueTooLong:
    case kXlsReadStringTooLong8Bit:
    case kXlsReadStringTooLong16Bit:
    case kXlsReadLabelTooLong8Bit:
    case kXlsReadLabelTooLong16Bit:
    case kXlsReadSharedStringTooLong:
        return true;
    default:
        return false;
    }
}
