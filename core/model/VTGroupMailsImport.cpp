// The import of a mail sheet, alone or zipped with its attachments, into
// group mails (VTGroupMails).
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "core/model/SheetCell.h"
#include "core/model/VTGroupMails.h"
#include "core/model/VTLabelValue.h"
#include "core/sheets/SheetReader.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "core/util/ZipPacker.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"

namespace {

// Cells longer than these many bytes are read errors: the define and subject
// rows take the smaller, every other cell the larger.
constexpr std::size_t kShortCellCap = 16384;
constexpr std::size_t kCellCap = 102400;

// Where a zipped mail sheet is unpacked, in the temporary folder.
constexpr const char* kUnpackFolder = "gridpost";

std::string trimmedKeyword(const std::string& text) { return pf::trim(text, pf::CharacterSet::WhitespaceAndNewline); }

bool isOneOf(const std::string& text, std::initializer_list<const char*> keywords) {
    const std::string t = trimmedKeyword(text);
    return std::any_of(keywords.begin(), keywords.end(), [&](const char* k) { return pf::equalsIgnoringCase(t, k); });
}

bool isSubjectKeyword(const std::string& text) { return isOneOf(text, {"Subject", "MailSubject", "Mail Subject"}); }

bool isAttachmentKeyword(const std::string& text) {
    return isOneOf(text, {"Attachment", "Attachments", "Mail Attachment", "MailAttachment"});
}

// The recipient type a "To", "Cc" or "Bcc" cell names; -1 for any other text.
std::int32_t recipientTypeOf(const std::string& text) {
    const std::string t = trimmedKeyword(text);
    if (pf::equalsIgnoringCase(t, "To")) return VTGroupMails::kRecipientTypeTo;
    if (pf::equalsIgnoringCase(t, "Cc")) return VTGroupMails::kRecipientTypeCc;
    if (pf::equalsIgnoringCase(t, "Bcc")) return VTGroupMails::kRecipientTypeBcc;
    return -1;
}

// A heading as the mail is to keep it: the subject and body headings under
// one name each.
std::string normalHeading(std::string heading) {
    if (isSubjectKeyword(heading)) return "Subject";
    if (isOneOf(heading, {"Body", "Mail Body", "MailBody"})) return "Body";
    return heading;
}

template <typename... Args>
pf::Error importFailure(const char* key, const Args&... args) {
    const std::string format = tr(key);
    return VTContactsUtil::errorWithLocalizedMessage(pf::format(format, args...), -1);
}

pf::Error unreadableCell(std::int32_t row, std::int32_t column, std::int32_t code) {
    return VTContactsUtil::errorWithLocalizedMessage(sheetCellFaultText(row, column, code), -1);
}

std::string cellName(std::int32_t row, std::int32_t column) { return VTContactsUtil::cellNameInExcel(row, column); }

// Reads one open mail sheet into mails. The reading position lives here, for
// the length of one import; the list only receives the mails at the end.
class MailSheetImport {
public:
    MailSheetImport(VTGroupMails& list, pf::Error& importError) : list_(list), error_(importError) {}

    // `attachmentRoot` is the unpacked archive's folder ("" for none).
    std::int32_t run(const std::string& path, const std::string& attachmentRoot,
                     std::vector<std::shared_ptr<VTGroupMessage>>& mails);

private:
    // What the subject reader found at rowNo_.
    enum class SubjectRow { Found, End, NotOne, Unreadable };

    // The trimmed text of the cell at (rowNo_, colNo_), moving rowNo_ past
    // rows the sheet does not have: 1 with a text, 0 for none (an empty or
    // blank cell), -1 for a read error.
    std::int32_t importGroupMail_GetCurrentCell(std::string& text, std::size_t cap = kCellCap);
    // A "Define" section at rowNo_: 1 with the labels and values kept, else 0.
    std::int32_t importGroupMail_Define(std::vector<std::string>& labels, std::vector<std::string>& values);
    // Whether rowNo_ is a subject row, with its subject.
    SubjectRow importGroupMail_Subject(std::string& subject);
    // Whether the cell at (rowNo_, colNo_) holds `expected`: 0 when it does,
    // else -1 with the error.
    std::int32_t importGroupMail_CurrentCellIs(const std::string& expected);

