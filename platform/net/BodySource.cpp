/*
 * Provides the two request-body sources. One reads forward through an offset into a shared string
 * in memory; the other reads an open file descriptor with POSIX read. fromFile opens the file and
 * checks it at once, so failure to open shows up in the factory rather than in a later read.
 */
#include "platform/net/BodySource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/foundation/UniqueFd.h"

namespace pf::net {
namespace {

class DataSource : public BodySource {
public:
    explicit DataSource(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
    long read(std::uint8_t* buffer, std::size_t max) override {
        // Once offset_ reaches the size, n is 0, which read reports as the end; with 10 bytes and
        // max 4, successive calls return 4, 4, 2, then 0.
        std::size_t n = std::min(max, bytes_->size() - offset_);
        std::memcpy(buffer, bytes_->data() + offset_, n);
        offset_ += n;
        return static_cast<long>(n);
    }
    std::optional<std::uint64_t> length() const override { return bytes_->size(); }

private:
    std::shared_ptr<const std::string> bytes_;
    std::size_t offset_ = 0;  // bytes_[0, offset_) handed out
};

class FileSource : public BodySource {
public:
    FileSource(UniqueFd fd, std::uint64_t size, std::string path)
        : fd_(std::move(fd)), size_(size), path_(std::move(path)) {}
    long read(std::uint8_t* buffer, std::size_t max) override {
        for (;;) {
            // A read interrupted by a signal is retried; any other failure is stored for error()
            // and reported as -1.
            ssize_t n = ::read(fd_.get(), buffer, max);
            if (n >= 0) return static_cast<long>(n);
            if (errno == EINTR) continue;
            error_ = posixError(errno, "reading the request body from", path_);
            return -1;
        }
    }
    // This is the size fstat gave when the file was opened; it is not refreshed afterwards.
    std::optional<std::uint64_t> length() const override { return size_; }
    Error error() const override { return error_; }

private:
    UniqueFd fd_;
    std::uint64_t size_;
    std::string path_;
    Error error_;
};

}  // namespace

std::shared_ptr<BodySource> BodySource::fromData(std::shared_ptr<const std::string> bytes) {
    // A null pointer becomes an empty string, so the first read returns 0 at once.
    return std::make_shared<DataSource>(bytes ? std::move(bytes) : std::make_shared<const std::string>());
}

std::shared_ptr<BodySource> BodySource::fromData(std::string bytes) {
    return fromData(std::make_shared<const std::string>(std::move(bytes)));
}

std::shared_ptr<BodySource> BodySource::fromFile(const std::string& path, Error* error) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Only regular files are accepted; a descriptor that opened but names something else is
        // reported as EISDIR.
        const int err = !fd ? errno : (S_ISREG(st.st_mode) ? errno : EISDIR);
        if (error) *error = posixError(err, "opening the request body", path);
        return nullptr;
    }
    return std::make_shared<FileSource>(std::move(fd), static_cast<std::uint64_t>(st.st_size), path);
}

}  // namespace pf::net
