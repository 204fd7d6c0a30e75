// The import of a worksheet into message blocks (VTGroupMessages).
#include "core/model/VTGroupMessages.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/model/VTLabelValue.h"
#include "core/sheets/SheetReader.h"
#include "core/util/MyTranslationHelper.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"

namespace {

constexpr std::int32_t kCellBufferLength = 4096;

// One cell as the facade hands it out.
struct Cell {
    char type[8] = {};
    std::array<char, kCellBufferLength> buffer{};

    bool is(const char* name) const { return std::strcmp(type, name) == 0; }
    bool isTextual() const { return is("text") || is("unicode"); }
};

std::int32_t readCell(std::int32_t row, std::int32_t column, Cell& cell) {
    cell.type[0] = '\0';
    cell.buffer[0] = '\0';
    return sheetGetCell(row, column, cell.type, cell.buffer.data(), kCellBufferLength);
}

// 8-bit text: UTF-8, or Windows-1252 as older programs write CSV files.
std::string decodeEightBit(const Cell& cell) {
    const std::size_t length = ::strnlen(cell.buffer.data(), kCellBufferLength);
    return pf::utf8OrWindows1252(std::string_view(cell.buffer.data(), length));
}

std::string decodeUnicode(const Cell& cell) {
    const auto* b = reinterpret_cast<const unsigned char*>(cell.buffer.data());
    std::size_t count = (static_cast<std::size_t>(b[0]) << 8) | b[1];
    count = std::min<std::size_t>(count, (kCellBufferLength - 2) / 2);
    std::u16string units(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(b[2 + 2 * i] | (b[3 + 2 * i] << 8));
    return pf::utf16ToUtf8(units);
}

// The text of a "text" or "unicode" cell; "" for any other type.
std::string textOf(const Cell& cell) {
    if (cell.is("text")) return decodeEightBit(cell);
    if (cell.is("unicode")) return decodeUnicode(cell);
    return "";
}

// The text of a value cell; false for a type the import does not take.
bool valueOf(const Cell& cell, std::string& text) {
    if (cell.isTextual()) {
        text = textOf(cell);
        return true;
    }
    if (cell.is("integer")) {
        text = std::string(cell.buffer.data(), ::strnlen(cell.buffer.data(), kCellBufferLength));
        return true;
    }
    if (cell.is("decimal")) {
        // The shortest text that reads back to the same number: 12.6 stays
        // "12.6", whole numbers have no decimal point.
        text = pf::shortestNumberText(pf::doubleValue(std::string_view(
            cell.buffer.data(), ::strnlen(cell.buffer.data(), kCellBufferLength))));
        return true;
    }
    return false;
}

std::string trimmedKeyword(const std::string& text) {
    return pf::trim(text, pf::CharacterSet::WhitespaceAndNewline);
}

// "Message", "ShortMessage" or "Short Message": a message row that starts a
// new block.
bool isBlockKeyword(const std::string& text) {
    const std::string t = trimmedKeyword(text);
    return pf::equalsIgnoringCase(t, "Message") || pf::equalsIgnoringCase(t, "ShortMessage") ||
           pf::equalsIgnoringCase(t, "Short Message");
}

// A block keyword, or "Message:", which is a message row that does not end
// the block before it.
bool isMessageKeyword(const std::string& text) {
    return isBlockKeyword(text) || pf::equalsIgnoringCase(trimmedKeyword(text), "Message:");
}

template <typename... Args>
pf::Error importFailure(const char* key, const Args&... args) {
    const std::string format = MyTranslationHelper::shared().localizedStringForKey(key);
    return VTContactsUtil::errorWithLocalizedMessage(pf::format(format, args...), -1);
}

pf::Error unreadableCell(std::int32_t row, std::int32_t column, std::int32_t code) {
    return importFailure("Unable to get the value of cell %@ (error code %d)",
                         VTContactsUtil::cellNameInExcel(row, column), -static_cast<long long>(code));
}

// Line breaks inside a mobile cell separate numbers; a CR (alone, or before
// an LF) is one too, so it never stays attached to a number.
std::string numbersOnLines(const std::string& text) {
    return pf::replaceAll(pf::replaceAll(text, "\r\n", "\n"), "\r", "\n");
}

}  // namespace

std::int32_t VTGroupMessages::importGroupMessages(const std::string& path, pf::Error& importError) {
    std::int32_t result = importGroupMessagesBegin(path, importError);
    importGroupSMSEnd();
    return result;
}

std::int32_t VTGroupMessages::importGroupSMSEnd() {
    sheetClose();
    rowNo = 0;
    rowNum = 0;
    colNum = 0;
    return 0;
}

std::int32_t VTGroupMessages::importGroupSMS_GetCurrentCell(std::string& text, pf::Error& importError) {
    text.clear();
    if (rowNo >= rowNum || colNo >= colNum) return 0;
    Cell cell;
    std::int32_t result = readCell(rowNo, colNo, cell);
    while (result == -1) {
        if (++rowNo >= rowNum) return 0;
        result = readCell(rowNo, colNo, cell);
    }
    if (result == 0 || result == -2) return 0;
    if (result != 1) {
        importError = unreadableCell(rowNo, colNo, result);
        return -1;
    }
    std::string value;
    if (!valueOf(cell, value)) {
        importError = importFailure("Invalid value in cell %@.", VTContactsUtil::cellNameInExcel(rowNo, colNo));
        return -1;
    }
    text = std::move(value);
    return text.empty() ? 0 : 1;
}

std::int32_t VTGroupMessages::importGroupSMS_Define(std::vector<std::string>& labels,
                                                    std::vector<std::string>& values, pf::Error& importError) {
    labels.clear();
    values.clear();
    colNo = 0;
    Cell cell;
    std::int32_t result = -1;
    while (rowNo < rowNum && (result = readCell(rowNo, 0, cell)) == -1) ++rowNo;
    if (rowNo >= rowNum) return 0;
    const bool isDefine = result == 1 && cell.isTextual() && pf::equalsIgnoringCase(trimmedKeyword(textOf(cell)), "Define");
    if (!isDefine && result != -2) return 0;

    ++rowNo;
    while (rowNo < rowNum) {
        std::int32_t firstColumn = 0, endColumn = 0;
        if (sheetGetRowRange(rowNo, firstColumn, endColumn) != 1 || endColumn < 3) break;
        if (readCell(rowNo, 0, cell) == 1) break;
        if (readCell(rowNo, 3, cell) == 1) break;
        colNum = 3;
        const std::int32_t row = rowNo;
        std::string label, value;
        colNo = 1;
        importGroupSMS_GetCurrentCell(label, importError);
        if (rowNo != row) continue;  // a missing row was passed: look at the new one afresh
        colNo = 2;
        importGroupSMS_GetCurrentCell(value, importError);
        if (rowNo != row) continue;
        label = pf::trim(label, pf::CharacterSet::Whitespace);
        if (!label.empty() && !value.empty()) {
            labels.push_back(std::move(label));
            values.push_back(std::move(value));
        }
        ++rowNo;
    }
    return labels.empty() ? 0 : 1;
}

std::int32_t VTGroupMessages::importGroupSMS_Message(std::string& body, pf::Error& importError) {
    colNo = 0;
    Cell cell;
    std::int32_t result = -1;
    while (rowNo < rowNum && (result = readCell(rowNo, 0, cell)) == -1) ++rowNo;
    if (rowNo >= rowNum) return 0;
    if (result != -2) {
        if (result != 0 && result != 1) {
            importError = unreadableCell(rowNo, 0, result);
            return -1;
        }
        if (!cell.isTextual() || !isMessageKeyword(textOf(cell))) {
            importError = importFailure("Invalid value in cell %@ , please enter %@ in it.",
                                        VTContactsUtil::cellNameInExcel(rowNo, 0), "Message");
            return -1;
        }
    }
    if (rowNo >= rowNum) return 0;
    colNo = 1;
    result = readCell(rowNo, 1, cell);
    if (result != 0 && result != 1) {
        importError = unreadableCell(rowNo, 1, result);
        return -1;
    }
    body = result == 1 ? textOf(cell) : std::string();
    return 1;
}

std::int32_t VTGroupMessages::importGroupSMS_CurrentCellIs(const std::string& expected, pf::Error& importError) {
    if (rowNo >= rowNum || colNo >= colNum) {
        importError = importFailure("Invalid file format, '%@' not found in cell %@", expected,
                                    VTContactsUtil::cellNameInExcel(rowNo, colNo));
        return -1;
    }
    Cell cell;
    std::int32_t result = -1;
    while (rowNo < rowNum && (result = readCell(rowNo, colNo, cell)) == -1) ++rowNo;
    if (rowNo >= rowNum || result == 0 || result == -2) {
        importError = importFailure("Please enter %@ in cell %@", expected, VTContactsUtil::cellNameInExcel(rowNo, colNo));
        return -1;
    }
    if (result != 1) {
        importError = unreadableCell(rowNo, colNo, result);
        return -1;
    }
    if (!cell.isTextual() ||
        !pf::equalsIgnoringCase(pf::trim(textOf(cell), pf::CharacterSet::Whitespace), expected)) {
        importError = importFailure("Invalid value in cell %@ , please enter %@ in it.",
                                    VTContactsUtil::cellNameInExcel(rowNo, colNo), expected);
        return -1;
    }
    return 0;
}

std::int32_t VTGroupMessages::importGroupMessagesBegin(const std::string& path, pf::Error& importError) {
    const std::string fileName = pf::lastPathComponent(path);
    const std::string lower = pf::lowercase(fileName);
    sheetSetFileType(lower.ends_with(".csv")    ? kSheetFileTypeCsv
                     : lower.ends_with(".xlsx") ? kSheetFileTypeXlsx
                                                : kSheetFileTypeXls);
    if (!pf::FileManager::fileExists(path)) {
        importError = importFailure("The file '%@' does not exist", fileName);
        return -1;
    }
    rowNo = 0;
    rowNum = 0;
    std::int32_t firstRow = 0, rowCount = 0;
    if (sheetOpen(path, firstRow, rowCount) != 0) {
        importError = importFailure("The file '%@' is not a valid Excel 97-2003 worksheet", fileName);
        return -1;
    }
    rowNum = rowCount;  // reading starts at row 0 whatever the first row is
    colNum = 8;
    if (rowNum <= 0) {
        importError = importFailure("The file '%@' is empty", fileName);
        return -1;
    }
    nextContactId = 1;
    nextAttachmentId = 1;

    std::string body;  // the last message row's body; a block without one keeps it
    std::vector<std::shared_ptr<VTGroupMessage>> blocks;
    auto reportProgress = [this] {
        reportImportProgress(static_cast<float>(static_cast<double>(rowNo) / static_cast<double>(rowNum)));
    };

    while (rowNo < rowNum) {
        reportProgress();
        colNo = 0;
        std::vector<std::string> labels, values;
        std::vector<std::shared_ptr<VTLabelValue>> defines;
        if (importGroupSMS_Define(labels, values, importError) == 1)
            for (std::size_t i = 0; i < labels.size(); ++i)
                defines.push_back(std::make_shared<VTLabelValue>(labels[i], values[i]));

        std::string rowBody;
        if (importGroupSMS_Message(rowBody, importError) == 1) {
            body = std::move(rowBody);
            ++rowNo;
            colNo = 0;
            if (importGroupSMS_CurrentCellIs("To", importError) != 0) return -1;
            ++rowNo;
        }

        // The heading row.
        const std::int32_t headingRow = rowNo;
        std::int32_t firstColumn = 0, endColumn = 0;
        const std::int32_t range = sheetGetRowRange(headingRow, firstColumn, endColumn);
        if (range != 1) {
            // A row that could not be read is named, not mistaken for a
            // sheet of another format.
            importError = range < 0 ? unreadableCell(headingRow, 0, range)
                                    : importFailure("The file '%@' is not a valid Excel 97-2003 worksheet", fileName);
            return -1;
        }
        colNum = std::max<std::int32_t>(endColumn, 0);
        if (colNum == 0) {
            importError = importFailure("Not found column heading in row #%d", headingRow + 1);
            return -1;
        }
        std::vector<std::string> headings;
        for (colNo = 0; colNo < colNum; ++colNo) {
            std::string text;
            if (importGroupSMS_GetCurrentCell(text, importError) < 0) return -1;
            std::string heading = pf::trim(text, pf::CharacterSet::WhitespaceAndNewline);
            if (isBlockKeyword(heading)) heading = "Message";
            headings.push_back(std::move(heading));
        }
        auto namesMobile = [this](const std::string& heading) {
            return pf::equalsIgnoringCase(heading, "Mobile") ||
                   (!mobileColumnHeader.empty() && pf::equalsIgnoringCase(heading, mobileColumnHeader));
        };
        if (std::none_of(headings.begin(), headings.end(), namesMobile)) {
            importError = importFailure("Not found column heading 'Mobile' in row #%d", headingRow + 1);
            return -1;
        }

        auto block = std::make_shared<VTGroupMessage>();
        block->defines = std::move(defines);
        block->message = body;
        block->columnHeaders = headings;
        ++rowNo;

        // Recipient rows, up to the next block's message row.
        while (rowNo < rowNum) {
            reportProgress();
            colNo = 0;
            std::string first;
            if (importGroupSMS_GetCurrentCell(first, importError) < 0) return -1;
            if (rowNo >= rowNum) break;  // only missing rows were left
            if (isBlockKeyword(first)) break;

            std::vector<std::string> cells(static_cast<std::size_t>(colNum));
            cells[0] = std::move(first);
            for (colNo = 1; colNo < colNum; ++colNo)
                if (importGroupSMS_GetCurrentCell(cells[static_cast<std::size_t>(colNo)], importError) < 0) return -1;

            std::string mobileText;
            std::int32_t status = 0;
            for (std::size_t k = 0; k < headings.size(); ++k) {
                if (namesMobile(headings[k])) mobileText = pf::trim(cells[k], pf::CharacterSet::WhitespaceAndNewline);
                if (pf::equalsIgnoringCase(headings[k], "SendResult")) {
                    const std::string result = pf::trim(cells[k], pf::CharacterSet::WhitespaceAndNewline);
                    if (pf::equalsIgnoringCase(result, "OK")) status = 1;
                    else if (pf::equalsIgnoringCase(result, "Failed")) status = 2;
                    else if (pf::equalsIgnoringCase(result, "Duplicated")) status = 3;
                }
            }
            std::string mobile;
            std::vector<std::string> others;
            if (!mobileText.empty() && parseMobile(numbersOnLines(mobileText), mobile, others)) {
                auto recipient = std::make_shared<VTGroupRecipient>();
                recipient->mobile = std::move(mobile);
                recipient->mobiles = std::move(others);
                recipient->fieldValues = std::move(cells);
                recipient->contactId = nextContactId++;
                recipient->sendResult = status;
                recipient->selected = status == 0;
                block->contacts.push_back(std::move(recipient));
            }
            ++rowNo;
        }
        blocks.push_back(std::move(block));
    }
    groupMessages = std::move(blocks);
    return 0;
}
