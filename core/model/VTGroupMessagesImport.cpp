// The import of a worksheet into message blocks (VTGroupMessages).
#include "core/model/VTGroupMessages.h"

#include <algorithm>
#include <vector>

#include "core/model/SheetCell.h"
#include "core/model/VTLabelValue.h"
#include "core/sheets/SheetReader.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"

namespace {

// A cell that does not fit this many bytes is not read: no cell is ever cut.
constexpr std::size_t kCellBufferCap = std::size_t(1) << 20;

std::string trimmedMessageKeyword(const std::string& text) {
    return pf::trim(text, pf::CharacterSet::WhitespaceAndNewline);
}

// "Message", "ShortMessage" or "Short Message": a message row that starts a
// new block.
bool isBlockKeyword(const std::string& text) {
    const std::string t = trimmedMessageKeyword(text);
    return pf::equalsIgnoringCase(t, "Message") || pf::equalsIgnoringCase(t, "ShortMessage") ||
           pf::equalsIgnoringCase(t, "Short Message");
}

// A block keyword, or "Message:", which is a message row that does not end
// the block before it.
bool isMessageKeyword(const std::string& text) {
    return isBlockKeyword(text) || pf::equalsIgnoringCase(trimmedMessageKeyword(text), "Message:");
}

template <typename... Args>
pf::Error messageImportFailure(const char* key, const Args&... args) {
    const std::string format = tr(key);
    return VTContactsUtil::errorWithLocalizedMessage(pf::format(format, args...), -1);
}

pf::Error unreadableMessageCell(std::int32_t row, std::int32_t column, std::int32_t code) {
    return VTContactsUtil::errorWithLocalizedMessage(sheetCellFaultText(row, column, code), -1);
}

// A cell result that says the cell holds something: a value, or one that
// cannot be read (too long, holding a NUL, stored in a broken CSV record or
// in a form the reader does not read), which its row then names.
bool holdsValue(std::int32_t result) { return result == 1 || result < -2; }

// Line breaks inside a mobile cell separate numbers; a CR (alone, or before
// an LF) is one too, so it never stays attached to a number.
std::string numbersOnLines(const std::string& text) {
    return pf::replaceAll(pf::replaceAll(text, "\r\n", "\n"), "\r", "\n");
}

// Reads one open sheet into blocks. The reading position lives here, for the
// length of one import; the list only receives the blocks at the end.
class SheetImport {
public:
    SheetImport(VTGroupMessages& list, pf::Error& importError) : list_(list), error_(importError) {}

    std::int32_t run(const std::string& path, std::vector<std::shared_ptr<VTGroupMessage>>& blocks);

private:
    // The text of the cell at (rowNo_, colNo_), moving rowNo_ past rows the
    // sheet does not have: 1 with a text, 0 for none, -1 for a read error.
    std::int32_t importGroupSMS_GetCurrentCell(std::string& text);
    // A "Define" section at rowNo_: 1 with the labels and values kept, else 0.
    std::int32_t importGroupSMS_Define(std::vector<std::string>& labels, std::vector<std::string>& values);
    // Whether rowNo_ is a message row: 1 with its body, 0 at the end of the
    // rows, -1 when it is not one or cannot be read.
    std::int32_t importGroupSMS_Message(std::string& body);
    // Whether the cell at (rowNo_, colNo_) holds `expected`: 0 when it does,
    // else -1 with the error.
    std::int32_t importGroupSMS_CurrentCellIs(const std::string& expected);

    std::int32_t readCell(std::int32_t row, std::int32_t column) { return cell_.read(row, column, kCellBufferCap); }
    bool namesMobile(const std::string& heading) const;
    void reportProgress() const {
        list_.reportImportProgress(static_cast<float>(static_cast<double>(rowNo_) / static_cast<double>(rowNum_)));
    }

