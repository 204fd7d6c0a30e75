/*
 * Answers file, naming, text and device questions for the rest of the program, most of them about
 * the shared documents folder that pf::Sandbox locates. Folder reads go through entriesOf and
 * statEntry, which turn an unreadable folder or entry into nothing rather than an error, so
 * unreadable entries are skipped; findBelow builds the recursive searches on top of them. New file
 * names are fitted within 255 bytes by utf8Prefix and checked against the folder without regard to
 * case. Chinese initials come from one ICU collator shared under a mutex; the other helpers depend
 * only on their arguments or pass straight to platform calls.
 */
#include "core/util/VTContactsUtil.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include <unicode/ucol.h>

#include "core/util/CommonUtilObject.h"
#include "core/util/Translate.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"
#include "platform/sysconfig/NetworkInterfaces.h"

namespace {

// The longest name a file may have (NAME_MAX), in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;

// UTF-8 continuation bytes have the form 10xxxxxx; every other byte starts a character or is a
// stray byte.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most `maxBytes` of `text`, never cutting a UTF-8 character in two: a
// character the cut would split is left out whole. Bytes that are no UTF-8
// character are cut where the limit falls.
std::string utf8Prefix(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // A character takes at most four bytes: its start is at most three back.
    std::size_t start = maxBytes;
    while (start > 0 && maxBytes - start < 3 && isContinuationByte(text[start])) --start;
    // The walk back stops at a lead byte at most three bytes before the limit; when the byte at
    // the limit is itself a lead byte (start == maxBytes), the cut already falls between
    // characters. Example: a three-byte character at bytes 253..255 with maxBytes 255 walks back
    // to 253, decodes to end 256 > 255, and the first 253 bytes are kept; one at 252..254 leaves
    // start at 255, and all 255 bytes are kept.
    if (start < maxBytes && !isContinuationByte(text[start])) {
        std::size_t end = start;
        const char32_t c = pf::decodeUtf8At(text, end);
        // A decode that yields U+FFFD over a single byte is taken as a byte that starts no
        // character, and the cut stays at the limit; a real U+FFFD in the text spans three bytes
        // and counts as well formed.
        const bool wellFormed = !(c == 0xFFFD && end == start + 1);
        if (wellFormed && end > maxBytes) return text.substr(0, start);
    }
    return text.substr(0, maxBytes);
}

// What the listing and search code needs to know about one entry; every field except
// isSymbolicLink describes the target of a link.
struct EntryFacts {
    bool isDirectory = false;
    bool isSymbolicLink = false;
    std::uint64_t size = 0;
    pf::Date modified;
};

// What stat(2) says of `path`, following a symbolic link to its target (a
// listed file may be a link the user placed there).
std::optional<EntryFacts> statEntry(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    EntryFacts facts;
    facts.isDirectory = S_ISDIR(st.st_mode);
    facts.size = static_cast<std::uint64_t>(st.st_size);
    // The seconds and nanoseconds of the modification time are combined into one fractional count
    // of seconds.
    facts.modified.secondsSince1970 =
        static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    struct stat lst {};
    // lstat is called separately because stat above already followed the link; a failed lstat
    // leaves the flag false.
    facts.isSymbolicLink = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    return facts;
}

// A single "*" anywhere in the list admits every name, including names with no dot.
bool admitsAll(const std::vector<std::string>& extensions) {
    return std::any_of(extensions.begin(), extensions.end(),
                       [](const std::string& e) { return pf::equalsIgnoringCase(e, "*"); });
}

bool hasOneOfExtensions(const std::string& name, const std::vector<std::string>& extensions) {
    if (admitsAll(extensions)) return true;
    // Case-sensitive suffix test on "." plus the extension, so "a.tar.gz" matches both "gz" and
    // "tar.gz", and "a.XLS" does not match "xls".
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::string& e) { return name.ends_with("." + e); });
}

