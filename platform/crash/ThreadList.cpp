/*
 * Lists, identifies and signals the threads of the calling process with raw system calls only.
 * Thread ids are the numeric names in /proc/self/task, read into a fixed stack buffer.
 */
#include "platform/crash/ThreadList.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace pf::crash {
namespace {

// The kernel's directory entry as getdents64 hands it out.
struct DirectoryEntry {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    // The name is NUL-terminated and runs past the end of this struct, within the entry's `length`
    // bytes.
    char name[1];
};

// A thread id from a directory entry's name; -1 for "." and "..".
pid_t parseId(const char* name) {
    if (*name == '\0') return -1;
    long value = 0;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9') return -1;
        value = value * 10 + (*c - '0');
        // Stops above the largest int, so a long run of digits gives -1 rather than an overflowed
        // id; "12a" also gives -1.
        if (value > 0x7fffffff) return -1;
    }
    return static_cast<pid_t>(value);
}

}  // namespace

pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

std::size_t listThreads(pid_t* out, std::size_t capacity) {
    const int savedErrno = errno;
    const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::size_t count = 0;
    if (fd >= 0) {
        alignas(8) char buffer[4096];
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const DirectoryEntry*>(buffer + at);
                // A zero length would never advance `at`, so the rest of the buffer is dropped
                // instead.
                if (entry->length == 0) break;
                const pid_t tid = parseId(entry->name);
                if (tid > 0 && count < capacity) out[count++] = tid;
                at += entry->length;
            }
        }
        ::syscall(SYS_close, fd);
    }
    errno = savedErrno;
    return count;
}

bool signalThread(pid_t tid, int signal) {
    const int savedErrno = errno;
    // tgkill with this process's id delivers only to a thread of this process, so an id that now
    // names a thread elsewhere is not signalled.
    const bool sent = ::syscall(SYS_tgkill, ::syscall(SYS_getpid), tid, signal) == 0;
    errno = savedErrno;
    return sent;
}

}  // namespace pf::crash
