#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace pf::crash {

// How a read of the process's own memory ended.
enum class MemoryRead {
    Ok,         // every byte was read
    NotMapped,  // some byte of the range lies in no mapping (or the range wraps)
    Denied,     // the kernel refused the read
    Failed,     // any other failure
};

// Copies `length` bytes at `address` of this process into `destination`,
// through the kernel (process_vm_readv), so an address that is not mapped or
// not readable gives an answer instead of a fault. A read cut short counts as
// NotMapped: the bytes after the cut are not there.
//
// Async-signal-safe: no allocation, no lock; errno is kept. Two system calls:
// one asks for the process id (a forked child has its own).
MemoryRead readTaskMemory(std::uint64_t address, void* destination, std::size_t length);

// The same read with the process id given (what currentProcessId() answered
// in this process): one system call. For a reader that makes many reads
// within one crash report.
MemoryRead readTaskMemory(pid_t process, std::uint64_t address, void* destination, std::size_t length);

// This process's id, from the kernel (no cached value that a fork could leave
// stale). Async-signal-safe.
pid_t currentProcessId();

}  // namespace pf::crash