std::vector<std::string> entriesOf(const std::string& folder) {
    // A folder that cannot be listed reads as empty, so callers treat it as holding nothing.
    auto names = pf::FileManager::contentsOfDirectory(folder);
    return names ? *names : std::vector<std::string>{};
}

// Depth-first search below `root` (ending in "/"): first the folder's own
// entries that `matches`, then each subfolder in turn.
template <typename Match>
std::optional<std::string> findBelow(const std::string& root, const Match& matches) {
    // The folder is listed once and used for both passes, so any match in this folder is found
    // before a deeper folder is tried.
    const std::vector<std::string> names = entriesOf(root);
    for (const auto& n : names)
        if (matches(root, n)) return root + n;
    for (const auto& n : names) {
        auto facts = statEntry(root + n);
        // Entries that cannot be stat'ed, plain files, and folders reached through a symbolic link
        // are skipped; the last rule keeps a link back up the tree from recursing forever.
        if (!facts || !facts->isDirectory || facts->isSymbolicLink) continue;
        if (auto hit = findBelow(root + n + "/", matches)) return hit;
    }
    return std::nullopt;
}

// Pinyin initials: each boundary character opens the letter beside it; the
// last boundary closes Z.
const char* const kPinyinBoundaries[] = {"啊", "芭", "擦", "搭", "蛾", "发", "噶", "哈", "击", "喀", "垃", "妈",
                                         "拿", "哦", "啪", "期", "然", "撒", "塌", "挖", "昔", "压", "匝", "座"};
// Letter i covers the characters that collate from boundary i up to, but not including, boundary
// i+1; there are 23 letters for 24 boundaries.
const char* const kPinyinLetters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "J", "K", "L", "M",
                                      "N", "O", "P", "Q", "R", "S", "T", "W", "X", "Y", "Z"};

// Compares two texts under the Chinese collation (pinyin order); 0 when the
// collator cannot be had.
int compareChinese(const std::string& a, const std::string& b) {
    // One collator is opened on the first call and shared by every thread; the mutex lets only one
    // comparison use it at a time, and a failed open stays nullptr for the life of the process.
    static std::mutex mutex;
    static UCollator* collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open("zh", &status);
        return U_SUCCESS(status) ? c : nullptr;
    }();
    std::lock_guard lock(mutex);
    if (!collator) return 0;
    UErrorCode status = U_ZERO_ERROR;
    // ucol_strcollUTF8 compares the UTF-8 bytes directly, so no conversion to UTF-16 is needed; a
    // failed comparison reads as equal.
    UCollationResult r = ucol_strcollUTF8(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                          static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status)) return 0;
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

std::string pinyinInitial(const std::string& character) {
    // Characters that collate before the first boundary or after the last one get "#".
    if (compareChinese(character, kPinyinBoundaries[0]) < 0) return "#";
    if (compareChinese(character, kPinyinBoundaries[23]) > 0) return "#";
    std::string letter = "#";
    // The loop keeps the letter of the last boundary that is not above the character: a character
    // collating between boundaries 1 and 2 ends with kPinyinLetters[1], "B".
    for (int i = 0; i < 23; ++i)
        if (compareChinese(character, kPinyinBoundaries[i]) >= 0) letter = kPinyinLetters[i];
    return letter;
}

}  // namespace

// The documents and library paths get a trailing "/", so callers can append a bare file name.
std::string VTContactsUtil::documentFilePath() { return pf::format("%@/", pf::Sandbox::documents().string()); }
std::string VTContactsUtil::libraryFilePath() { return pf::format("%@/", pf::Sandbox::library().string()); }
std::string VTContactsUtil::temporaryFilePath() { return pf::Sandbox::tmp().string() + "/"; }

std::string VTContactsUtil::unusedLibraryFilePath(const std::string& pattern,
                                                  const std::vector<std::string>& reserved) {
    const std::string folder = libraryFilePath();
    // Tries n = 1, 2, ... with no upper bound and returns the first free path; symlink_status is
    // used instead of status, so a dangling link counts as existing.
    for (int n = 1;; ++n) {
        std::string path = pf::format(pattern, folder, n);
        // A path in `reserved` is skipped whether or not a file exists there, so a caller can pass
        // paths it has chosen but not yet written.
        if (std::find(reserved.begin(), reserved.end(), path) != reserved.end()) continue;
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path;
    }
}

