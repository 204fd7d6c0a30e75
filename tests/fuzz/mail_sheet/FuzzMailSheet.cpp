// Imports arbitrary bytes as a mail sheet, as VTGroupMails reads one: a
// zip archive of a sheet and its attachments when the input starts with
// "PK", an .xls workbook when it starts with the compound file's signature,
// else a .csv file. Whatever the import takes, saveTo: writes back (an .xls
// workbook, zipped with the attachments when there are any), and importing
// that gives the same mails: subjects, bodies, defines, attachments (names
// and bytes) and, per recipient type in order, the recipients with their
// addresses, copies, blind copies and cells under the same headings. The
// sheet is as wide as its widest mail, so headings and cells are compared
// without the empty ones a narrower mail is padded with.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/VTGroupMails.h"
#include "core/sheets/SheetReader.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "tests/fuzz/FuzzCheck.h"

namespace fs = std::filesystem;

namespace {

std::string gHome;

void removeHome() {
    if (!gHome.empty()) pf::FileManager::removeItem(gHome);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> withoutTrailingEmpty(std::vector<std::string> cells) {
    while (!cells.empty() && cells.back().empty()) cells.pop_back();
    return cells;
}

void checkSameRecipient(const VTGroupRecipient& a, const VTGroupRecipient& b) {
    FUZZ_CHECK(a.email == b.email);
    FUZZ_CHECK(a.emails == b.emails);
    FUZZ_CHECK(a.emailsCc == b.emailsCc);
    FUZZ_CHECK(a.emailsBcc == b.emailsBcc);
    FUZZ_CHECK(a.selected == b.selected);
    FUZZ_CHECK(withoutTrailingEmpty(a.fieldValues) == withoutTrailingEmpty(b.fieldValues));
}

void checkSameMail(const VTGroupMessage& a, const VTGroupMessage& b) {
    FUZZ_CHECK(a.subject == b.subject);
    FUZZ_CHECK(a.message == b.message);
    FUZZ_CHECK(a.defines.size() == b.defines.size());
    for (std::size_t i = 0; i < a.defines.size(); ++i) {
        FUZZ_CHECK(a.defines[i]->label == b.defines[i]->label);
        FUZZ_CHECK(a.defines[i]->value == b.defines[i]->value);
    }
    FUZZ_CHECK(a.attachments.size() == b.attachments.size());
    for (std::size_t i = 0; i < a.attachments.size(); ++i) {
        FUZZ_CHECK(pf::lastPathComponent(a.attachments[i]->filePath) ==
                   pf::lastPathComponent(b.attachments[i]->filePath));
        FUZZ_CHECK(a.attachments[i]->selected == b.attachments[i]->selected);
    }
    FUZZ_CHECK(withoutTrailingEmpty(a.columnHeaders) == withoutTrailingEmpty(b.columnHeaders));
    for (std::int32_t type : {VTGroupMails::kRecipientTypeTo, VTGroupMails::kRecipientTypeCc,
                              VTGroupMails::kRecipientTypeBcc}) {
        std::vector<const VTGroupRecipient*> first, second;
        for (const auto& r : a.contacts)
            if (r->recipientType == type) first.push_back(r.get());
        for (const auto& r : b.contacts)
            if (r->recipientType == type) second.push_back(r.get());
        FUZZ_CHECK(first.size() == second.size());
        for (std::size_t i = 0; i < first.size(); ++i) checkSameRecipient(*first[i], *second[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz-mail-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    gHome = pattern;
    if (!pf::Sandbox::setHome(gHome)) abort();
    pf::setLogThreshold(pf::LogLevel::Error);
    atexit(removeHome);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const fs::path work = pf::Sandbox::documents() / "work";
    pf::FileManager::removeItem(work);
    fs::create_directories(work);
    std::string name = "mails.csv";
    if (input.starts_with("PK")) name = "mails.zip";
    else if (input.starts_with("\xD0\xCF\x11\xE0")) name = "mails.xls";
    const std::string path = (work / name).string();
    std::ofstream(path, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));

    auto first = std::make_shared<VTGroupMails>();
    pf::Error error;
    const std::int32_t imported = first->importGroupMails(path, error);
    FUZZ_CHECK(imported == 0 || imported == -1);
    if (imported != 0) {
        FUZZ_CHECK(!error.localizedDescription.empty());
        FUZZ_CHECK(first->groupMails.empty());
        return 0;
    }
    // What the first import's attachments hold, before the second import
    // unpacks its own archive over the same folder.
    std::vector<std::vector<std::string>> attachmentBytes;
    for (const auto& mail : first->groupMails) {
        attachmentBytes.emplace_back();
        for (const auto& a : mail->attachments) attachmentBytes.back().push_back(readAll(a->filePath));
    }

    const std::string saved = (work / "saved.xls").string();
    const std::int32_t written = first->saveTo(saved);
    if (written != 0) {
        // A sheet the workbook format cannot hold (too wide, a cell too
        // long) is refused, and nothing is left under the target.
        FUZZ_CHECK(written < 0);
        FUZZ_CHECK(!fs::exists(saved) && !fs::exists(work / "saved.zip"));
        return 0;
    }
    const std::string back = first->hasAttachments() ? (work / "saved.zip").string() : saved;
    FUZZ_CHECK(fs::exists(back));

    auto second = std::make_shared<VTGroupMails>();
    pf::Error secondError;
    const std::int32_t again = second->importGroupMails(back, secondError);
    FUZZ_CHECK(again == 0);
    FUZZ_CHECK(second->groupMails.size() == first->groupMails.size());
    for (std::size_t i = 0; i < first->groupMails.size(); ++i) {
        checkSameMail(*first->groupMails[i], *second->groupMails[i]);
        for (std::size_t k = 0; k < second->groupMails[i]->attachments.size(); ++k)
            FUZZ_CHECK(readAll(second->groupMails[i]->attachments[k]->filePath) == attachmentBytes[i][k]);
    }
    return 0;
}
