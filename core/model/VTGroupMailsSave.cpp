// Writing group mails back out as a mail sheet, packed with the attachment
// files into a zip archive when there are any.
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "core/model/VTGroupMails.h"
#include "core/sheets/XlsWriter.h"
#include "core/util/VTContactsUtil.h"
#include "core/util/ZipPacker.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace {

struct RecipientKind {
    std::int32_t type;
    const char* keyword;
};
constexpr std::array<RecipientKind, 3> kSections = {{{VTGroupMails::kRecipientTypeTo, "To"},
                                                     {VTGroupMails::kRecipientTypeCc, "Cc"},
                                                     {VTGroupMails::kRecipientTypeBcc, "Bcc"}}};

// One recipient section as it is written: its type row (twice where the
// heading row would be read as a type row: right after the body or the
// attachment list, the sheet's grammar takes one type row more), the
// heading row and one row per recipient.
struct Section {
    const char* keyword;
    int typeRows;
    const std::vector<std::string>* headings;
    std::vector<const VTGroupRecipient*> recipients;
};

bool isTypeKeyword(const std::string& text) {
    const std::string t = pf::trim(text, pf::CharacterSet::WhitespaceAndNewline);
    return pf::equalsIgnoringCase(t, "To") || pf::equalsIgnoringCase(t, "Cc") || pf::equalsIgnoringCase(t, "Bcc");
}

// The mail's selected recipients, per type in the order To, Cc, Bcc, each
// type in runs that share the headings their cells were read under, so every
// row goes back under its own headings. A mail whose last section would not
// have its own headings, or that has no recipient to write, ends with an
// empty section under them: the import takes the last heading row as the
// mail's. (A section without headings is a type row alone.)
std::vector<Section> sectionsOf(const VTGroupMessage& mail) {
    std::vector<Section> sections;
    for (const auto& kind : kSections) {
        for (const auto& c : mail.contacts) {
            if (!c || !c->selected || c->recipientType != kind.type) continue;
            const std::vector<std::string>* headings = c->fieldHeadings ? c->fieldHeadings.get() : &mail.columnHeaders;
            if (sections.empty() || sections.back().keyword != kind.keyword || *sections.back().headings != *headings)
                sections.push_back({kind.keyword, 1, headings, {}});
            sections.back().recipients.push_back(c.get());
        }
    }
    if (!mail.columnHeaders.empty() && (sections.empty() || *sections.back().headings != mail.columnHeaders))
        sections.push_back({kSections[0].keyword, 1, &mail.columnHeaders, {}});
    // A mail the sheet ended before any heading row of: a type row alone,
    // which the import reads as the end of the mail.
    if (sections.empty()) sections.push_back({kSections[0].keyword, 1, nullptr, {}});
    if (sections[0].headings && !sections[0].headings->empty() && isTypeKeyword(sections[0].headings->front()))
        sections[0].typeRows = 2;
    return sections;
}

template <typename T>
int present(const std::vector<std::shared_ptr<T>>& list) {
    return static_cast<int>(std::count_if(list.begin(), list.end(), [](const auto& p) { return p != nullptr; }));
}

// Writes one row of `cells`, padded with empty cells to `columns`.
int writeRow(std::initializer_list<std::string_view> cells, int columns) {
    auto cell = cells.begin();
    for (int c = 0; c < columns; ++c) {
        const std::string_view text = cell != cells.end() ? *cell++ : std::string_view();
        if (int rc = xlsWriteCell(columns, c, "unicode", text); rc != 0) return rc;
    }
    return 0;
}