std::vector<std::shared_ptr<VTFileObject>> VTContactsUtil::getFilesInFileSharingWithExtensions(
    const std::vector<std::string>& extensions, int sortType) {
    std::vector<std::shared_ptr<VTFileObject>> files;
    const std::string folder = documentFilePath();
    for (const auto& name : entriesOf(folder)) {
        // Names beginning with "." are left out before any extension test or stat call.
        if (name.empty() || name[0] == '.') continue;
        if (!hasOneOfExtensions(name, extensions)) continue;
        // statEntry follows links, so a link to a file is listed with its target's size and date,
        // and a link to a folder is dropped like a folder.
        auto facts = statEntry(folder + name);
        if (!facts || facts->isDirectory) continue;
        auto file = std::make_shared<VTFileObject>();
        file->fileName = name;
        file->modified = facts->modified;
        file->fileSize = facts->size;
        files.push_back(std::move(file));
    }
    // stable_sort keeps the listing order among files that the chosen comparison calls equal;
    // sortType 0 orders by compareFileName, and any other value by compareModified.
    std::stable_sort(files.begin(), files.end(), [sortType](const auto& a, const auto& b) {
        return sortType != 0 ? a->compareModified(*b) < 0 : a->compareFileName(*b) < 0;
    });
    return files;
}

std::vector<std::shared_ptr<VTFileObject>> VTContactsUtil::getFilesInFileSharing(const std::string& extensions,
                                                                               int sortType) {
    // The pieces are used exactly as split, so "xls, csv" gives the extension " csv" with its
    // leading space.
    return getFilesInFileSharingWithExtensions(pf::split(extensions, ","), sortType);
}

std::shared_ptr<VTFileObject> VTContactsUtil::getFileAttr(const std::string& path) {
    auto facts = statEntry(path);
    if (!facts || facts->isDirectory) return nullptr;
    auto file = std::make_shared<VTFileObject>();
    // The name is the text after the last "/", or the whole path when splitting gives nothing.
    const std::vector<std::string> parts = pf::split(path, "/");
    file->fileName = parts.empty() ? path : parts.back();
    file->modified = facts->modified;
    file->fileSize = facts->size;
    return file;
}

bool VTContactsUtil::fileExistInFileSharing(const std::string& name) {
    // An empty name is refused because documentFilePath() on its own names the folder itself,
    // which exists.
    return !name.empty() && pf::FileManager::fileExists(documentFilePath() + name);
}

bool VTContactsUtil::fileExtensionExistInFileSharing(const std::string& extension) {
    const std::vector<std::string> names = entriesOf(documentFilePath());
    // Unlike the listing above, hidden entries and folders count here; the suffix test is
    // case-sensitive.
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.ends_with("." + extension); });
}

std::optional<std::string> VTContactsUtil::findFileWithName(const std::string& name, const std::string& rootPath) {
    // The match does not stat the entry, so a folder with that name is also a hit.
    return findBelow(
        rootPath, [&](const std::string&, const std::string& entry) { return pf::equalsIgnoringCase(entry, name); });
}

std::optional<std::string> VTContactsUtil::findFileWithExtensions(const std::vector<std::string>& extensions,
                                                                   const std::string& rootPath) {
    return findBelow(
        rootPath,
        [&](const std::string& folder, const std::string& entry) {
            // The cheap name test runs first; only a matching entry is stat'ed, and a matching
            // folder is passed over.
            if (!hasOneOfExtensions(entry, extensions)) return false;
            auto facts = statEntry(folder + entry);
            return facts && !facts->isDirectory;
        });
}

