#include "core/sheets/SheetReader.h"

#include <algorithm>
#include <cstring>

#include "core/sheets/CsvReader.h"
#include "core/sheets/XlsReader.h"
#include "core/sheets/XlsxReader.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Unicode.h"

namespace {

// Process-wide facade state; see the header for the threading rule.
std::int32_t sheetFileType = kSheetFileTypeXls;
std::int32_t csvCurrentRow = -1;     // the CSV record held; -1 right after opening
int csvEightBit = 1;                 // 1 for 8-bit or UTF-8 text, 0 for UTF-16
int csvFieldCount = 0;               // fields of the record held
unsigned char* csvRecord = nullptr;  // the CSV reader's record buffer
bool csvRecordFailed = false;        // the record held could not be parsed

void setTypeName(char* typeName, const char* name) {
    std::strncpy(typeName, name, 7);
    typeName[7] = '\0';
}

// How many of the first `limit` bytes of `bytes` to keep so that a UTF-8
// character is not cut in two. Text that is not UTF-8 (Windows-1252) is cut
// where the limit falls.
std::size_t utf8CutLength(const unsigned char* bytes, std::size_t size, std::size_t limit) {
    if (limit >= size) return size;
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    if (!pf::isValidUtf8(text)) return limit;
    std::size_t n = limit;
    while (n > 0 && (bytes[n] & 0xC0) == 0x80) --n;
    return n;
}

// Reads CSV records forward until the one of `row` is held. A lower row
// answers with the record already held.
void csvMoveTo(std::int32_t row) {
    while (csvCurrentRow < row) {
        int result = csvReadRecord(&csvFieldCount, &csvRecord);
        csvRecordFailed = result != 0;
        ++csvCurrentRow;
        // No field at all only comes at the end of the file; every row from
        // here on reads the same, so there is nothing to walk through.
        if (result == 0 && csvFieldCount == 0) csvCurrentRow = row;
    }
}

std::int32_t csvGetCell(std::int32_t row, std::int32_t column, char* typeName, char* buffer,
                        std::int32_t bufferLength) {
    csvMoveTo(row);
    if (csvRecordFailed) {
        typeName[0] = '\0';
        return kSheetCsvRecordUnreadable;
    }
    if (column < 0 || column >= csvFieldCount || !csvRecord) {
        setTypeName(typeName, "text");
        buffer[0] = '\0';
        return 0;
    }
    const unsigned char* at = csvRecord;
    for (std::int32_t k = 0; k < column; ++k) at += 2 + ((at[0] << 8) | at[1]);
    const std::size_t length = (at[0] << 8) | at[1];
    const unsigned char* field = at + 2;

    if (csvEightBit) {
        // The stored bytes end with the NUL the length counts.
        const std::size_t textLength = length > 0 ? length - 1 : 0;
        const std::size_t n = utf8CutLength(field, textLength, static_cast<std::size_t>(bufferLength) - 1);
        std::memcpy(buffer, field, n);
        buffer[n] = '\0';
        setTypeName(typeName, "text");
        return buffer[0] == '\0' ? 0 : 1;
    }
    std::size_t n = std::min(length, static_cast<std::size_t>(bufferLength) - 2);
    std::size_t units = n / 2;
    if (2 * units < length && units > 0) {
        // Cut before a surrogate pair rather than keep half of it.
        unsigned last = field[2 * units - 2] | (field[2 * units - 1] << 8);
        if (last >= 0xD800 && last <= 0xDBFF) --units;
    }
    buffer[0] = static_cast<char>(units / 256);
    buffer[1] = static_cast<char>(units % 256);
    std::memcpy(buffer + 2, field, 2 * units);
    setTypeName(typeName, "unicode");
    return units >= 1 ? 1 : 0;
}

std::int32_t xlsxGetCell(std::int32_t row, std::int32_t column, char* typeName, char* buffer,
                         std::int32_t bufferLength) {
    if (column == 0) {
        std::int32_t first = 0, end = 0;
        if (!gXlsxReader.ReadRow(row, first, end)) return -1;
    }
    std::string type, text, raw, picture;
    std::int32_t result = gXlsxReader.GetCell(row, column, type, text, raw, picture);
    if (result != 1) {
        typeName[0] = '\0';
        return result;
    }
    // Every cell goes out as its display text; a picture only as that text.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = utf8CutLength(bytes, text.size(), static_cast<std::size_t>(bufferLength) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    setTypeName(typeName, "text");
    return result;
}

}  // namespace

void sheetSetFileType(std::int32_t fileType) { sheetFileType = fileType; }

std::int32_t sheetGetFileType() { return sheetFileType; }

std::int32_t sheetOpen(const std::string& path, std::int32_t& firstRow, std::int32_t& rowCount) {
    switch (sheetFileType) {
    case kSheetFileTypeXlsx: {
        const std::string work = pf::Sandbox::tmp().string() + "/_xlsx_work/";
        pf::FileManager::removeItem(work);  // a leftover from an earlier run; failure is no matter
        std::int32_t result = gXlsxReader.Open(path, work);
        if (result != 0) return result;
        firstRow = gXlsxReader.FirstRow();
        rowCount = gXlsxReader.RowCount();
        return 0;
    }
    case kSheetFileTypeCsv: {
        csvCurrentRow = -1;
        csvFieldCount = 0;
        csvRecord = nullptr;
        csvRecordFailed = false;
        int first = 0, count = 0;
        int result = csvOpen(path.c_str(), &csvEightBit, &first, &count);
        if (result != 0) return result;
        firstRow = first;
        rowCount = count;
        return 0;
    }
    case kSheetFileTypeXls:
        return xlsReadOpen(path, firstRow, rowCount);
    default:
        return kSheetUnknownFileType;
    }
}

std::int32_t sheetGetRowRange(std::int32_t row, std::int32_t& firstColumn, std::int32_t& endColumn) {
    switch (sheetFileType) {
    case kSheetFileTypeXlsx:
        return gXlsxReader.ReadRow(row, firstColumn, endColumn) ? 1 : 0;
    case kSheetFileTypeCsv:
        csvMoveTo(row);
        if (csvRecordFailed) return kSheetCsvRecordUnreadable;
        firstColumn = 0;
        endColumn = csvFieldCount;
        return 1;
    case kSheetFileTypeXls:
        return xlsReadRowRange(row, firstColumn, endColumn);
    default:
        return 0;
    }
}

std::int32_t sheetGetCell(std::int32_t row, std::int32_t column, char* typeName, char* buffer,
                          std::int32_t bufferLength) {
    switch (sheetFileType) {
    case kSheetFileTypeXlsx:
        if (!buffer || bufferLength < 1) return kSheetBufferTooSmall;
        return xlsxGetCell(row, column, typeName, buffer, bufferLength);
    case kSheetFileTypeCsv:
        if (!buffer || bufferLength < 2) return kSheetBufferTooSmall;
        return csvGetCell(row, column, typeName, buffer, bufferLength);
    case kSheetFileTypeXls:
        return xlsReadCell(row, column, typeName, buffer, bufferLength);
    default:
        return kSheetUnknownFileType;
    }
}

std::int32_t sheetClose() {
    switch (sheetFileType) {
    case kSheetFileTypeXlsx:
        return gXlsxReader.Close();
    case kSheetFileTypeCsv:
        csvCurrentRow = -1;
        csvFieldCount = 0;
        csvRecord = nullptr;
        csvRecordFailed = false;
        return csvClose();
    case kSheetFileTypeXls:
        return xlsReadClose();
    default:
        return 0;
    }
}
