/*
 * Reads this process's memory through process_vm_readv, so a bad address gives a status instead of
 * a fault, and maps the kernel's answer onto MemoryRead. Each system call here puts errno back as
 * it found it, so a signal handler can call these.
 */
#include "platform/crash/TaskMemory.h"

#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace pf::crash {

pid_t currentProcessId() {
    // The raw call: getpid() and the wrapper are safe too, but this keeps the
    // path free of anything but the kernel.
    const int savedErrno = errno;
    const auto pid = static_cast<pid_t>(::syscall(SYS_getpid));
    errno = savedErrno;
    return pid;
}

MemoryRead readTaskMemory(std::uint64_t address, void* destination, std::size_t length) {
    if (length == 0) return MemoryRead::Ok;
    return readTaskMemory(currentProcessId(), address, destination, length);
}

MemoryRead readTaskMemory(pid_t process, std::uint64_t address, void* destination, std::size_t length) {
    if (length == 0) return MemoryRead::Ok;
    // A range that wraps past the top of the address space, such as 16 bytes starting 8 below the
    // top, counts as unmapped before the kernel is asked.
    if (address + length < address) return MemoryRead::NotMapped;
    const int savedErrno = errno;
    iovec local{destination, length};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), length};
    const long got = ::syscall(SYS_process_vm_readv, static_cast<long>(process), &local, 1UL, &remote, 1UL, 0UL);
    const int err = errno;
    errno = savedErrno;
    if (got == static_cast<long>(length)) return MemoryRead::Ok;
    if (got >= 0) return MemoryRead::NotMapped;
    switch (err) {
    case EFAULT: return MemoryRead::NotMapped;
    case EPERM:
    case EACCES: return MemoryRead::Denied;
    default: return MemoryRead::Failed;
    }
}

}  // namespace pf::crash
