#include "crashreporter/TLCrashAsyncFile.h"

#include <unistd.h>

#include "crashreporter/TLCrashAsync.h"

TLCrashAsyncFile::TLCrashAsyncFile(int fd, std::uint64_t limit) : fd_(fd), limit_(limit) {}

bool TLCrashAsyncFile::append(const void* data, std::size_t length) {
    if (failed_) return false;
    if (limit_ != 0) {
        if (length > limit_ || accepted_ > limit_ - length) {
            failed_ = true;
            return false;
        }
    }
    accepted_ += length;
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
        return false;
    }
    return true;
}

bool TLCrashAsyncFile::flush() {
    if (failed_) return false;
    if (buffered_ > 0) {
        if (tlcrash::writeAll(fd_.get(), buffer_, buffered_) < 0) {
            failed_ = true;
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
    return flushed && closed;
}
