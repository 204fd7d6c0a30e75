#pragma once

#include <cstddef>
#include <cstdint>

class TLCrashAsyncFile;

namespace tlcrash {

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

}  // namespace tlcrash
