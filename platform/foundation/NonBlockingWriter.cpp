#include "platform/foundation/NonBlockingWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace pf {
namespace {

// SIGPIPE blocked in this thread while it lives, so a write to a pipe whose
// reader has gone fails with EPIPE instead of ending the process; the
// signal that write raised is taken back before it is let through.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        ::sigemptyset(&pipe_);
        ::sigaddset(&pipe_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
        sigset_t pending;
        ::sigemptyset(&pending);
        // One that was waiting already is somebody else's.
        pendingBefore_ = ::sigpending(&pending) == 0 && ::sigismember(&pending, SIGPIPE) == 1;
    }
    ~PipeSignalHeld() {
        const int savedErrno = errno;
        if (!pendingBefore_) {
            const struct timespec now {};
            while (::sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        errno = savedErrno;
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t pipe_;
    sigset_t before_;
    bool pendingBefore_ = false;
};

}  // namespace

NonBlockingWriter::NonBlockingWriter(int fd) : fd_(fd) {
    struct stat st {};
    // A descriptor that is not open: every write fails, as it would.
    if (::fstat(fd, &st) != 0) return;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return;
    if (S_ISSOCK(st.st_mode)) {
        way_ = Way::Socket;
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) return;  // it never waits already
    // A second opening of the same terminal or pipe, whose flags are this
    // writer's alone (no controlling terminal is taken on by it).
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    UniqueFd again(::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat same {};
    if (again && ::fstat(again.get(), &same) == 0 && same.st_dev == st.st_dev && same.st_ino == st.st_ino) {
        own_ = std::move(again);
        way_ = Way::Reopened;
        return;
    }
    way_ = Way::Polled;
}

bool NonBlockingWriter::stillWritesTo(int fd) const {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

ssize_t NonBlockingWriter::write(std::string_view text) {
    if (text.empty()) return 0;
    if (way_ == Way::Socket) {
        for (;;) {
            const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
            return n;
        }
    }
    PipeSignalHeld held;
    if (way_ != Way::Polled) {
        const int target = way_ == Way::Reopened ? own_.get() : fd_;
        for (;;) {
            const ssize_t n = ::write(target, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
            return n;
        }
    }
    // Small pieces while the output says it has room.
    std::size_t done = 0;
    while (done < text.size()) {
        struct pollfd p {fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if (!(p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
        const std::size_t piece = std::min(text.size() - done, kPolledPieceBytes);
        const ssize_t n = ::write(fd_, text.data() + done, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
        done += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < piece) break;
    }
    return static_cast<ssize_t>(done);
}

}  // namespace pf