// `name` without its extension (the part from its last "."), when it has one.
std::string withoutExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Packs the workbook and the attachments into the archive at `archivePath`,
// through a new file beside it that replaces it only when whole.
bool packArchive(const std::string& archivePath, const std::string& workbookPath, const std::string& workbookName,
                 const std::vector<std::shared_ptr<VTGroupMessage>>& mails) {
    std::string temporary = archivePath + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        pf::log(pf::LogLevel::Error, pf::format("The archive %@ could not be made: %@", archivePath,
                                                std::string(std::strerror(errno))));
        return false;
    }
    // Readable as the file it replaces would be, not private as mkstemp makes it.
    ::fchmod(fd, 0644);
    ::close(fd);
    ZipPacker packer;
    bool ok = packer.CreateZipFile2(temporary);
    if (ok && !packer.addFileToZip(workbookPath, workbookName)) {
        pf::log(pf::LogLevel::Error, "The workbook could not be packed into " + archivePath);
        ok = false;
    }
    for (const auto& mail : mails) {
        if (!mail || !ok) continue;
        for (const auto& attachment : mail->attachments) {
            if (!attachment || !ok) continue;
            const std::string file = pf::lastPathComponent(attachment->filePath);
            if (!packer.addFileToZip(attachment->filePath, pf::format("attachments/%@", file))) {
                pf::log(pf::LogLevel::Error, pf::format("The attachment %@ could not be packed into %@",
                                                        attachment->filePath, archivePath));
                ok = false;
            }
        }
    }
    const bool closed = packer.CloseZipFile2();
    ok = ok && closed && ::rename(temporary.c_str(), archivePath.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace

std::int32_t VTGroupMails::saveTo(const std::string& path) {
    if (groupMails.empty()) return 0;

    int columns = 3;
    int rows = 0;
    for (const auto& mail : groupMails) {
        if (!mail) continue;
        columns = std::max(columns, static_cast<int>(mail->columnHeaders.size()));
        if (int defines = present(mail->defines); defines > 0) rows += defines + 1;
        rows += 2;
        if (int attachments = present(mail->attachments); attachments > 0) rows += attachments + 2;
        for (const Section& s : sectionsOf(*mail)) {
            if (!s.headings) {
                rows += s.typeRows;
                continue;
            }
            columns = std::max(columns, static_cast<int>(s.headings->size()));
            rows += s.typeRows + 1 + static_cast<int>(s.recipients.size());
        }
    }

    // Where the workbook goes: into an archive (by way of the temporary
    // folder) when there are attachments to go with it or the target is one.
    const std::string name = withoutExtension(pf::lastPathComponent(path));
    const bool attachments = hasAttachments();
    const bool pack = attachments || pf::lowercase(path).ends_with(".zip");
    std::string archivePath = path;
    if (attachments) {
        const std::string folder = path.substr(0, path.size() - pf::lastPathComponent(path).size());
        archivePath = pf::format("%@%@.zip", folder, name);
    }
    const std::string workbookName = pf::format("%@.xls", name);
    const std::string workbookPath =
        pack ? pf::format("%@%@", VTContactsUtil::temporaryFilePath(), workbookName) : path;

    std::int32_t rowNo = 0;
    const std::int32_t rowNum = rows;
    if (int rc = xlsWriteOpen(workbookPath, rows, columns); rc != 0) return rc;

    // Rows written, for the progress.
    auto put = [&](std::initializer_list<std::string_view> cells) {
        const int rc = writeRow(cells, columns);
        ++rowNo;
        return rc;
    };
    // Stops at the first refused cell: the writer then abandons the workbook
    // and its close reports why.
    auto write = [&]() -> int {
        for (const auto& mail : groupMails) {
            if (!mail) continue;
            if (present(mail->defines) > 0) {
                if (int rc = put({"Define"})) return rc;
                for (const auto& define : mail->defines) {
                    if (!define) continue;
                    if (int rc = put({"", define->label, define->value})) return rc;
                }
            }
            if (int rc = put({"Subject", mail->subject})) return rc;
            if (int rc = put({"Body", mail->message})) return rc;
            if (present(mail->attachments) > 0) {
                if (int rc = put({"Attachment"})) return rc;
                if (int rc = put({"", "FileName"})) return rc;
                for (const auto& attachment : mail->attachments) {
                    if (!attachment) continue;
                    if (int rc = put({"", pf::lastPathComponent(attachment->filePath)})) return rc;
                }
            }
            // Each mail lists its own recipients only.
            for (const Section& s : sectionsOf(*mail)) {
                for (int t = 0; t < s.typeRows; ++t)
                    if (int rc = put({s.keyword})) return rc;
                if (!s.headings) continue;
                const auto& headings = *s.headings;
                for (int c = 0; c < columns; ++c) {
                    const std::string_view heading = c < static_cast<int>(headings.size())
                                                         ? std::string_view(headings[static_cast<std::size_t>(c)])
                                                         : std::string_view();
                    if (int rc = xlsWriteCell(columns, c, "unicode", heading)) return rc;
                }
                ++rowNo;
                for (const VTGroupRecipient* recipient : s.recipients) {
                    // One cell per heading; a row with fewer values gets
                    // empty cells for the rest.
                    for (int c = 0; c < columns; ++c) {
                        const std::string text = c < static_cast<int>(headings.size())
                                                     ? recipient->fieldValueAtIndex(static_cast<std::size_t>(c))
                                                     : std::string();
                        if (int rc = xlsWriteCell(columns, c, "unicode", text)) return rc;
                    }
                    ++rowNo;
                    reportSaveProgress(static_cast<float>(static_cast<double>(rowNo) / rowNum));
                }
            }
        }
        return 0;
    };
    const int failure = write();
    const int closed = xlsWriteClose();
    if (failure != 0 || closed != 0) return failure != 0 ? failure : closed;
    if (!pack) return 0;

    const bool packed = packArchive(archivePath, workbookPath, workbookName, groupMails);
    ::unlink(workbookPath.c_str());
    return packed ? 0 : kSaveArchiveFailed;
}
