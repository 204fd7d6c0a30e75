/*
 * Implements ZipPacker over minizip. Writing runs CreateZipFile2, then addFileToZip once per file,
 * then CloseZipFile2, all on writer_. Reading runs UnzipOpenFile, then UnzipFileTo, then
 * UnzipCloseFile, all on reader_. UnzipFileTo first walks the whole directory through refusal. It
 * then walks it again from a root folder descriptor, making folders with descriptor-relative calls
 * and streaming each file through UnzipCurrentEntryToFile under limits_. Failures reach the
 * delegate through errorMessage, which does nothing once the delegate is gone.
 */
#include "core/util/ZipPacker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UniqueFd.h"

namespace {

// The buffer must also hold the terminating NUL, so names of 1024 bytes or more are reported as
// too long.
constexpr std::size_t kNameBufferSize = 1024;
// Size of each read from the source file and each write into the entry in addFileToZip.
constexpr std::size_t kCopyChunk = 64 * 1024;
constexpr int kUtf8NameFlag = 1 << 11;  // general-purpose flag: the name is UTF-8
// "Made by" Unix, format version 2.0: other programs then take the name as it
// is (not as an MS-DOS code page) and the file mode from the attributes.
constexpr uLong kMadeOnUnix = (3 << 8) | 20;
// Unix unzippers read the mode from the high 16 bits of the external attributes. Here it marks a
// regular file with mode 0644.
constexpr uLong kRegularFileAttributes = static_cast<uLong>(S_IFREG | 0644) << 16;

// The entry the archive stands on: its facts and its name as written.
struct EntryInfo {
    unz_file_info64 info{};
    std::string name;  // backslashes turned into slashes
    bool isFolder = false;
};

// False when the directory cannot be read; `tooLong` when the name would
// not fit (it is then not read whole).
bool currentEntry(unzFile zip, EntryInfo& entry, bool& tooLong) {
    char name[kNameBufferSize];
    tooLong = false;
    // The full buffer size is passed. size_filename still reports the name's whole length when the
    // copy was cut, and the check below relies on that.
    if (unzGetCurrentFileInfo64(zip, &entry.info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    if (entry.info.size_filename >= sizeof name) {
        tooLong = true;
        return true;
    }
    entry.name.assign(name, entry.info.size_filename);
    // isFolder is decided before backslashes are replaced, so both "a/" and "a\" count as folders.
    entry.isFolder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    for (char& c : entry.name)
        if (c == '\\') c = '/';
    return true;
}

bool isSymbolicLink(const unz_file_info64& info) {
    // The high bits hold a Unix mode, and they are trusted only when the entry says it was made on
    // Unix. The type bits 0120000 mark a symbolic link.
    const auto mode = static_cast<unsigned>(info.external_fa >> 16) & 0170000u;
    return (info.version >> 8) == (kMadeOnUnix >> 8) && mode == 0120000u;
}

// The name's folders and file, without empty and "." parts.
std::vector<std::string> components(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty and "." parts are dropped. For example, "a//./b/" gives {"a", "b"}.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        std::size_t end = slash == std::string::npos ? name.size() : slash;
        std::string part = name.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// Makes and enters parts[0, count) below `root`, never through a symbolic
// link; the last folder, or an invalid descriptor (and `err` set) when one
// cannot be made or entered.
pf::UniqueFd enterFolders(int root, const std::vector<std::string>& parts, std::size_t count, int& err) {
    // Works on a duplicate so that UniqueFd never closes the caller's root. With count 0 the
    // result is that duplicate itself.
    pf::UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    err = current.get() < 0 ? errno : 0;
    for (std::size_t i = 0; i < count && current.get() >= 0; ++i) {
        // EEXIST is accepted because the folder may already exist. If something other than a
        // folder stands there, the O_DIRECTORY open below rejects it.
        if (::mkdirat(current.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
            err = errno;
            return pf::UniqueFd();
        }
        // O_NOFOLLOW makes a symbolic link in a folder's place fail instead of being entered.
        const int next = ::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            err = errno;
            return pf::UniqueFd();
        }
        current = pf::UniqueFd(next);
    }
    return current;
}

// The entry's date as the archive gives it, read in the local time zone.
std::time_t entryTime(const tm_unz& date) {
    std::tm t{};
    t.tm_sec = static_cast<int>(date.tm_sec);
    t.tm_min = static_cast<int>(date.tm_min);
    t.tm_hour = static_cast<int>(date.tm_hour);
    t.tm_mday = static_cast<int>(date.tm_mday);
    t.tm_mon = static_cast<int>(date.tm_mon);
    t.tm_year = static_cast<int>(date.tm_year) - 1900;
    // tm_isdst -1 lets mktime decide daylight saving for that local date. mktime returns -1 when
    // it cannot form the time, and the caller checks for that.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    // "out" and "a/b" give "out/a/b"; "out/" and "a" give "out/a".
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

ZipPackerDelegate::~ZipPackerDelegate() = default;

void ZipPacker::CloseWriter::operator()(void* zip) const { zipClose(static_cast<zipFile>(zip), nullptr); }

void ZipPacker::CloseReader::operator()(void* zip) const { unzClose(static_cast<unzFile>(zip)); }

void ZipPacker::errorMessage(const std::string& message) const {
    if (auto d = delegate_.lock()) d->ErrorMessage(message);
}

bool ZipPacker::CreateZipFile2(const std::string& zipFile) {
    if (writer_) CloseZipFile2();
    // APPEND_STATUS_CREATE makes a new archive and does not append to a file already at that path.
    writer_.reset(zipOpen64(zipFile.c_str(), APPEND_STATUS_CREATE));
    return writer_ != nullptr;
}

bool ZipPacker::CreateZipFile2(const std::string& zipFile, const std::string& password) {
    if (!password.empty()) {
        pf::log(pf::LogLevel::Error, pf::format("%@ Not created: %@", kPasswordRefused, zipFile));
        errorMessage(kPasswordRefused);
        return false;
    }
    return CreateZipFile2(zipFile);
}

bool ZipPacker::addFileToZip(const std::string& file, const std::string& newname) {
    if (!writer_) return false;
    // Opened before the entry: a file that cannot be read adds no entry, so
    // an attachment is never packed empty without a word.
    pf::UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st{};
    // S_ISREG refuses folders and device files even when open succeeded.
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

    zip_fileinfo info{};
    info.external_fa = kRegularFileAttributes;
    std::tm t{};
    const std::time_t modified = st.st_mtime;
    // When localtime_r fails, the entry keeps the zeroed date fields.
    if (::localtime_r(&modified, &t)) {
        info.tmz_date.tm_sec = static_cast<uInt>(t.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(t.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(t.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(t.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(t.tm_mon);
        info.tmz_date.tm_year = static_cast<uInt>(t.tm_year + 1900);
    }
    // Other programs read a name as UTF-8 only when the entry says so.
    bool ascii = true;
    for (unsigned char c : newname) ascii = ascii && c < 0x80;
    zipFile zip = static_cast<zipFile>(writer_.get());
    // A 32-bit size field cannot hold 0xffffffff bytes or more, so such a file asks minizip for
    // Zip64 headers when its entry is opened.
    const int large = static_cast<std::uint64_t>(st.st_size) >= 0xffffffffu ? 1 : 0;
    // -MAX_WBITS asks zlib for raw deflate data with no zlib header, which is the form a zip entry
    // stores.
    if (zipOpenNewFileInZip4_64(zip, newname.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                kMadeOnUnix, ascii ? 0 : kUtf8NameFlag, large) != ZIP_OK)
        return false;

    bool ok = true;
    std::vector<unsigned char> chunk(kCopyChunk);
    for (;;) {
        const ssize_t n = ::read(in.get(), chunk.data(), chunk.size());
        // A read cut short by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A read of 0 bytes is the end of the file and counts as success; a negative result
            // counts as failure.
            ok = n == 0;
            break;
        }
        if (zipWriteInFileInZip(zip, chunk.data(), static_cast<unsigned>(n)) != ZIP_OK) {
            ok = false;
            break;
        }
    }
    // The entry is closed even after a failed read or write, so minizip's open entry is always
    // ended.
    const bool closed = zipCloseFileInZip(zip) == ZIP_OK;
    return ok && closed;
}

bool ZipPacker::CloseZipFile2() {
    if (!writer_) return false;
    // release comes before zipClose so the deleter does not close the handle a second time.
    return zipClose(static_cast<zipFile>(writer_.release()), nullptr) == ZIP_OK;
}

bool ZipPacker::UnzipOpenFile(const std::string& zipFile) {
    if (reader_) UnzipCloseFile();
    reader_.reset(unzOpen64(zipFile.c_str()));
    if (!reader_) return false;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(static_cast<unzFile>(reader_.get()), &global) == UNZ_OK)
        pf::log(pf::format("%d entries in the zip file", static_cast<long long>(global.number_entry)));
    return true;
}

bool ZipPacker::UnzipOpenFile(const std::string& zipFile, const std::string& password) {
    if (!password.empty()) {
        pf::log(pf::LogLevel::Error, pf::format("%@ Not opened: %@", kPasswordRefused, zipFile));
        errorMessage(kPasswordRefused);
        return false;
    }
    return UnzipOpenFile(zipFile);
}

bool ZipPacker::UnzipCloseFile() {
    if (!reader_) return true;
    // As with the writer, release keeps the deleter from closing the handle again.
    return unzClose(static_cast<unzFile>(reader_.release())) == UNZ_OK;
}

bool ZipPacker::UnzipIsEncrypted() {
    if (!reader_) return false;
    unzFile zip = static_cast<unzFile>(reader_.get());
    // The walk moves the archive's current entry. UnzipFileTo rewinds to the first entry before it
    // unpacks.
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
        // Bit 0 of the general-purpose flag marks an encrypted entry.
        if (info.flag & 1) return true;
    }
    return false;
}

std::string ZipPacker::refusal() {
    unzFile zip = static_cast<unzFile>(reader_.get());
    const std::string unreadable = "The archive's directory cannot be read.";
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return unreadable;
    // With a limit of 1000 entries, an archive of 1001 entries is refused before any entry is
    // looked at.
    if (global.number_entry > limits_.maxEntries)
        return pf::format("The archive holds more than %d entries.", static_cast<long long>(limits_.maxEntries));
    std::uint64_t declared = 0;
    int rc = unzGoToFirstFile(zip);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        EntryInfo entry;
        bool tooLong = false;
        if (!currentEntry(zip, entry, tooLong)) return unreadable;
        if (tooLong) return "An entry's name is too long.";
        // An embedded NUL would cut the name in C calls, so the name on disk would differ from the
        // name checked here.
        if (entry.name.find('\0') != std::string::npos) return "An entry's name holds a NUL byte.";
        const auto& info = entry.info;
        if (!IsSafeEntryName(entry.name))
            return pf::format("The entry '%@' would be written outside the folder.", entry.name);
        // A file entry must name a file: "a/." names its folder.
        if (!entry.isFolder && (components(entry.name).empty() || entry.name.ends_with("/.") || entry.name == "."))
            return pf::format("The entry '%@' names no file.", entry.name);
        if (isSymbolicLink(info)) return pf::format("The entry '%@' is a symbolic link.", entry.name);
        if (info.flag & 1)
            return pf::format("The entry '%@' is protected by a password, which is not supported.", entry.name);
        // Method 0 is stored and Z_DEFLATED is 8. Any other method is refused.
        if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
            return pf::format("The entry '%@' is packed in a way that is not supported.", entry.name);
        // A declared size the packed bytes could not hold is a bomb.
        if (info.uncompressed_size > limits_.ratioFloor &&
            info.uncompressed_size / limits_.maxCompressionRatio > info.compressed_size)
            return pf::format("The entry '%@' unpacks to far more than it holds.", entry.name);
        // With a ratio of 100, an entry declaring 1 000 000 bytes packed into 5 000 is refused,
        // since 10 000 > 5 000. The test declared < uncompressed_size below catches the 64-bit sum
        // wrapping around.
        declared += info.uncompressed_size;
        if (declared > limits_.maxTotalBytes || declared < info.uncompressed_size)
            return pf::format("The archive unpacks to more than %d bytes.",
                              static_cast<long long>(limits_.maxTotalBytes));
    }
    // The loop must end at the end of the list. Any other code means the directory could not be
    // read.
    if (rc != UNZ_END_OF_LIST_OF_FILE) return unreadable;
    return "";
}

bool ZipPacker::UnzipFileTo(const std::string& path, bool overwrite) {
    if (!reader_) {
        errorMessage("Failed");
        errorMessage("Error occurs");
        return false;
    }
    unzFile zip = static_cast<unzFile>(reader_.get());
    // The whole directory is checked first: a hostile archive writes nothing.
    if (const std::string why = refusal(); !why.empty()) {
        pf::log(pf::LogLevel::Error, "The archive was not unpacked: " + why);
        errorMessage(why);
        return false;
    }
    // refusal left the position at the end of the list, so the walk rewinds here. An archive with
    // no entries fails at this point.
    if (unzGoToFirstFile(zip) != UNZ_OK) {
        // No entry: there is nothing to open.
        errorMessage("Failed");
        errorMessage("Error occurs");
        return false;
    }
    // The result is not checked here; the open below catches a folder that could not be made.
    pf::FileManager::createDirectory(path, true);
    pf::UniqueFd root(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) {
        // Every entry would be skipped: that is no success.
        errorMessage(pf::format("The folder %@ cannot be written.", path));
        return false;
    }

    std::uint64_t total = 0;
    // A do-while is used because the first entry is already current. A continue inside it jumps to
    // unzGoToNextFile.
    do {
        EntryInfo entry;
        bool tooLong = false;
        if (!currentEntry(zip, entry, tooLong) || tooLong) {
            errorMessage("Error occurs while getting file info");
            return false;
        }
        // An entry that cannot be written fails the whole: the folder would
        // not hold what the archive does.
        const auto cannotWrite = [&](int err) {
            const std::string why = pf::format("The entry '%@' could not be written: %@", entry.name,
                                               std::string(std::strerror(err)));
            pf::log(pf::LogLevel::Error, why);
            errorMessage(why);
            return false;
        };
        const std::vector<std::string> parts = components(entry.name);
        int err = 0;
        if (entry.isFolder) {
            // A folder entry makes and enters every component, then moves on to the next entry.
            if (enterFolders(root.get(), parts, parts.size(), err).get() < 0) return cannotWrite(err);
            continue;
        }
        // refusal ensured that a file entry has at least one component, so size() - 1 does not
        // wrap.
        pf::UniqueFd parent = enterFolders(root.get(), parts, parts.size() - 1, err);
        if (parent.get() < 0) return cannotWrite(err);
        const std::string& leaf = parts.back();
        // target serves only for the delegate's question.
        const std::string target = joinPath(path, entry.name);

        struct stat st{};
        // AT_SYMLINK_NOFOLLOW reports a symbolic link as a link, not as the thing it points to.
        if (::fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            // A folder in its place is never replaced: there is nothing to ask.
            if (S_ISDIR(st.st_mode)) return cannotWrite(EISDIR);
            if (!overwrite) {
                auto d = delegate_.lock();
                // When the delegate declines, the entry is skipped and the walk goes on.
                if (d && !d->OverWriteOperation(target)) continue;
            }
            // Replaced, never written into: a link in its place is removed,
            // not followed.
            ::unlinkat(parent.get(), leaf.c_str(), 0);
        }
        // O_EXCL with O_NOFOLLOW makes the open fail if anything still stands at the name, rather
        // than writing into it.
        pf::UniqueFd out(
            ::openat(parent.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (out.get() < 0) return cannotWrite(errno);

        // total is declared outside the loop and passed with limits_ for every entry.
        bool ok = UnzipCurrentEntryToFile(zip, out.get(), total, limits_);
        if (ok) {
            const std::time_t modified = entryTime(entry.info.tmu_date);
            // UTIME_OMIT leaves the access time as it is; only the modification time is set.
            const struct timespec times[2] = {{0, UTIME_OMIT}, {modified, 0}};
            if (modified == static_cast<std::time_t>(-1) || ::futimens(out.get(), times) != 0)
                pf::log(pf::LogLevel::Warning, "Failed to set attributes");
            // A failed close counts as a failed entry.
            ok = out.close();
        }
        if (!ok) {
            // A cut entry is no file of the archive's.
            ::unlinkat(parent.get(), leaf.c_str(), 0);
            errorMessage("Failed to reading zip file");
            return false;
        }
    } while (unzGoToNextFile(zip) == UNZ_OK);
    return true;
}

pf::Date ZipPacker::Date1980() {
    std::tm t{};
    // tm_year counts from 1900, so 80 is 1980; tm_mon 0 is January.
    t.tm_year = 80;
    t.tm_mon = 0;
    t.tm_mday = 1;
    t.tm_isdst = -1;
    return pf::Date{static_cast<double>(std::mktime(&t))};
}
