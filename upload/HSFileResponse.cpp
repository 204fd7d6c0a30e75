/*
 * Serves a file's bytes by positional reads, sized from fstat when the response is made.
 */
#include "upload/HSFileResponse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

HSFileResponse::HSFileResponse(std::string filePath)
    : filePath_(std::move(filePath)), fileHandle_(::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st;
    // A failed open, a failed fstat or anything but a regular file (a folder, say) drops the
    // handle, so isValid is false and the length is 0.
    if (fileHandle_ && ::fstat(fileHandle_.get(), &st) == 0 && S_ISREG(st.st_mode))
        length_ = static_cast<std::uint64_t>(st.st_size);
    else
        fileHandle_.reset();
}

std::string HSFileResponse::readDataOfLength(unsigned length) {
    if (!fileHandle_ || offset_ >= length_) return {};
    std::string out(length, '\0');
    ssize_t n;
    do {
        // pread leaves the file position alone, so offset_ is the only offset; an interrupted read
        // retries, and an error or end of file gives an empty result.
        n = ::pread(fileHandle_.get(), out.data(), length, static_cast<off_t>(offset_));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return {};
    out.resize(static_cast<std::size_t>(n));
    offset_ += static_cast<std::uint64_t>(n);
    return out;
}