std::optional<std::string> VTContactsUtil::documentFileNameProblem(const std::string& name) {
    // The folders the program keeps in the documents folder: the global
    // parameters and the old template database.
    static const char* const kOwnNames[] = {".param", ".database"};
    // The checks run in this order, so an empty name gets the naming message before any other.
    if (name.empty() || name == "." || name == "..") return tr("Please give the file a name.");
    // A NUL byte is refused because a path handed to system calls ends at the first NUL, which
    // would silently shorten the name.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return tr("A file name cannot hold \"/\".");
    for (const char* own : kOwnNames)
        if (name == own) return pf::format(tr("The name %@ is kept for the app's own files."), name);
    return std::nullopt;
}

std::string VTContactsUtil::unusedFileNameInSharingFolder(const std::string& name, std::size_t keptBytes) {
    std::string base = name, dot, extension;
    // The extension is whatever follows the last dot: "data.tar.gz" splits into base "data.tar"
    // and "gz", ".hidden" into an empty base and "hidden", and a name with no dot is all base.
    if (std::size_t at = name.rfind('.'); at != std::string::npos) {
        base = name.substr(0, at);
        dot = ".";
        extension = name.substr(at + 1);
    }
    // keptBytes is clamped to the length of the base, so a larger value keeps the whole base as
    // `kept` and leaves `cut` empty.
    keptBytes = std::min(keptBytes, base.size());
    const std::string kept = base.substr(base.size() - keptBytes);
    const std::string cut = base.substr(0, base.size() - keptBytes);
    // The name with `number` (" (2)", or "" for the name itself) within the
    // file system's limit: the base is shortened (at a character's start)
    // to make room, before its kept end; when even the extension leaves no
    // room, the whole name is.
    auto fitted = [&](const std::string& number) {
        const std::string tail = dot + extension;
        if (base.size() + number.size() + tail.size() <= kMaxFileNameBytes) return base + number + tail;
        // Example: a 300-byte base ending in a kept "_result" (7 bytes), extension "xlsx" (tail 5)
        // and number " (2)" (4) totals 316, which is over 255, so `cut` is shortened to 255 - 4 -
        // 5 - 7 = 239 bytes and the name comes to 255; the strict < leaves at least one byte for
        // `cut`.
        if (number.size() + tail.size() + kept.size() < kMaxFileNameBytes && !cut.empty())
            return utf8Prefix(cut, kMaxFileNameBytes - number.size() - tail.size() - kept.size()) + kept + number + tail;
        // When there is no room for the kept end, or the whole base is kept, the whole base is
        // shortened instead.
        if (number.size() + tail.size() < kMaxFileNameBytes)
            return utf8Prefix(base, kMaxFileNameBytes - number.size() - tail.size()) + number + tail;
        // When the extension alone leaves no room, the whole name, extension included, is
        // shortened and the number goes at the very end.
        return utf8Prefix(name, kMaxFileNameBytes - number.size()) + number;
    };
    // Even the unnumbered name is fitted, so a name over 255 bytes is shortened before it is
    // looked up.
    const std::string first = fitted("");

    // The name itself, as a rule free, costs one pass of quick comparisons;
    // only when it is taken is every entry folded once, so each numbered
    // name is one lookup and a name numbered far up in a large folder costs
    // no more than the listing.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(documentFilePath().c_str()), ::closedir);
    // The folder is opened once and rewound before each pass; when it cannot be opened, both
    // passes see no entries and the fitted name is returned as free.
    auto forEachEntry = [&](const auto& use) {
        if (!dir) return;
        ::rewinddir(dir.get());
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view entryName = entry->d_name;
            if (entryName != "." && entryName != "..") use(entryName);
        }
    };
    bool nameTaken = false;
    // First pass: only a case-insensitive comparison with the fitted name; no set is built.
    forEachEntry([&](std::string_view entry) { nameTaken = nameTaken || pf::equalsIgnoringCase(entry, first); });
    if (!nameTaken) return first;
    std::unordered_set<std::string> taken;
    // Second pass: every entry's folded key goes into a set, so each numbered candidate costs one
    // hash lookup.
    forEachEntry([&](std::string_view entry) { taken.insert(pf::foldedKey(entry)); });
    auto isTaken = [&](const std::string& candidate) { return taken.count(pf::foldedKey(candidate)) > 0; };
    std::string candidate = first;
    // Every entry rules out at most one number, so this ends.
    for (int n = 2; isTaken(candidate); ++n) candidate = fitted(pf::format(" (%d)", static_cast<long long>(n)));
    return candidate;
}