    // The attachment list that starts with its heading row at rowNo_.
    std::int32_t readAttachments(VTGroupMessage& mail, std::int32_t& recipientType);
    // Recipient sections up to the next subject row or the end of the sheet.
    std::int32_t readRecipients(VTGroupMessage& mail, std::int32_t recipientType);

    std::int32_t readCell(std::int32_t row, std::int32_t column, std::size_t cap) {
        return cell_.read(row, column, cap);
    }
    bool namesEmail(const std::string& heading) const {
        return pf::equalsIgnoringCase(heading, "EmailAddress") ||
               (!list_.emailColumnHeader.empty() && pf::equalsIgnoringCase(heading, list_.emailColumnHeader));
    }
    void reportProgress() const {
        list_.reportImportProgress(static_cast<float>(static_cast<double>(rowNo_) / static_cast<double>(rowNum_)));
    }
    void notValid() { error_ = importFailure("The file '%@' is not a valid Excel 97-2003 worksheet", fileName_); }

    VTGroupMails& list_;
    pf::Error& error_;
    std::string fileName_;
    std::string attachmentRoot_;  // ends in "/"; "" for none
    std::int32_t rowNo_ = 0;   // the row being read
    std::int32_t rowNum_ = 0;  // the sheet's row count
    std::int32_t colNo_ = 0;   // the column being read
    std::int32_t colNum_ = 0;  // the columns in use
    SheetCell cell_;
};

std::int32_t MailSheetImport::importGroupMail_GetCurrentCell(std::string& text, std::size_t cap) {
    text.clear();
    if (rowNo_ >= rowNum_ || colNo_ >= colNum_) return 0;
    std::int32_t result = readCell(rowNo_, colNo_, cap);
    while (result == -1) {
        if (++rowNo_ >= rowNum_) return 0;
        result = readCell(rowNo_, colNo_, cap);
    }
    if (result == 0 || result == -2) return 0;
    if (result != 1) {
        error_ = unreadableCell(rowNo_, colNo_, result);
        return -1;
    }
    std::string value;
    if (!cell_.value(value)) {
        error_ = importFailure("Invalid value in cell %@.", cellName(rowNo_, colNo_));
        return -1;
    }
    text = pf::trim(value, pf::CharacterSet::WhitespaceAndNewline);
    return text.empty() ? 0 : 1;
}

std::int32_t MailSheetImport::importGroupMail_Define(std::vector<std::string>& labels,
                                                     std::vector<std::string>& values) {
    labels.clear();
    values.clear();
    colNo_ = 0;
    std::int32_t result = -1;
    while (rowNo_ < rowNum_ && (result = readCell(rowNo_, 0, kShortCellCap)) == -1) ++rowNo_;
    if (rowNo_ >= rowNum_) return 0;
    const bool isDefine =
        result == 1 && cell_.isTextual() && pf::equalsIgnoringCase(trimmedKeyword(cell_.text()), "Define");
    if (!isDefine && result != -2) return 0;

    ++rowNo_;
    while (rowNo_ < rowNum_) {
        std::int32_t firstColumn = 0, endColumn = 0;
        if (sheetGetRowRange(rowNo_, firstColumn, endColumn) != 1 || endColumn < 3) break;
        if (readCell(rowNo_, 0, kShortCellCap) == 1) break;
        if (readCell(rowNo_, 3, kShortCellCap) == 1) break;
        colNum_ = 3;
        const std::int32_t row = rowNo_;
        std::string label, value;
        colNo_ = 1;
        importGroupMail_GetCurrentCell(label, kShortCellCap);
        if (rowNo_ != row) continue;  // a missing row was passed: look at the new one afresh
        colNo_ = 2;
        importGroupMail_GetCurrentCell(value, kShortCellCap);
        if (rowNo_ != row) continue;
        label = pf::trim(label, pf::CharacterSet::Whitespace);
        value = pf::trim(value, pf::CharacterSet::Whitespace);
        if (!label.empty() && !value.empty()) {
            labels.push_back(std::move(label));
            values.push_back(std::move(value));
        }
        ++rowNo_;
    }
    return labels.empty() ? 0 : 1;
}

MailSheetImport::SubjectRow MailSheetImport::importGroupMail_Subject(std::string& subject) {
    subject.clear();
    colNo_ = 0;
    std::int32_t result = -1;
    while (rowNo_ < rowNum_ && (result = readCell(rowNo_, 0, kShortCellCap)) == -1) ++rowNo_;
    if (rowNo_ >= rowNum_) return SubjectRow::End;
    if (result != -2) {
        if (result != 0 && result != 1) {
            error_ = unreadableCell(rowNo_, 0, result);
            return SubjectRow::Unreadable;
        }
        if (!cell_.isTextual() || !isSubjectKeyword(cell_.text())) {
            error_ = importFailure("Invalid value in cell %@ , please enter %@ in it.", cellName(rowNo_, 0), "Subject");
            return SubjectRow::NotOne;
        }
    }
    colNo_ = 1;
    result = readCell(rowNo_, 1, kShortCellCap);
    if (result != 0 && result != 1) {
        error_ = unreadableCell(rowNo_, 1, result);
        return SubjectRow::Unreadable;
    }
    // Decoded as every other cell: a subject in any language is kept.
    if (result == 1) subject = pf::trim(cell_.text(), pf::CharacterSet::Whitespace);
    return SubjectRow::Found;
}

std::int32_t MailSheetImport::importGroupMail_CurrentCellIs(const std::string& expected) {
    if (rowNo_ >= rowNum_ || colNo_ >= colNum_) {
        error_ = importFailure("Invalid file format, '%@' not found in cell %@", expected, cellName(rowNo_, colNo_));
        return -1;
    }
    std::int32_t result = -1;
    while (rowNo_ < rowNum_ && (result = readCell(rowNo_, colNo_, kCellCap)) == -1) ++rowNo_;
    if (rowNo_ >= rowNum_ || result == 0 || result == -2) {
        error_ = importFailure("Please enter %@ in cell %@", expected, cellName(rowNo_, colNo_));
        return -1;
    }
    if (result != 1) {
        error_ = unreadableCell(rowNo_, colNo_, result);
        return -1;
    }
    if (!cell_.isTextual() ||
        !pf::equalsIgnoringCase(pf::trim(cell_.text(), pf::CharacterSet::Whitespace), expected)) {
        error_ = importFailure("Invalid value in cell %@ , please enter %@ in it.", cellName(rowNo_, colNo_),
                               expected);
        return -1;
    }
    return 0;
}

std::int32_t MailSheetImport::readAttachments(VTGroupMessage& mail, std::int32_t& recipientType) {
    std::vector<std::string> headings;
    for (colNo_ = 0; colNo_ < colNum_; ++colNo_) {
        std::string text;
        if (importGroupMail_GetCurrentCell(text) < 0) return -1;
        if (!text.empty() && !pf::equalsIgnoringCase(text, "FileName") && !pf::equalsIgnoringCase(text, "File Name")) {
            error_ = importFailure("Invalid value in cell %@ , please enter %@ in it.", cellName(rowNo_, colNo_),
                                   "FileName");
            return -1;
        }
        headings.push_back(text.empty() ? std::string() : "FileName");
    }
    ++rowNo_;

    std::vector<std::shared_ptr<VTGroupAttachment>> attachments;
    while (rowNo_ < rowNum_) {
        reportProgress();
        colNo_ = 0;
        std::string first;
        if (importGroupMail_GetCurrentCell(first) < 0) return -1;
        if (rowNo_ >= rowNum_) break;  // only missing rows were left
        if (const std::int32_t type = recipientTypeOf(first); type >= 0) {
            recipientType = type;
            ++rowNo_;
            break;
        }
        std::string name;
        for (colNo_ = 0; colNo_ < colNum_ && static_cast<std::size_t>(colNo_) < headings.size(); ++colNo_) {
            std::string text;
            if (colNo_ == 0) text = first;
            else if (importGroupMail_GetCurrentCell(text) < 0) return -1;
            if (!text.empty() && headings[static_cast<std::size_t>(colNo_)] == "FileName") name = text;
        }
        if (!name.empty()) {
            std::optional<std::string> found;
            if (!attachmentRoot_.empty()) found = VTContactsUtil::findFileWithName(name, attachmentRoot_);
            if (!found) {
                error_ = importFailure("The attachment '%@' does not exist.", name);
                return -1;
            }
            auto attachment = std::make_shared<VTGroupAttachment>();
            attachment->filePath = *found;
            attachment->attachmentId = list_.nextAttachmentId++;
            attachment->selected = true;
            attachments.push_back(std::move(attachment));
        }
        ++rowNo_;
    }
    mail.attachments = std::move(attachments);
    return 0;
}

std::int32_t MailSheetImport::readRecipients(VTGroupMessage& mail, std::int32_t recipientType) {
    colNo_ = 0;
    std::string first;
    if (importGroupMail_GetCurrentCell(first) < 0) return -1;
    if (const std::int32_t type = recipientTypeOf(first); type >= 0) {
        recipientType = type;
        ++rowNo_;
    }

    while (rowNo_ < rowNum_) {
        // The section's heading row.
        const std::int32_t headingRow = rowNo_;
        std::int32_t firstColumn = 0, endColumn = 0;
        const std::int32_t range = sheetGetRowRange(headingRow, firstColumn, endColumn);
        if (range != 1) {
            if (range < 0) error_ = unreadableCell(headingRow, 0, range);
            else notValid();
            return -1;
        }
        colNum_ = std::max<std::int32_t>(endColumn, 0);
        if (colNum_ == 0) {
            error_ = importFailure("Not found column heading in row #%d", headingRow + 1);
            return -1;
        }
        std::vector<std::string> headings;
        for (colNo_ = 0; colNo_ < colNum_; ++colNo_) {
            std::string text;
            if (importGroupMail_GetCurrentCell(text) < 0) return -1;
            headings.push_back(normalHeading(std::move(text)));
        }
        if (std::none_of(headings.begin(), headings.end(), [this](const std::string& h) { return namesEmail(h); })) {
            error_ = importFailure("Column titled 'EmailAddress' in row #%d not found", headingRow + 1);
            return -1;
        }
        mail.columnHeaders = headings;
        // The section's rows keep the headings they were read under: a
        // later heading row of the mail replaces the mail's own.
        const auto sectionHeadings = std::make_shared<const std::vector<std::string>>(std::move(headings));
        ++rowNo_;

        // Recipient rows, up to the next section or the next mail.
        bool newSection = false;
        while (rowNo_ < rowNum_ && !newSection) {
            reportProgress();
            colNo_ = 0;
            std::string cellA;
            if (importGroupMail_GetCurrentCell(cellA) < 0) return -1;
            if (rowNo_ >= rowNum_) break;  // only missing rows were left
            if (isSubjectKeyword(cellA)) return 0;  // the next mail starts here
            if (const std::int32_t type = recipientTypeOf(cellA); type >= 0) {
                recipientType = type;
                ++rowNo_;
                newSection = true;
                continue;
            }

            std::vector<std::string> cells(static_cast<std::size_t>(colNum_));
            cells[0] = std::move(cellA);
            for (colNo_ = 1; colNo_ < colNum_; ++colNo_)
                if (importGroupMail_GetCurrentCell(cells[static_cast<std::size_t>(colNo_)]) < 0) return -1;

            std::optional<std::string> emailText, ccText, bccText;
            const std::vector<std::string>& names = *sectionHeadings;
            for (std::size_t k = 0; k < names.size() && k < cells.size(); ++k) {
                if (namesEmail(names[k])) emailText = cells[k];
                if (pf::equalsIgnoringCase(names[k], "Cc")) ccText = cells[k];
                if (pf::equalsIgnoringCase(names[k], "Bcc")) bccText = cells[k];
            }
            std::optional<std::string> email;
            std::optional<std::vector<std::string>> others;
            if (emailText && !emailText->empty() && VTGroupMails::parseEmailAddress(emailText, email, others)) {
                auto recipient = std::make_shared<VTGroupRecipient>();
                recipient->email = std::move(*email);
                recipient->emails = std::move(*others);
                recipient->fieldValues = std::move(cells);
                recipient->fieldHeadings = sectionHeadings;
                recipient->contactId = list_.nextContactId++;
                recipient->selected = true;
                recipient->recipientType = recipientType;
                std::optional<std::vector<std::string>> copies;
                if (ccText && !ccText->empty() && VTGroupMails::parseEmailAddress_emailAddresses(ccText, copies))
                    recipient->emailsCc = std::move(*copies);
                if (bccText && !bccText->empty() && VTGroupMails::parseEmailAddress_emailAddresses(bccText, copies))
                    recipient->emailsBcc = std::move(*copies);
                mail.contacts.push_back(std::move(recipient));
            }
            ++rowNo_;
        }
    }
    return 0;
}

std::int32_t MailSheetImport::run(const std::string& path, const std::string& attachmentRoot,
                                  std::vector<std::shared_ptr<VTGroupMessage>>& mails) {
    fileName_ = pf::lastPathComponent(path);
    attachmentRoot_ = attachmentRoot;
    // A mail sheet is a CSV file or an .xls workbook, whatever else it is named.
    sheetSetFileType(pf::lowercase(fileName_).ends_with(".csv") ? kSheetFileTypeCsv : kSheetFileTypeXls);
    if (!pf::FileManager::fileExists(path)) {
        error_ = importFailure("The file '%@' does not exist", fileName_);
        return -1;
    }
    std::int32_t firstRow = 0, rowCount = 0;
    if (sheetOpen(path, firstRow, rowCount) != 0) {
        notValid();
        return -1;
    }
    rowNum_ = rowCount;  // reading starts at row 0 whatever the first row is
    colNum_ = 8;
    if (rowNum_ <= 0) {
        error_ = importFailure("The file '%@' is empty", fileName_);
        return -1;
    }
    list_.nextContactId = 1;
    list_.nextAttachmentId = 1;

    while (rowNo_ < rowNum_) {
        reportProgress();
        colNo_ = 0;
        std::vector<std::string> labels, values;
        std::vector<std::shared_ptr<VTLabelValue>> defines;
        if (importGroupMail_Define(labels, values) == 1)
            for (std::size_t i = 0; i < labels.size(); ++i)
                defines.push_back(std::make_shared<VTLabelValue>(labels[i], values[i]));

        std::string subject, body;
        std::int32_t recipientType = VTGroupMails::kRecipientTypeTo;
        bool hasAttachmentList = false;
        const SubjectRow subjectRow = importGroupMail_Subject(subject);
        if (subjectRow == SubjectRow::Unreadable) return -1;
        if (subjectRow == SubjectRow::Found) {
            ++rowNo_;
            colNo_ = 0;
            if (importGroupMail_CurrentCellIs("Body") != 0) return -1;
            // Read whatever width the last heading row had: the body is
            // always in column B.
            colNo_ = 1;
            const std::int32_t width = colNum_;
            colNum_ = std::max<std::int32_t>(colNum_, 2);
            const std::int32_t bodyRow = rowNo_;
            const std::int32_t read = importGroupMail_GetCurrentCell(body);
            colNum_ = width;
            if (read < 0) return -1;
            rowNo_ = bodyRow + 1;
            colNo_ = 0;
            std::string keyword;
            const std::int32_t keywordRead = importGroupMail_GetCurrentCell(keyword);
            if (keywordRead == 1 && recipientTypeOf(keyword) >= 0) {
                recipientType = recipientTypeOf(keyword);
                ++rowNo_;
            } else if (keywordRead == 1 && isAttachmentKeyword(keyword)) {
                hasAttachmentList = true;
                ++rowNo_;
            } else {
                error_ = importFailure("Invalid value in cell %@.", cellName(std::min(rowNo_, rowNum_), 0));
                return -1;
            }
        } else {
            // No subject row: the subject reader's message stays in error_,
            // as the import's result alone tells success.
            colNo_ = 0;
            if (readCell(rowNo_, 0, kCellCap) == 1 && cell_.isTextual() && isAttachmentKeyword(cell_.text())) {
                hasAttachmentList = true;
                ++rowNo_;
            }
        }

        // A sheet that ends here ends the mail; no row past the end is asked
        // for, as readers of the three formats answer that differently.
        colNum_ = 0;
        if (rowNo_ < rowNum_) {
            std::int32_t firstColumn = 0, endColumn = 0;
            const std::int32_t range = sheetGetRowRange(rowNo_, firstColumn, endColumn);
            if (range != 1) {
                if (range < 0) error_ = unreadableCell(rowNo_, 0, range);
                else notValid();
                return -1;
            }
            colNum_ = std::max<std::int32_t>(endColumn, 0);
        }
        auto mail = std::make_shared<VTGroupMessage>();
        mail->defines = std::move(defines);
        mail->subject = std::move(subject);
        mail->message = std::move(body);

        if (hasAttachmentList && readAttachments(*mail, recipientType) != 0) return -1;
        if (readRecipients(*mail, recipientType) != 0) return -1;
        mails.push_back(std::move(mail));
    }
    return 0;
}

// Unpacks the archive into the temporary folder's unpacking folder; the
// folder (ending in "/") or nullopt.
std::optional<std::string> unpack(const std::string& archivePath) {
    const std::string folder = pf::format("%@%@", VTContactsUtil::temporaryFilePath(), kUnpackFolder);
    pf::FileManager::removeItem(folder);
    ZipPacker packer;
    if (!packer.UnzipOpenFile(archivePath)) return std::nullopt;
    const bool unpacked = packer.UnzipFileTo(pf::format("%@/", folder), true);
    packer.UnzipCloseFile();
    if (!unpacked) return std::nullopt;
    return folder + "/";
}

}  // namespace

std::int32_t VTGroupMails::importGroupMails(const std::string& path, pf::Error& importError) {
    std::int32_t result = importGroupMailBegin(path, importError);
    importGroupMailEnd();
    return result;
}

std::int32_t VTGroupMails::importGroupMailEnd() {
    sheetClose();
    return 0;
}

std::int32_t VTGroupMails::importGroupMailBegin(const std::string& path, pf::Error& importError) {
    std::string sheetPath = path;
    std::string attachmentRoot;
    if (pf::lowercase(pf::lastPathComponent(path)).ends_with(".zip")) {
        auto fail = [&] {
            importError = importFailure("Unable to import '%@'.", pf::lastPathComponent(path));
            return -1;
        };
        const auto folder = unpack(path);
        if (!folder) return fail();
        const auto sheet = VTContactsUtil::findFileWithExtensions({"csv", "xls"}, *folder);
        if (!sheet) return fail();
        sheetPath = *sheet;
        attachmentRoot = *folder;
    }
    std::vector<std::shared_ptr<VTGroupMessage>> mails;
    MailSheetImport import(*this, importError);
    if (import.run(sheetPath, attachmentRoot, mails) != 0) return -1;
    groupMails = std::move(mails);
    return 0;
}