    VTGroupMessages& list_;
    pf::Error& error_;
    std::int32_t rowNo_ = 0;   // the row being read
    std::int32_t rowNum_ = 0;  // the sheet's row count
    std::int32_t colNo_ = 0;   // the column being read
    std::int32_t colNum_ = 0;  // the columns in use
    SheetCell cell_;
};

bool SheetImport::namesMobile(const std::string& heading) const {
    return pf::equalsIgnoringCase(heading, "Mobile") ||
           (!list_.mobileColumnHeader.empty() && pf::equalsIgnoringCase(heading, list_.mobileColumnHeader));
}

std::int32_t SheetImport::importGroupSMS_GetCurrentCell(std::string& text) {
    text.clear();
    if (rowNo_ >= rowNum_ || colNo_ >= colNum_) return 0;
    std::int32_t result = readCell(rowNo_, colNo_);
    while (result == -1) {
        if (++rowNo_ >= rowNum_) return 0;
        result = readCell(rowNo_, colNo_);
    }
    if (result == 0 || result == -2) return 0;
    if (result != 1) {
        error_ = unreadableMessageCell(rowNo_, colNo_, result);
        return -1;
    }
    std::string value;
    if (!cell_.value(value)) {
        error_ = messageImportFailure("Invalid value in cell %@.", VTContactsUtil::cellNameInExcel(rowNo_, colNo_));
        return -1;
    }
    text = std::move(value);
    return text.empty() ? 0 : 1;
}

std::int32_t SheetImport::importGroupSMS_Define(std::vector<std::string>& labels, std::vector<std::string>& values) {
    labels.clear();
    values.clear();
    colNo_ = 0;
    std::int32_t result = -1;
    while (rowNo_ < rowNum_ && (result = readCell(rowNo_, 0)) == -1) ++rowNo_;
    if (rowNo_ >= rowNum_) return 0;
    const bool isDefine =
        result == 1 && cell_.isTextual() && pf::equalsIgnoringCase(trimmedMessageKeyword(cell_.text()), "Define");
    if (!isDefine && result != -2) return 0;

    ++rowNo_;
    while (rowNo_ < rowNum_) {
        std::int32_t firstColumn = 0, endColumn = 0;
        if (sheetGetRowRange(rowNo_, firstColumn, endColumn) != 1 || endColumn < 3) break;
        // A value in column A or D ends the defines, one that cannot be
        // handed out too (its row then reports it).
        if (holdsValue(readCell(rowNo_, 0))) break;
        if (holdsValue(readCell(rowNo_, 3))) break;
        colNum_ = 3;
        const std::int32_t row = rowNo_;
        std::string label, value;
        colNo_ = 1;
        importGroupSMS_GetCurrentCell(label);
        if (rowNo_ != row) continue;  // a missing row was passed: look at the new one afresh
        colNo_ = 2;
        importGroupSMS_GetCurrentCell(value);
        if (rowNo_ != row) continue;
        label = pf::trim(label, pf::CharacterSet::Whitespace);
        if (!label.empty() && !value.empty()) {
            labels.push_back(std::move(label));
            values.push_back(std::move(value));
        }
        ++rowNo_;
    }
    return labels.empty() ? 0 : 1;
}

std::int32_t SheetImport::importGroupSMS_Message(std::string& body) {
    colNo_ = 0;
    std::int32_t result = -1;
    while (rowNo_ < rowNum_ && (result = readCell(rowNo_, 0)) == -1) ++rowNo_;
    if (rowNo_ >= rowNum_) return 0;
    if (result != -2) {
        if (result != 0 && result != 1) {
            error_ = unreadableMessageCell(rowNo_, 0, result);
            return -1;
        }
        if (!cell_.isTextual() || !isMessageKeyword(cell_.text())) {
            error_ = messageImportFailure("Invalid value in cell %@ , please enter %@ in it.",
                                   VTContactsUtil::cellNameInExcel(rowNo_, 0), "Message");
            return -1;
        }
    }
    if (rowNo_ >= rowNum_) return 0;
    colNo_ = 1;
    result = readCell(rowNo_, 1);
    if (result != 0 && result != 1) {
        error_ = unreadableMessageCell(rowNo_, 1, result);
        return -1;
    }
    body = result == 1 ? cell_.text() : std::string();
    return 1;
}

std::int32_t SheetImport::importGroupSMS_CurrentCellIs(const std::string& expected) {
    if (rowNo_ >= rowNum_ || colNo_ >= colNum_) {
        error_ = messageImportFailure("Invalid file format, '%@' not found in cell %@", expected,
                               VTContactsUtil::cellNameInExcel(rowNo_, colNo_));
        return -1;
    }
    std::int32_t result = -1;
    while (rowNo_ < rowNum_ && (result = readCell(rowNo_, colNo_)) == -1) ++rowNo_;
    if (rowNo_ >= rowNum_ || result == 0 || result == -2) {
        error_ = messageImportFailure("Please enter %@ in cell %@", expected, VTContactsUtil::cellNameInExcel(rowNo_, colNo_));
        return -1;
    }
    if (result != 1) {
        error_ = unreadableMessageCell(rowNo_, colNo_, result);
        return -1;
    }
    if (!cell_.isTextual() ||
        !pf::equalsIgnoringCase(pf::trim(cell_.text(), pf::CharacterSet::Whitespace), expected)) {
        error_ = messageImportFailure("Invalid value in cell %@ , please enter %@ in it.",
                               VTContactsUtil::cellNameInExcel(rowNo_, colNo_), expected);
        return -1;
    }
    return 0;
}

std::int32_t SheetImport::run(const std::string& path, std::vector<std::shared_ptr<VTGroupMessage>>& blocks) {
    const std::string fileName = pf::lastPathComponent(path);
    const std::string lower = pf::lowercase(fileName);
    sheetSetFileType(lower.ends_with(".csv")    ? kSheetFileTypeCsv
                     : lower.ends_with(".xlsx") ? kSheetFileTypeXlsx
                                                : kSheetFileTypeXls);
    if (!pf::FileManager::fileExists(path)) {
        error_ = messageImportFailure("The file '%@' does not exist", fileName);
        return -1;
    }
    std::int32_t firstRow = 0, rowCount = 0;
    if (sheetOpen(path, firstRow, rowCount) != 0) {
        error_ = messageImportFailure("The file '%@' is not a valid Excel 97-2003 worksheet", fileName);
        return -1;
    }
    rowNum_ = rowCount;  // reading starts at row 0 whatever the first row is
    colNum_ = 8;
    if (rowNum_ <= 0) {
        error_ = messageImportFailure("The file '%@' is empty", fileName);
        return -1;
    }
    list_.nextContactId = 1;
    list_.nextAttachmentId = 1;

    std::string body;  // the last message row's body; a block without one keeps it
    while (rowNo_ < rowNum_) {
        reportProgress();
        colNo_ = 0;
        std::vector<std::string> labels, values;
        std::vector<std::shared_ptr<VTLabelValue>> defines;
        if (importGroupSMS_Define(labels, values) == 1)
            for (std::size_t i = 0; i < labels.size(); ++i)
                defines.push_back(std::make_shared<VTLabelValue>(labels[i], values[i]));

        std::string rowBody;
        if (importGroupSMS_Message(rowBody) == 1) {
            body = std::move(rowBody);
            ++rowNo_;
            colNo_ = 0;
            if (importGroupSMS_CurrentCellIs("To") != 0) return -1;
            ++rowNo_;
        }

        // The heading row.
        const std::int32_t headingRow = rowNo_;
        std::int32_t firstColumn = 0, endColumn = 0;
        const std::int32_t range = sheetGetRowRange(headingRow, firstColumn, endColumn);
        if (range != 1) {
            // A row that could not be read is named, not mistaken for a
            // sheet of another format.
            error_ = range < 0 ? unreadableMessageCell(headingRow, 0, range)
                               : messageImportFailure("The file '%@' is not a valid Excel 97-2003 worksheet", fileName);
            return -1;
        }
        colNum_ = std::max<std::int32_t>(endColumn, 0);
        if (colNum_ == 0) {
            error_ = messageImportFailure("Not found column heading in row #%d", headingRow + 1);
            return -1;
        }
        std::vector<std::string> headings;
        for (colNo_ = 0; colNo_ < colNum_; ++colNo_) {
            std::string text;
            if (importGroupSMS_GetCurrentCell(text) < 0) return -1;
            std::string heading = pf::trim(text, pf::CharacterSet::WhitespaceAndNewline);
            if (isBlockKeyword(heading)) heading = "Message";
            headings.push_back(std::move(heading));
        }
        if (std::none_of(headings.begin(), headings.end(), [this](const std::string& h) { return namesMobile(h); })) {
            error_ = messageImportFailure("Not found column heading 'Mobile' in row #%d", headingRow + 1);
            return -1;
        }

        auto block = std::make_shared<VTGroupMessage>();
        block->defines = std::move(defines);
        block->message = body;
        block->columnHeaders = headings;
        ++rowNo_;

        // Recipient rows, up to the next block's message row.
        while (rowNo_ < rowNum_) {
            reportProgress();
            colNo_ = 0;
            std::string first;
            if (importGroupSMS_GetCurrentCell(first) < 0) return -1;
            if (rowNo_ >= rowNum_) break;  // only missing rows were left
            if (isBlockKeyword(first)) break;

            std::vector<std::string> cells(static_cast<std::size_t>(colNum_));
            cells[0] = std::move(first);
            for (colNo_ = 1; colNo_ < colNum_; ++colNo_)
                if (importGroupSMS_GetCurrentCell(cells[static_cast<std::size_t>(colNo_)]) < 0) return -1;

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
            if (!mobileText.empty() && VTGroupMessages::parseMobile(numbersOnLines(mobileText), mobile, others)) {
                auto recipient = std::make_shared<VTGroupRecipient>();
                recipient->mobile = std::move(mobile);
                recipient->mobiles = std::move(others);
                recipient->fieldValues = std::move(cells);
                recipient->contactId = list_.nextContactId++;
                recipient->sendResult = status;
                recipient->selected = status == 0;
                block->contacts.push_back(std::move(recipient));
            }
            ++rowNo_;
        }
        blocks.push_back(std::move(block));
    }
    return 0;
}

}  // namespace

std::int32_t VTGroupMessages::importGroupMessages(const std::string& path, pf::Error& importError) {
    std::int32_t result = importGroupMessagesBegin(path, importError);
    importGroupSMSEnd();
    return result;
}

std::int32_t VTGroupMessages::importGroupSMSEnd() {
    sheetClose();
    return 0;
}

std::int32_t VTGroupMessages::importGroupMessagesBegin(const std::string& path, pf::Error& importError) {
    std::vector<std::shared_ptr<VTGroupMessage>> blocks;
    SheetImport import(*this, importError);
    if (import.run(path, blocks) != 0) return -1;
    groupMessages = std::move(blocks);
    return 0;
}