std::string VTContactsUtil::colNameInExcel(int column) {
    if (column < 0) return "";
    // Bijective base 26: A..Z, AA..ZZ, AAA..; the same as two letters up to
    // ZZ (701), and still a real name beyond it.
    std::string letters;
    // long long keeps column + 1 from overflowing at INT_MAX.
    long long n = static_cast<long long>(column) + 1;
    while (n > 0) {
        // The decrement makes the digits run 1..26 instead of 0..25: column 27 gives n = 28, then
        // 27 % 26 = 1 for 'B' with n = 1, then 0 for 'A', giving "AB".
        --n;
        letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
        n /= 26;
    }
    return letters;
}

std::string VTContactsUtil::cellNameInExcel(int row, int column) {
    // The row is one-based in the name; widening it before adding 1 keeps INT_MAX from
    // overflowing.
    return pf::format("%@%d", colNameInExcel(column), static_cast<long long>(row) + 1);
}

std::vector<std::string> VTContactsUtil::getAllTagsFrom(const std::string& body) {
    // Braces are single bytes in UTF-8 and never part of another character.
    std::vector<std::string> tags;
    std::size_t start = std::string::npos;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '{') {
            // A second "{" before any "}" drops the open tag: "{a{b}c}" gives only "b", and "{}"
            // gives one empty tag.
            start = i + 1;
        } else if (body[i] == '}' && start != std::string::npos) {
            tags.push_back(body.substr(start, i - start));
            start = std::string::npos;
        }
    }
    return tags;
}

int VTContactsUtil::spaceInsensitiveCompare(const std::string& string1, const std::string& string2) {
    auto squeeze = [](const std::string& s) {
        // Only ASCII spaces are removed from inside the text; other whitespace counts except at
        // the ends, where trim removes it.
        return pf::replaceAll(pf::trim(s, pf::CharacterSet::Whitespace), " ", "");
    };
    int c = pf::compareIgnoringCase(squeeze(string1), squeeze(string2));
    // The comparison result is narrowed to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string VTContactsUtil::trimPhonenumber(const std::string& number) {
    std::string out = pf::trim(number, pf::CharacterSet::WhitespaceAndNewline);
    // Example: " +1 (555) 123-4567 " becomes "+15551234567"; the plus sign and any other
    // punctuation stay.
    for (const char* piece : {"-", "(", ")", " "}) out = pf::replaceAll(out, piece, "");
    return out;
}

bool VTContactsUtil::isHTMLText(const std::string& text) {
    // "<h" on its own also catches tags such as <html>, <head> and <hr>; a single hit decides.
    for (const char* mark : {"</", "/>", "<br>", "<p>", "<h", "<b>", "<i>", "<u>"})
        if (pf::findIgnoringCase(text, mark) != std::string::npos) return true;
    return false;
}

std::string VTContactsUtil::storage2String(long long kilobytes) {
    // Examples: 1023 gives "1023 KB", 1536 gives "1.50 MB", and 1048576 gives "1.00 GB".
    if (kilobytes <= 1023) return pf::format("%ld KB", kilobytes);
    if (kilobytes < 1048576) return pf::format("%.2lf MB", static_cast<double>(kilobytes) / 1024.0);
    return pf::format("%.2lf GB", static_cast<double>(kilobytes) / 1048576.0);
}

