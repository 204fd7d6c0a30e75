/*
 * Small helpers for the crash reporter: error codes and their texts, byte-order tables, and memory
 * reads of this process or another one mapped onto those codes. It also holds address arithmetic
 * that refuses to wrap, and hand-written loops for string comparison, length, copying, filling and
 * writing. guardedRead adds an offset to a base through addAddress before it reads. Its sized
 * forms then pass the value through a ByteOrder, where kNative leaves it as it is and kSwapped
 * reverses its bytes.
 */
#include "crashreporter/TLCrashAsync.h"

#include <unistd.h>

#include <cerrno>

#include "platform/crash/TaskMemory.h"
#include "platform/crash/ThreadList.h"

namespace tlcrash {
namespace {

// The identity functions give kNative the same shape as kSwapped, so a caller picks the byte order
// at run time.
std::uint16_t same16(std::uint16_t v) { return v; }
std::uint32_t same32(std::uint32_t v) { return v; }
std::uint64_t same64(std::uint64_t v) { return v; }
std::uint16_t swap16(std::uint16_t v) { return __builtin_bswap16(v); }
std::uint32_t swap32(std::uint32_t v) { return __builtin_bswap32(v); }
std::uint64_t swap64(std::uint64_t v) { return __builtin_bswap64(v); }

constexpr ByteOrder kNative{same16, same32, same64};
constexpr ByteOrder kSwapped{swap16, swap32, swap64};

}  // namespace

// Any code not listed gets the fallback text instead of a null pointer.
const char* errorText(int code) {
    switch (code) {
    case kSuccess: return "No error";
    case kUnknownError: return "Unknown error";
    case kOutputError: return "Output file can not be opened (or written to)";
    case kNoMemory: return "No memory available";
    case kNotSupported: return "Operation not supported";
    case kInvalidArgument: return "Invalid argument";
    case kInternalError: return "Internal error";
    case kAccessDenied: return "Access denied";
    case kNotFound: return "Not found";
    case kInvalidData: return "The input data is in an unknown or invalid format.";
    default: return "Unhandled error code";
    }
}

const ByteOrder& nativeByteOrder() { return kNative; }
const ByteOrder& swappedByteOrder() { return kSwapped; }

namespace {

// Failed, and any value outside the listed ones, maps to kUnknownError.
int errorOf(pf::crash::MemoryRead read) {
    switch (read) {
    case pf::crash::MemoryRead::Ok: return kSuccess;
    case pf::crash::MemoryRead::NotMapped: return kNotFound;
    case pf::crash::MemoryRead::Denied: return kAccessDenied;
    case pf::crash::MemoryRead::Failed: break;
    }
    return kUnknownError;
}

}  // namespace

int readMemory(std::uint64_t address, void* destination, std::size_t length) {
    return errorOf(pf::crash::readTaskMemory(address, destination, length));
}

int readMemory(pid_t process, std::uint64_t address, void* destination, std::size_t length) {
    return errorOf(pf::crash::readTaskMemory(process, address, destination, length));
}

bool addAddress(std::uint64_t base, std::int64_t offset, std::uint64_t* sum) {
    std::uint64_t result = 0;
    if (offset >= 0) {
        const auto step = static_cast<std::uint64_t>(offset);
        // With base UINT64_MAX - 1 and offset 2, step 2 exceeds the room of 1, so this returns
        // false.
        if (step > UINT64_MAX - base) return false;
        result = base + step;
    } else {
        // The magnitude of INT64_MIN does not fit an int64_t; it does fit here.
        const std::uint64_t step = 0 - static_cast<std::uint64_t>(offset);
        // With base 0x1000 and offset -0x2000, step 0x2000 exceeds base, so this returns false
        // instead of wrapping.
        if (step > base) return false;
        result = base - step;
    }
    // sum may be null when only the check is wanted.
    if (sum) *sum = result;
    return true;
}

int guardedRead(std::uint64_t base, std::int64_t offset, void* destination, std::size_t length) {
    std::uint64_t address = 0;
    // An address that would wrap is reported as kNoMemory, and nothing is read.
    if (!addAddress(base, offset, &address)) return kNoMemory;
    return readMemory(address, destination, length);
}

int guardedRead8(std::uint64_t base, std::int64_t offset, std::uint8_t* value) {
    return guardedRead(base, offset, value, sizeof *value);
}

int guardedRead16(const ByteOrder& order, std::uint64_t base, std::int64_t offset, std::uint16_t* value) {
    const int result = guardedRead(base, offset, value, sizeof *value);
    *value = order.swap16(*value);
    return result;
}

int guardedRead32(const ByteOrder& order, std::uint64_t base, std::int64_t offset, std::uint32_t* value) {
    const int result = guardedRead(base, offset, value, sizeof *value);
    *value = order.swap32(*value);
    return result;
}

int guardedRead64(const ByteOrder& order, std::uint64_t base, std::int64_t offset, std::uint64_t* value) {
    const int result = guardedRead(base, offset, value, sizeof *value);
    *value = order.swap64(*value);
    return result;
}

int stringCompare(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const auto ca = static_cast<unsigned char>(*a);
        const auto cb = static_cast<unsigned char>(*b);
        // Stops at the first differing byte or at a shared end. "ab" against "abc" returns 0 -
        // 'c', which is negative.
        if (ca != cb || ca == 0) return ca - cb;
    }
}

int stringCompareN(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        // At most n bytes are compared, so n of 0 returns 0.
        if (ca != cb || ca == 0) return ca - cb;
    }
    return 0;
}

std::size_t stringLength(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

void copyBytes(void* destination, const void* source, std::size_t n) {
    auto* d = static_cast<volatile std::uint8_t*>(destination);
    const auto* s = static_cast<const std::uint8_t*>(source);
    // volatile keeps each byte store as written.
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
}

void fillBytes(void* destination, std::uint8_t byte, std::size_t n) {
    // volatile: the compiler would otherwise turn the loop back into memset.
    auto* d = static_cast<volatile std::uint8_t*>(destination);
    for (std::size_t i = 0; i < n; ++i) d[i] = byte;
}

ssize_t writeAll(int fd, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t written = 0;
    while (written < length) {
        // A short write continues from where it stopped, and a signal interruption is retried.
        const ssize_t n = ::write(fd, bytes + written, length - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        written += static_cast<std::size_t>(n);
    }
    // The full length is returned only once every byte has been written; any other write error
    // returns -1.
    return static_cast<ssize_t>(length);
}

pid_t currentThread() { return pf::crash::currentThreadId(); }

}  // namespace tlcrash
