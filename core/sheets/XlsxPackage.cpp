#include "core/sheets/XlsxPackage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <minizip/unzip.h>
#include <zlib.h>

#include "platform/foundation/UniqueFd.h"

namespace {

constexpr std::size_t kNameBufferSize = 1024;
constexpr std::size_t kCopyChunk = 64 * 1024;

struct CloseArchive {
    void operator()(void* z) const { unzClose(static_cast<unzFile>(z)); }
};
using ArchiveHandle = std::unique_ptr<void, CloseArchive>;

// Creates every folder named by the text before each "/" of `path`.
int makeParentFolders(const std::string& path) {
    for (std::size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        std::string parent = path.substr(0, i);
        if (::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

int openForWriting(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool writeWholeBuffer(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Inflates (or copies, for a stored entry) the raw bytes of the entry the
// archive stands on into the file `fd`, checking them against what the archive's
// directory declares: never more bytes than declared, exactly as many at the
// end, the declared checksum, and the ratio cap.
class EntryUnpacker {
public:
    EntryUnpacker(const unz_file_info& info, int method, const UnzipLimits& limits, std::uint64_t& total)
        : info_(info), method_(method), limits_(limits), total_(total) {}
    ~EntryUnpacker() {
        if (inflating_) inflateEnd(&stream_);
    }
    EntryUnpacker(const EntryUnpacker&) = delete;
    EntryUnpacker& operator=(const EntryUnpacker&) = delete;

    bool run(unzFile zip, int fd) {
        if (method_ != 0 && method_ != Z_DEFLATED) return false;
        // A declared size the packed bytes could not hold is refused before
        // anything is written.
        if (!withinRatio(info_.uncompressed_size)) return false;
        if (method_ == Z_DEFLATED) {
            stream_ = z_stream{};
            if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return false;
            inflating_ = true;
        }
        std::vector<unsigned char> packed(kCopyChunk);
        std::vector<unsigned char> unpacked(kCopyChunk);
        bool ended = false;
        for (;;) {
            const int n = unzReadCurrentFile(zip, packed.data(), static_cast<unsigned>(packed.size()));
            if (n < 0) return false;
            if (n == 0) break;
            if (method_ == 0) {
                if (!take(fd, packed.data(), static_cast<std::size_t>(n))) return false;
                continue;
            }
            if (ended) return false;  // packed bytes after the end of the data
            stream_.next_in = packed.data();
            stream_.avail_in = static_cast<uInt>(n);
            do {
                stream_.next_out = unpacked.data();
                stream_.avail_out = static_cast<uInt>(unpacked.size());
                const uInt before = stream_.avail_in;
                const int rc = inflate(&stream_, Z_NO_FLUSH);
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return false;
                const std::size_t produced = unpacked.size() - stream_.avail_out;
                if (rc == Z_BUF_ERROR && produced == 0 && stream_.avail_in == before && before > 0) return false;
                if (!take(fd, unpacked.data(), produced)) return false;
                ended = rc == Z_STREAM_END;
            } while (!ended && (stream_.avail_in > 0 || stream_.avail_out == 0));
            if (ended && stream_.avail_in > 0) return false;  // packed bytes after the end of the data
        }
        if (method_ == Z_DEFLATED && !ended) return false;  // the data stops short
        return written_ == info_.uncompressed_size && crc_ == info_.crc;
    }

private:
    bool withinRatio(std::uint64_t size) const {
        return size <= limits_.ratioFloor || size / limits_.maxCompressionRatio <= info_.compressed_size;
    }

    // Writes `n` unpacked bytes, unless they take the entry past its declared
    // size, its ratio or the package past its total.
    bool take(int fd, const unsigned char* data, std::size_t n) {
        if (n == 0) return true;
        written_ += n;
        total_ += n;
        if (written_ > info_.uncompressed_size || !withinRatio(written_) || total_ > limits_.maxTotalBytes)
            return false;
        crc_ = crc32(crc_, data, static_cast<uInt>(n));
        return writeWholeBuffer(fd, reinterpret_cast<const char*>(data), n);
    }

    const unz_file_info& info_;
    const int method_;
    const UnzipLimits& limits_;
    std::uint64_t& total_;  // bytes unpacked from the whole package so far
    z_stream stream_{};
    bool inflating_ = false;
    std::uint64_t written_ = 0;
    uLong crc_ = crc32(0, nullptr, 0);
};

// Copies the entry the archive stands on to `path`. False on any failure.
bool extractCurrent(unzFile zip, const std::string& path, std::uint64_t& total, const UnzipLimits& limits) {
    int raw = openForWriting(path);
    if (raw < 0) {
        makeParentFolders(path);
        raw = openForWriting(path);
    }
    pf::UniqueFd out(raw);
    if (out.get() < 0) return false;
    if (!UnzipCurrentEntryToFile(zip, out.get(), total, limits)) return false;
    return out.close();
}

}  // namespace

bool IsSafeEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    if (name.find('\\') != std::string::npos) return false;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        std::size_t end = slash == std::string::npos ? name.size() : slash;
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

bool UnzipCurrentEntryToFile(void* archive, int fd, std::uint64_t& total, const UnzipLimits& limits) {
    unzFile zip = static_cast<unzFile>(archive);
    unz_file_info info;
    if (unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    // Read raw, an encrypted entry would give its cipher text: refused.
    if (info.flag & 1) return false;
    int method = 0;
    int level = 0;
    // Raw: the bytes as packed, inflated and checked here.
    if (unzOpenCurrentFile2(zip, &method, &level, 1) != UNZ_OK) return false;
    EntryUnpacker unpacker(info, method, limits, total);
    const bool ok = unpacker.run(zip, fd);
    unzCloseCurrentFile(zip);
    return ok;
}

int UnzipToDirectory(const std::string& archivePath, const std::string& folder, const UnzipLimits& limits) {
    ArchiveHandle archive(unzOpen(archivePath.c_str()));
    if (!archive) return -1;
    unzFile zip = static_cast<unzFile>(archive.get());
    unz_global_info global;
    if (unzGetGlobalInfo(zip, &global) != UNZ_OK) return -1;
    if (global.number_entry > limits.maxEntries) return -1;
    std::uint64_t total = 0;
    for (uLong i = 0; i < global.number_entry; ++i) {
        unz_file_info info;
        char name[kNameBufferSize];
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return -1;
        // A longer name would have been cut to fit the buffer.
        if (info.size_filename >= sizeof name) return -1;
        name[info.size_filename] = '\0';
        std::string entry(name);
        if (entry.size() != info.size_filename || !IsSafeEntryName(entry)) return -1;

        std::string path = folder + entry;
        if (entry.back() == '/') {
            makeParentFolders(path);
        } else if (!extractCurrent(zip, path, total, limits)) {
            return -1;
        }
        if (i + 1 < global.number_entry && unzGoToNextFile(zip) != UNZ_OK) return -1;
    }
    return 0;
}

std::optional<std::string> ResolvePartName(const std::string& baseFolder, const std::string& target) {
    if (target.empty() || target.find('\\') != std::string::npos) return std::nullopt;
    // A scheme ("http:", "file:") or a drive letter ("C:") names something
    // outside the package.
    std::size_t colon = target.find(':');
    if (colon != std::string::npos && target.find('/') > colon) return std::nullopt;

    std::vector<std::string> parts;
    std::string joined = target[0] == '/' ? target : baseFolder + target;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t slash = joined.find('/', start);
        std::size_t end = slash == std::string::npos ? joined.size() : slash;
        std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (parts.empty() || joined.back() == '/') return std::nullopt;
    std::string name;
    for (const std::string& p : parts) {
        if (!name.empty()) name += '/';
        name += p;
    }
    return name;
}

std::string FolderPart(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNamePart(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
