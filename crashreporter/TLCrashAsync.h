#pragma once

// The small tools of the crash-time code. Everything here may run inside a
// signal handler: no allocation, no lock, no library call that could take
// one. Reads of memory go through the kernel, so a bad address gives an
// error code instead of a second fault.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace tlcrash {

// Error codes of the crash-time code, never renumbered.
enum ErrorCode : std::int32_t {
    kSuccess = 0,
    kUnknownError = 1,
    kOutputError = 2,        // the output file cannot be opened or written
    kNoMemory = 3,           // also: an address computation overflowed
    kNotSupported = 4,
    kInvalidArgument = 5,
    kInternalError = 6,
    kAccessDenied = 7,
    kNotFound = 8,
    kInvalidData = 9,
};

// The fixed text of an error code ("Unhandled error code" for others).
const char* errorText(int code);

// Reads data of a given byte order: native (each function gives its
// argument back) or swapped (each reverses the bytes).
struct ByteOrder {
    std::uint16_t (*swap16)(std::uint16_t);
    std::uint32_t (*swap32)(std::uint32_t);
    std::uint64_t (*swap64)(std::uint64_t);
};
const ByteOrder& nativeByteOrder();
const ByteOrder& swappedByteOrder();

// Copies `length` bytes at `address` of this process: kSuccess, kNotFound
// (not mapped), kAccessDenied or kUnknownError.
int readMemory(std::uint64_t address, void* destination, std::size_t length);
// The same with this process's id given (pf::crash::currentProcessId()), which
// saves a system call per read.
int readMemory(pid_t process, std::uint64_t address, void* destination, std::size_t length);

// base + offset, without wrapping: false (and nothing stored) when a
// positive offset passes 2^64 or a negative one goes below 0.
bool addAddress(std::uint64_t base, std::int64_t offset, std::uint64_t* sum);

// readMemory at base + offset; kNoMemory when that sum wraps (and then
// nothing is read).
int guardedRead(std::uint64_t base, std::int64_t offset, void* destination, std::size_t length);
int guardedRead8(std::uint64_t base, std::int64_t offset, std::uint8_t* value);
// The wider forms pass the value through `order`'s swap (also after a
// failed read, on whatever the destination holds).
int guardedRead16(const ByteOrder& order, std::uint64_t base, std::int64_t offset, std::uint16_t* value);
int guardedRead32(const ByteOrder& order, std::uint64_t base, std::int64_t offset, std::uint32_t* value);
int guardedRead64(const ByteOrder& order, std::uint64_t base, std::int64_t offset, std::uint64_t* value);

// The C library's string and memory routines may be instrumented or
// resolved through the loader; these are plain loops.
int stringCompare(const char* a, const char* b);
int stringCompareN(const char* a, const char* b, std::size_t n);
std::size_t stringLength(const char* text);
void copyBytes(void* destination, const void* source, std::size_t n);
void fillBytes(void* destination, std::uint8_t byte, std::size_t n);

// Writes all `length` bytes, again after EINTR or a write of nothing;
// `length`, or -1 on another failure.
ssize_t writeAll(int fd, const void* data, std::size_t length);

// The kernel's id of the calling thread.
pid_t currentThread();

}  // namespace tlcrash
