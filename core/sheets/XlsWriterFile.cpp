/*
 * Implements a file written front to back through a 64 KiB buffer. createUnique makes a new,
 * randomly named file with O_EXCL, and append, appendZeros and appendContentsOf add bytes through
 * the buffer that flush writes out. patch then rewrites bytes that were already appended, after
 * flushing. Every operation routes its first errno through fail into error_, and each later call
 * returns false at once, so the result of syncAndClose covers the whole life of the file. discard
 * closes the file and unlinks it only when this object created it.
 */
#include "core/sheets/XlsWriterFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <chrono>

namespace {

// Appends that would overflow this cap flush the buffer first, and a single piece larger than the
// cap is written straight to the descriptor.
constexpr std::size_t kBufferLimit = 64 * 1024;
// What the random characters of a unique name are drawn from.
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";

// write(2), or pwrite(2) at `offset` when one is given, until everything is
// out; short writes are continued. 0 or an errno.
int writeAll(int fd, const char* data, std::size_t n, std::optional<uint64_t> offset = std::nullopt) {
    // A short write only advances the data, the remaining count and any pwrite offset. For
    // example, a 100-byte pwrite that returns 60 continues with 40 bytes at offset+60.
    while (n > 0) {
        const ssize_t done = offset ? ::pwrite(fd, data, n, static_cast<off_t>(*offset)) : ::write(fd, data, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that reports zero bytes would loop forever, so it is reported as EIO.
        if (done == 0) return EIO;
        data += done;
        n -= static_cast<std::size_t>(done);
        if (offset) *offset += static_cast<uint64_t>(done);
    }
    return 0;
}

}  // namespace

XlsWriterFile::~XlsWriterFile() { closeQuietly(); }

bool XlsWriterFile::createUnique(const std::string& base) {
    // The previous file is only closed here, not removed, and all state is reset so the object
    // starts fresh.
    closeQuietly();
    path_.clear();
    error_ = 0;
    size_ = 0;
    buffer_.clear();
    created_ = false;
    // Only an EEXIST collision retries with new characters. Any other error stops at once, and 100
    // collisions in a row report EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char noise[kUniqueSuffixLength] = {};
        // Unpredictable names keep another program from making them first;
        // without the kernel's randomness the clock still makes them differ.
        if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
            // The clock's bytes are spread low byte first over the suffix, and the attempt number
            // is added to the first byte so retries within one tick still differ.
            const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            for (std::size_t i = 0; i < sizeof noise; ++i) noise[i] = static_cast<unsigned char>(now >> (8 * i));
            noise[0] = static_cast<unsigned char>(noise[0] + attempt);
        }
        std::string candidate = base;
        // Each byte picks a character modulo 36, so a byte of 40 gives kLetters[4], which is 'e'.
        for (unsigned char n : noise) candidate += kLetters[n % kLetters.size()];
        fd_.reset(::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd_) {
            path_ = std::move(candidate);
            created_ = true;
            return true;
        }
        if (errno != EEXIST) return fail(errno);
    }
    return fail(EEXIST);
}

// Matches exactly kUniqueSuffixLength characters, each drawn from kLetters.
bool XlsWriterFile::isUniqueSuffix(std::string_view text) {
    return text.size() == kUniqueSuffixLength &&
           std::all_of(text.begin(), text.end(), [](char c) { return kLetters.find(c) != std::string_view::npos; });
}

bool XlsWriterFile::setMode(unsigned mode) {
    if (error_ != 0) return false;
    if (!fd_) return fail(EBADF);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops any file-type
    // bits from an st_mode value.
    return ::fchmod(fd_.get(), static_cast<mode_t>(mode & 07777)) == 0 || fail(errno);
}

bool XlsWriterFile::fail(int err) {
    if (error_ == 0) error_ = err;
    return false;
}

bool XlsWriterFile::flush() {
    if (error_ != 0) return false;
    if (!fd_) return fail(EBADF);
    if (buffer_.empty()) return true;
    // The buffer is cleared even when the write fails, because error_ then refuses every later
    // call anyway.
    const int err = writeAll(fd_.get(), buffer_.data(), buffer_.size());
    buffer_.clear();
    return err == 0 || fail(err);
}

bool XlsWriterFile::append(std::string_view bytes) {
    if (error_ != 0) return false;
    if (!fd_) return fail(EBADF);
    // size_ counts bytes as soon as they are accepted, so size() includes buffered bytes and later
    // patch offsets can refer to them.
    size_ += bytes.size();
    // With 60 KiB buffered, a 10 KiB append flushes the 60 KiB and then buffers the 10 KiB. A 100
    // KiB append flushes and is then written directly.
    if (buffer_.size() + bytes.size() <= kBufferLimit) {
        buffer_.append(bytes);
        return true;
    }
    if (!flush()) return false;
    if (bytes.size() <= kBufferLimit) {
        buffer_.append(bytes);
        return true;
    }
    const int err = writeAll(fd_.get(), bytes.data(), bytes.size());
    return err == 0 || fail(err);
}

bool XlsWriterFile::appendZeros(uint64_t count) {
    // Zeros go through append in 4096-byte blocks, so a count of 10000 appends 4096, 4096 and then
    // 1808 bytes.
    static const std::string block(4096, '\0');
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<uint64_t>(count, block.size()));
        if (!append(std::string_view(block.data(), n))) return false;
        count -= n;
    }
    return error_ == 0;
}

bool XlsWriterFile::appendContentsOf(XlsWriterFile& other) {
    // other is flushed first so all of its size_ bytes are on disk. pread reads at explicit
    // offsets and leaves other's file position untouched.
    if (!other.flush()) return fail(other.error_);
    std::string chunk(kBufferLimit, '\0');
    uint64_t offset = 0;
    while (offset < other.size_) {
        const auto want = static_cast<std::size_t>(std::min<uint64_t>(other.size_ - offset, chunk.size()));
        const ssize_t got = ::pread(other.fd_.get(), chunk.data(), want, static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (got == 0) return fail(EIO);  // shorter than what was written to it
        if (!append(std::string_view(chunk.data(), static_cast<std::size_t>(got)))) return false;
        offset += static_cast<uint64_t>(got);
    }
    return error_ == 0;
}

bool XlsWriterFile::patch(uint64_t offset, std::string_view bytes) {
    if (error_ != 0) return false;
    // The whole range must lie within bytes already appended.
    if (offset + bytes.size() > size_) return fail(EINVAL);
    // Patches land in bytes already on disk; flushing first keeps it so.
    if (!flush()) return false;
    // pwrite does not move the file position, so later appends still continue at the end.
    const int err = writeAll(fd_.get(), bytes.data(), bytes.size(), offset);
    return err == 0 || fail(err);
}

bool XlsWriterFile::syncAndClose() {
    // When the flush fails, the file is closed without fsync, and the stored error is what the
    // caller sees.
    if (!flush()) {
        closeQuietly();
        return false;
    }
    // An fsync failure is recorded, but close still runs so the descriptor is released.
    if (::fsync(fd_.get()) != 0) fail(errno);
    // close() can report a deferred write error (on network file systems).
    if (!fd_.close() && errno != EINTR) fail(errno);
    return error_ == 0;
}

void XlsWriterFile::closeQuietly() {
    fd_.reset();
    buffer_.clear();
}

void XlsWriterFile::discard() {
    closeQuietly();
    // Only a file this object made: a failed create may have met someone
    // else's file of that name.
    if (created_) ::unlink(path_.c_str());
    // Clearing created_ keeps a second discard from unlinking a name this object no longer owns.
    created_ = false;
}
