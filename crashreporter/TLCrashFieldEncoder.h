#pragma once

#include <cstddef>
#include <cstdint>

class TLCrashAsyncFile;

namespace tlcrash {

// PROTOBUF_C_TYPE_MESSAGE, without the library's header.
inline constexpr int kMessageFieldType = 16;

// The value of a bytes field.
struct BytesValue {
    std::uint64_t length;
    const void* data;
};

// Encodes one field of a Protocol Buffers message: its key, then its value
// in the wire form of `type` (a protobuf-c type number, PROTOBUF_C_TYPE_*),
// and answers how many bytes that takes. `value` points to the value: an
// integer of the type's width, a bool, a NUL-terminated string, a
// BytesValue, or for a nested message its length as a uint32_t (the message's
// own fields follow from the caller). With no file it only counts, which is
// how a nested message's length is learnt before it is written.
//
// Append failures are not reported here: the file remembers them and fails
// its close. A type past PROTOBUF_C_TYPE_MESSAGE is a programming error and
// ends the process. Async-signal-safe.
std::size_t writeProtobufField(TLCrashAsyncFile* file, std::uint32_t field, int type, const void* value);

// The same for one value of each kind a report holds.
std::size_t uint32Field(TLCrashAsyncFile* file, std::uint32_t number, std::uint32_t value);
std::size_t uint64Field(TLCrashAsyncFile* file, std::uint32_t number, std::uint64_t value);
std::size_t int64Field(TLCrashAsyncFile* file, std::uint32_t number, std::int64_t value);
std::size_t enumField(TLCrashAsyncFile* file, std::uint32_t number, std::uint32_t value);
std::size_t boolField(TLCrashAsyncFile* file, std::uint32_t number, bool value);
std::size_t stringField(TLCrashAsyncFile* file, std::uint32_t number, const char* value);
std::size_t bytesField(TLCrashAsyncFile* file, std::uint32_t number, const void* data, std::size_t length);

// A nested message: its length from a counting pass of `body` (called with
// a null file, answering its byte count), then (with a file) the body for
// real.
template <typename Body>
std::size_t messageField(TLCrashAsyncFile* file, std::uint32_t number, const Body& body) {
    const auto length = static_cast<std::uint32_t>(body(nullptr));
    const std::size_t header = writeProtobufField(file, number, kMessageFieldType, &length);
    if (file) body(file);
    return header + length;
}

}  // namespace tlcrash