std::string VTContactsUtil::initialLetter(const std::string& name) {
    if (name.empty()) return "#";
    std::size_t end = 0;
    // decodeUtf8At moves `end` past the first character, so `first` holds exactly that character's
    // bytes.
    pf::decodeUtf8At(name, end);
    const std::string first = name.substr(0, end);
    // A one-byte ASCII first character is upper-cased whatever it is, so "alice" gives "A" and
    // "7bob" gives "7".
    if (end == 1 && static_cast<unsigned char>(name[0]) < 0x80) return pf::uppercase(first);
    // Only three-byte characters, which include the common Chinese ideographs, are looked up, and
    // only when the interface language is simplified Chinese; every other case gives "#".
    if (end == 3 && pf::isValidUtf8(first) && CommonUtilObject::currentLanguage() == "zh-Hans")
        return pinyinInitial(first);
    return "#";
}

std::string VTContactsUtil::mimeTypeOfFile(const std::string& fileName) {
    static const struct {
        const char* suffix;
        const char* type;
    } kTypes[] = {
        {".txt", "text/plain"},
        {".rtf", "text/richtext"},
        {".wav", "audio/wav"},
        {".gif", "image/gif"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
        {".tiff", "image/tiff"},
        {".bmp", "image/bmp"},
        {".avi", "video/avi"},
        {".mpeg", "video/mpeg"},
        {".pdf", "application/pdf"},
        {".doc", "application/msword"},
        {".dot", "application/msword"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template"},
        {".xls", "application/vnd.ms-excel"},
        {".xlt", "application/vnd.ms-excel"},
        {".csv", "application/vnd.ms-excel"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template"},
        {".ppt", "application/vnd.ms-powerpoint"},
        {".pot", "application/vnd.ms-powerpoint"},
        {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {".potx", "application/vnd.openxmlformats-officedocument.presentationml.template"},
        {".zip", "application/zip"},
    };
    // The first suffix that matches wins; the test is case-sensitive, so "A.PDF" falls through to
    // the default.
    for (const auto& t : kTypes)
        if (fileName.ends_with(t.suffix)) return t.type;
    return "application/octet-stream";
}

std::string VTContactsUtil::getFileTypeIcon(const std::string& fileName) {
    static const struct {
        const char* suffix;
        const char* icon;
    } kIcons[] = {
        {".xls", "vt_xlsIcon.png"},   {".csv", "vt_csvIcon.png"},   {".zip", "vt_zipIcon.png"},
        {".doc", "vt_docIcon.png"},   {".docx", "vt_docxIcon.png"}, {".gif", "vt_gifIcon.png"},
        {".jpg", "vt_jpgIcon.png"},   {".jpeg", "vt_jpgIcon.png"},  {".mp3", "vt_mp3Icon.png"},
        {".pdf", "vt_pdfIcon.png"},   {".png", "vt_pngIcon.png"},   {".ppt", "vt_pptIcon.png"},
        {".pptx", "vt_pptxIcon.png"}, {".txt", "vt_txtIcon.png"},   {".xlsx", "vt_xlsxIcon.png"},
    };
    // Same rule as the MIME table: a case-sensitive suffix test where the first match wins; ".jpg"
    // and ".jpeg" share one icon.
    for (const auto& i : kIcons)
        if (fileName.ends_with(i.suffix)) return i.icon;
    return "vt_fileDefaultIcon.png";
}

bool VTContactsUtil::belowOS6() { return CommonUtilObject::belowOS6(); }
bool VTContactsUtil::belowOS7() { return CommonUtilObject::belowOS7(); }

std::string VTContactsUtil::deviceName() { return pf::Device::shared().model(); }

std::string VTContactsUtil::appName() { return pf::Bundle::name(); }

std::optional<std::string> VTContactsUtil::localIPAddress() {
    return pf::sysconfig::NetworkInterfaces::localIPv4Address();
}

pf::Error VTContactsUtil::errorWithLocalizedMessage(const std::string& message, long code) {
    pf::Error error;
    // The domain is the bundle name, so every error made here shares one domain and errors are
    // told apart by `code`.
    error.domain = appName();
    error.code = code;
    error.localizedDescription = message;
    return error;
}
