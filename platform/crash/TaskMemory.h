#pragma once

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
// Async-signal-safe: one system call, no allocation, no lock; errno is kept.
MemoryRead readTaskMemory(std::uint64_t address, void* destination, std::size_t length);

}  // namespace pf::crash
