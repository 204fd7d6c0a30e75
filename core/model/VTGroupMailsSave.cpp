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

struct Section {
    std::int32_t type;
    const char* keyword;
};
constexpr std::array<Section, 3> kSections = {{{VTGroupMails::kRecipientTypeTo, "To"},
                                               {VTGroupMails::kRecipientTypeCc, "Cc"},
                                               {VTGroupMails::kRecipientTypeBcc, "Bcc"}}};

// The mail's own selected recipients of one type, in order.
std::vector<std::shared_ptr<VTGroupRecipient>> selectedOf(const VTGroupMessage& mail, std::int32_t type) {
    std::vector<std::shared_ptr<VTGroupRecipient>> out;
    for (const auto& c : mail.contacts)
        if (c && c->selected && c->recipientType == type) out.push_back(c);
    return out;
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
        for (const Section& s : kSections)
            if (int selected = static_cast<int>(selectedOf(*mail, s.type).size()); selected > 0) rows += selected + 2;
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
            for (const Section& s : kSections) {
                // Each mail lists its own recipients only.
                const auto recipients = selectedOf(*mail, s.type);
                if (recipients.empty()) continue;
                if (int rc = put({s.keyword})) return rc;
                const auto& headings = mail->columnHeaders;
                for (int c = 0; c < columns; ++c) {
                    const std::string_view heading = c < static_cast<int>(headings.size())
                                                         ? std::string_view(headings[static_cast<std::size_t>(c)])
                                                         : std::string_view();
                    if (int rc = xlsWriteCell(columns, c, "unicode", heading)) return rc;
                }
                ++rowNo;
                for (const auto& recipient : recipients) {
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
