#pragma once

#include <unistd.h>

#include <utility>

namespace pf {

// Owns one file descriptor (file, socket, pipe end, inotify or lock file);
// closes it when the owner goes. Move-only.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        reset(o.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }

    // The caller owns the descriptor now.
    int release() { return std::exchange(fd_, -1); }

    // Closes now; false when the kernel reports that written data did not
    // reach the file (close(2) failed). A closed or empty owner gives true.
    bool close() {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0;
    }

    void reset(int fd = -1) {
        // No retry on EINTR: Linux has released the descriptor anyway, and a
        // retry could close one that another thread has just opened.
        if (fd_ >= 0 && fd_ != fd) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace pf
