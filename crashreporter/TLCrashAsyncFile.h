#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/foundation/UniqueFd.h"

// A buffered writer over a file descriptor, with a limit on the bytes it
// takes, that needs no allocation: it lives on the caller's stack inside a
// signal handler.
//
// The first append that is refused (over the limit) or that fails to reach
// the file is remembered: every later append is refused too, and flush()
// and close() answer false. So a report that did not fit is never taken for
// a whole one, and nothing is written after a piece that is missing.
//
// Thread safety: one thread at a time. Every member is async-signal-safe.
class TLCrashAsyncFile {
public:
    // A report of some tens of KiB goes out in a few writes.
    static constexpr std::size_t kBufferSize = 4096;

    // Takes `fd` over; `limit` 0 means no limit.
    TLCrashAsyncFile(int fd, std::uint64_t limit);
    TLCrashAsyncFile(const TLCrashAsyncFile&) = delete;
    TLCrashAsyncFile& operator=(const TLCrashAsyncFile&) = delete;

    // False, writing nothing of `data`, when accepting it would pass the
    // limit; false when writing out failed; false after any earlier refusal.
    bool append(const void* data, std::size_t length);
    // Writes out what is buffered; false on failure or after a refusal.
    bool flush();
    // Flushes and closes the descriptor; true only when every byte given
    // was written and the descriptor closed cleanly.
    bool close();

    // Bytes accepted so far (written or buffered).
    std::uint64_t accepted() const { return accepted_; }
    // The errno of the first failure (EFBIG for a piece over the limit); 0
    // while there is none.
    int error() const { return error_; }
    // Bytes it would still accept before its limit; UINT64_MAX without one.
    std::uint64_t room() const;
    bool failed() const { return failed_; }

private:
    pf::UniqueFd fd_;
    std::uint64_t limit_;
    std::uint64_t accepted_ = 0;
    std::size_t buffered_ = 0;  // buffer_[0, buffered_) is not yet written
    bool failed_ = false;
    int error_ = 0;
    std::uint8_t buffer_[kBufferSize];
};
