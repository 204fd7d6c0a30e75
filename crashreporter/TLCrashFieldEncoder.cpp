/*
 * Encodes single Protocol Buffers fields into a TLCrashAsyncFile, or only counts their bytes when
 * the file is null. writeProtobufField builds the key and any scalar or length prefix in a stack
 * buffer and appends it, then appends a string's or bytes value's payload straight from the
 * caller's memory. The typed helpers wrap one value and pass its address. A nested message goes
 * through the same call with only its length, so its fields must be written right after it.
 */
#include "crashreporter/TLCrashFieldEncoder.h"

#include <protobuf-c/protobuf-c.h>

#include <cstdlib>

#include "crashreporter/TLCrashAsync.h"
#include "crashreporter/TLCrashAsyncFile.h"

namespace tlcrash {
namespace {

// Each key is the field number shifted left by three, ORed with one of these wire types.
enum WireType : std::uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

// Writes 7 bits per byte, low bits first, with the top bit set on every byte but the last: 300
// gives 0xAC 0x02. A 64-bit value takes at most 10 bytes.
std::size_t putVarint(std::uint8_t* out, std::uint64_t value) {
    std::size_t n = 0;
    while (value >= 0x80) {
        out[n++] = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    out[n++] = static_cast<std::uint8_t>(value);
    return n;
}

// Little-endian whatever the host's order: 0x01020304 at width 4 gives 04 03 02 01.
std::size_t putFixed(std::uint8_t* out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return width;
}

// Reads a T by copying its bytes through copyBytes rather than dereferencing `value` as a T.
template <typename T>
T load(const void* value) {
    T v;
    copyBytes(&v, value, sizeof v);
    return v;
}

}  // namespace

std::size_t writeProtobufField(TLCrashAsyncFile* file, std::uint32_t field, int type, const void* value) {
    // A key and the largest scalar or length: 10 bytes each.
    std::uint8_t scratch[24];
    std::size_t n = 0;
    const void* payload = nullptr;
    std::uint64_t payloadLength = 0;
    // Restarts the buffer at the key, so it must run before any value bytes are added. Field 1 as
    // a varint gives 0x08.
    auto key = [&](WireType wire) {
        n = putVarint(scratch, (static_cast<std::uint64_t>(field) << 3) | wire);
    };

    switch (type) {
    case PROTOBUF_C_TYPE_INT32: {
        key(kVarint);
        // A negative int32 goes out sign-extended to 64 bits: ten bytes.
        const auto v = static_cast<std::int64_t>(load<std::int32_t>(value));
        n += putVarint(scratch + n, static_cast<std::uint64_t>(v));
        break;
    }
    case PROTOBUF_C_TYPE_SINT32: {
        key(kVarint);
        const auto v = load<std::int32_t>(value);
        // Zigzag gives small magnitudes of either sign short varints: 0, -1, 1 and -2 become 0, 1,
        // 2 and 3, since v >> 31 is all ones for a negative v.
        const std::uint32_t zigzag = (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
        n += putVarint(scratch + n, zigzag);
        break;
    }
    case PROTOBUF_C_TYPE_SFIXED32:
    case PROTOBUF_C_TYPE_FIXED32:
    // The float's bit pattern is copied as its 4 bytes, not converted.
    case PROTOBUF_C_TYPE_FLOAT:
        key(kFixed32);
        n += putFixed(scratch + n, load<std::uint32_t>(value), 4);
        break;
    case PROTOBUF_C_TYPE_INT64:
    case PROTOBUF_C_TYPE_UINT64:
        key(kVarint);
        n += putVarint(scratch + n, load<std::uint64_t>(value));
        break;
    case PROTOBUF_C_TYPE_SINT64: {
        key(kVarint);
        const auto v = load<std::int64_t>(value);
        const std::uint64_t zigzag = (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
        n += putVarint(scratch + n, zigzag);
        break;
    }
    case PROTOBUF_C_TYPE_SFIXED64:
    case PROTOBUF_C_TYPE_FIXED64:
    case PROTOBUF_C_TYPE_DOUBLE:
        key(kFixed64);
        n += putFixed(scratch + n, load<std::uint64_t>(value), 8);
        break;
    case PROTOBUF_C_TYPE_UINT32:
    case PROTOBUF_C_TYPE_ENUM:
        key(kVarint);
        n += putVarint(scratch + n, load<std::uint32_t>(value));
        break;
    case PROTOBUF_C_TYPE_BOOL:
        key(kVarint);
        // The byte is taken as its own one-byte varint, which holds only for 0 or 1; boolField
        // passes only those.
        scratch[n++] = load<std::uint8_t>(value);
        break;
    case PROTOBUF_C_TYPE_STRING: {
        key(kLengthDelimited);
        const char* text = static_cast<const char*>(value);
        payload = text;
        // The length excludes the terminating NUL, which is never written.
        payloadLength = stringLength(text);
        n += putVarint(scratch + n, payloadLength);
        break;
    }
    case PROTOBUF_C_TYPE_BYTES: {
        key(kLengthDelimited);
        const auto bytes = load<BytesValue>(value);
        payload = bytes.data;
        payloadLength = bytes.length;
        n += putVarint(scratch + n, payloadLength);
        break;
    }
    case PROTOBUF_C_TYPE_MESSAGE:
        key(kLengthDelimited);
        // Only the key and the body's length go out here; the body's fields follow from the
        // caller.
        n += putVarint(scratch + n, load<std::uint32_t>(value));
        break;
    default:
        std::abort();
    }

    // With no file the same count still comes back, which messageField's counting pass depends on.
    if (file) {
        file->append(scratch, n);
        if (payloadLength > 0) file->append(payload, static_cast<std::size_t>(payloadLength));
    }
    // For "hi" in field 2: key 0x12, length 2, two payload bytes, so 4.
    return n + static_cast<std::size_t>(payloadLength);
}

std::size_t uint32Field(TLCrashAsyncFile* file, std::uint32_t number, std::uint32_t value) {
    return writeProtobufField(file, number, PROTOBUF_C_TYPE_UINT32, &value);
}
std::size_t uint64Field(TLCrashAsyncFile* file, std::uint32_t number, std::uint64_t value) {
    return writeProtobufField(file, number, PROTOBUF_C_TYPE_UINT64, &value);
}
std::size_t int64Field(TLCrashAsyncFile* file, std::uint32_t number, std::int64_t value) {
    return writeProtobufField(file, number, PROTOBUF_C_TYPE_INT64, &value);
}
std::size_t enumField(TLCrashAsyncFile* file, std::uint32_t number, std::uint32_t value) {
    return writeProtobufField(file, number, PROTOBUF_C_TYPE_ENUM, &value);
}
std::size_t boolField(TLCrashAsyncFile* file, std::uint32_t number, bool value) {
    const std::uint8_t byte = value ? 1 : 0;
    return writeProtobufField(file, number, PROTOBUF_C_TYPE_BOOL, &byte);
}
std::size_t stringField(TLCrashAsyncFile* file, std::uint32_t number, const char* value) {
    return writeProtobufField(file, number, PROTOBUF_C_TYPE_STRING, value);
}
std::size_t bytesField(TLCrashAsyncFile* file, std::uint32_t number, const void* data, std::size_t length) {
    const BytesValue value{length, data};
    return writeProtobufField(file, number, PROTOBUF_C_TYPE_BYTES, &value);
}

// Ties the header's constant to the library's value, so messageField reaches the message case.
static_assert(kMessageFieldType == PROTOBUF_C_TYPE_MESSAGE);

}  // namespace tlcrash
