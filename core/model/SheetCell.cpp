/*
 * Reads one spreadsheet cell through the sheet facade into a growable byte buffer and turns it
 * into text for the importers. read fills the type name and the buffer, retrying with a larger
 * buffer while the facade reports the cell as too long. text, is and value then interpret whatever
 * the last read left behind. sheetCellFaultText turns a failed read's code into a translated
 * message that names the cell.
 */
#include "core/model/SheetCell.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/sheets/NumberFormat.h"
#include "core/sheets/SheetReader.h"
#include "core/sheets/XlsReader.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"

std::int32_t SheetCell::read(std::int32_t row, std::int32_t column, std::size_t capLength) {
    // A buffer grown past a smaller cap by an earlier read is cut back first, so the cap holds for
    // this read as well.
    if (buffer_.size() > capLength) buffer_.resize(capLength);
    for (;;) {
        type_[0] = '\0';
        buffer_[0] = '\0';
        const std::int32_t result =
            sheetGetCell(row, column, type_, buffer_.data(), static_cast<std::int32_t>(buffer_.size()));
        if (!sheetIsCellTooLong(result) || buffer_.size() >= capLength) {
            // Clearing the type on any result but 1 makes every is() test false after an empty or
            // failed cell.
            if (result != 1) type_[0] = '\0';
            return result;
        }
        // Doubles up to the cap: with a cap of 10000, 4096 becomes 8192 and then 10000; a cell
        // still too long at the cap returns the too-long code.
        buffer_.resize(std::min(buffer_.size() * 2, capLength));
    }
}

bool SheetCell::is(const char* typeName) const { return std::strcmp(type_, typeName) == 0; }

std::size_t SheetCell::textLength() const { return ::strnlen(buffer_.data(), buffer_.size()); }

std::string SheetCell::text() const {
    if (is("text")) return pf::utf8OrWindows1252(std::string_view(buffer_.data(), textLength()));
    if (!is("unicode") || buffer_.size() < 2) return "";
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
    // A "unicode" buffer starts with a big-endian unit count, followed by little-endian UTF-16
    // units: the bytes 00 02 41 00 42 00 give two units, "AB".
    std::size_t count = (static_cast<std::size_t>(b[0]) << 8) | b[1];
    // The count is clamped to what the buffer actually holds, so a 4096-byte buffer yields at most
    // 2047 units.
    count = std::min<std::size_t>(count, (buffer_.size() - 2) / 2);
    std::u16string units(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(b[2 + 2 * i] | (b[3 + 2 * i] << 8));
    return pf::utf16ToUtf8(units);
}

bool SheetCell::value(std::string& text) const {
    if (isTextual()) {
        text = this->text();
        return true;
    }
    if (is("integer") || is("boolean")) {
        // Digits, or "TRUE" and "FALSE", as the sheet shows them.
        text = std::string(buffer_.data(), textLength());
        return true;
    }
    if (is("decimal")) {
        // 12.6 stays "12.6", whole numbers have no decimal point, 0.0001 is
        // not "1e-04".
        text = SheetNumberText(pf::doubleValue(std::string_view(buffer_.data(), textLength())));
        return true;
    }
    return false;
}

std::string sheetCellFaultText(std::int32_t row, std::int32_t column, std::int32_t code) {
    // Every cell of a broken CSV record fails alike; the one where it broke is named.
    const std::int32_t brokenAt = sheetFaultColumn(row);
    const std::string cell = VTContactsUtil::cellNameInExcel(row, brokenAt >= 0 ? brokenAt : column);
    if (sheetIsCellTooLong(code)) return pf::format(tr("The cell %@ is longer than Tabulink can import."), cell);
    switch (code) {
    case kSheetCellHoldsNul:
        return pf::format(tr("The cell %@ holds a NUL character, which cannot be imported."), cell);
    case kSheetCsvRecordUnreadable:
        return pf::format(tr("The cell %@ has more text after its closing quote. Put the whole cell in quotes and "
                             "write each quote inside it twice."),
                          cell);
    case kSheetCsvQuoteLeftOpen:
        return pf::format(tr("The cell %@ opens a quote that the file never closes."), cell);
    case kSheetCsvTooManyFields:
        // Names the row rather than a cell, and shows it 1-based: row 0 reads as Row #1.
        return pf::format(tr("Row #%d has more cells than Tabulink can import (254)."), static_cast<int>(row) + 1);
    case kXlsReadCellRecordNotRead:
        return pf::format(tr("The cell %@ is stored in a form Tabulink cannot read. Save the workbook again in a "
                             "spreadsheet program and import it again."),
                          cell);
    default:
        // Any other code is shown negated, so a code of -9 appears as error code 9.
        return pf::format(tr("Unable to get the value of cell %@ (error code %d)"), cell,
                          -static_cast<long long>(code));
    }
}
