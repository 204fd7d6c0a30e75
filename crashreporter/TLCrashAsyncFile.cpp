/*
 * Collects appended bytes in a fixed in-object buffer and writes them to the owned descriptor when
 * the next piece would not fit, on flush() and on close(). One failed_ flag, set by the limit
 * check or by a failed write, makes every later call refuse, and error_ keeps that first cause.
 */
#include "crashreporter/TLCrashAsyncFile.h"

#include <unistd.h>

#include <cerrno>

#include "crashreporter/TLCrashAsync.h"

TLCrashAsyncFile::TLCrashAsyncFile(int fd, std::uint64_t limit) : fd_(fd), limit_(limit) {}

bool TLCrashAsyncFile::append(const void* data, std::size_t length) {
    if (failed_) return false;
    if (limit_ != 0) {
        // Written as accepted_ > limit_ - length so the sum cannot wrap: limit 10, accepted 8 and
        // length 3 give 8 > 7, so the piece is refused whole.
        if (length > limit_ || accepted_ > limit_ - length) {
            failed_ = true;
            error_ = EFBIG;
            return false;
        }
    }
    accepted_ += length;
    // Flushing before a piece that does not fit keeps the bytes in order when that piece then goes
    // straight to the file.
    if (buffered_ + length > kBufferSize) {
        if (!flush()) return false;
    }
    if (buffered_ + length <= kBufferSize) {
        tlcrash::copyBytes(buffer_ + buffered_, data, length);
        buffered_ += length;
        return true;
    }
    // Longer than the whole buffer: straight to the file.
    if (tlcrash::writeAll(fd_.get(), data, length) < 0) {
        failed_ = true;
        error_ = errno;
        return false;
    }
    return true;
}

std::uint64_t TLCrashAsyncFile::room() const {
    if (limit_ == 0) return UINT64_MAX;
    return accepted_ < limit_ ? limit_ - accepted_ : 0;
}

bool TLCrashAsyncFile::flush() {
    if (failed_) return false;
    if (buffered_ > 0) {
        if (tlcrash::writeAll(fd_.get(), buffer_, buffered_) < 0) {
            failed_ = true;
            error_ = errno;
            return false;
        }
        buffered_ = 0;
    }
    return true;
}

bool TLCrashAsyncFile::close() {
    const bool flushed = flush();
    const int fd = fd_.release();
    if (fd < 0) return false;
    const bool closed = ::close(fd) == 0;
    if (!closed && error_ == 0) error_ = errno;
    return flushed && closed;
}
