#pragma once

#include <sys/types.h>

#include <string_view>

#include "platform/foundation/UniqueFd.h"

namespace pf {

// Writes to a descriptor the program shares with others (standard output or
// error: a terminal, a pipe to a reader, a file) without ever waiting for it:
// a terminal stopped with Ctrl-S or a reader that pauses must not stop the
// thread that writes. A terminal or pipe is opened a second time, without
// blocking, through /proc/self/fd, so the shared descriptor's own flags are
// left alone (the shell and the other programs of the pipeline keep using
// it); a socket is written with MSG_DONTWAIT; a regular file or a block
// device as it is, since it never holds a writer up for long. Where the
// second opening fails (no /proc), the output is polled first and written
// in pieces small enough to be taken at once. A reader that has gone ends
// the write with EPIPE, never with SIGPIPE.
//
// Thread safety: one writer per thread at a time (the caller locks).
class NonBlockingWriter {
public:
    // What a poll-then-write takes at once, where nothing better is at hand.
    static constexpr std::size_t kPolledPieceBytes = 256;

    // Writes to `fd`, which stays the caller's.
    explicit NonBlockingWriter(int fd);
    NonBlockingWriter(NonBlockingWriter&&) = default;
    NonBlockingWriter& operator=(NonBlockingWriter&&) = default;

    // What of `text` the output took at once: from 0 (it takes nothing now)
    // to all of it; -1 with errno when the write failed (EPIPE: the reader
    // is gone).
    ssize_t write(std::string_view text);

    // The descriptor to watch for room (POLLOUT) and for the reader's end
    // (POLLERR, POLLHUP).
    int pollFd() const { return own_ ? own_.get() : fd_; }
    // The descriptor given.
    int fd() const { return fd_; }
    // Whether `fd` (the one given) still names what this writer writes to:
    // a test may put a file in its place with dup2.
    bool stillWritesTo(int fd) const;

private:
    enum class Way {
        Direct,     // written as it is: it does not hold a writer up
        Reopened,   // own_ is a second, non-blocking opening of the same thing
        Socket,     // send with MSG_DONTWAIT
        Polled,     // polled, then written in small pieces
    };

    int fd_;
    UniqueFd own_;
    Way way_ = Way::Direct;
    dev_t device_ = 0;  // what fd_ named when the writer was made
    ino_t inode_ = 0;
};

}  // namespace pf
