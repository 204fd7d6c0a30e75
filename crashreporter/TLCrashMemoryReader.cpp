/*
 * Serves reads of this process's own memory through readMemory and caches eight 2048-byte aligned
 * blocks, evicting the least recently used. On top of that it decodes byte-ordered integers,
 * LEB128 numbers and DWARF encoded pointers for the stack walker. Small reads go through block(),
 * which finds or loads the aligned block that holds them. Reads longer than a block skip the
 * cache. The process id is fetched at the first read and kept.
 */
#include "crashreporter/TLCrashMemoryReader.h"

#include "platform/crash/TaskMemory.h"

using namespace tlcrash;

TLCrashMemoryReader::TLCrashMemoryReader(const ByteOrder& order) : order_(&order) {}

// Scans every block once: a hit bumps its use counter and is returned. Otherwise it keeps the
// block with the smallest lastUse, which is an empty one (0) while any is left, else the least
// recently used.
const TLCrashMemoryReader::Block* TLCrashMemoryReader::block(std::uint64_t start, int* error) {
    Block* oldest = &blocks_[0];
    for (Block& b : blocks_) {
        if (b.lastUse != 0 && b.start == start) {
            b.lastUse = ++uses_;
            return &b;
        }
        if (b.lastUse < oldest->lastUse) oldest = &b;
    }
    if (process_ == 0) process_ = pf::crash::currentProcessId();
    // Marked empty before the read, so a failed read that may have overwritten part of the bytes
    // never leaves them findable under the old start.
    oldest->lastUse = 0;
    if (int e = readMemory(process_, start, oldest->bytes, kBlockSize)) {
        *error = e;
        return nullptr;
    }
    oldest->start = start;
    oldest->lastUse = ++uses_;
    return oldest;
}

int TLCrashMemoryReader::read(std::uint64_t address, void* destination, std::size_t length) {
    if (length == 0) return kSuccess;
    // Rejects a range that wraps past the top of the address space.
    if (address + length < address) return kNoMemory;
    if (process_ == 0) process_ = pf::crash::currentProcessId();
    // No single block can hold a read this long, so it goes straight to the kernel and is not
    // cached.
    if (length > kBlockSize) return readMemory(process_, address, destination, length);
    auto* out = static_cast<std::uint8_t*>(destination);
    while (length > 0) {
        // Splits at block boundaries. For example, 32 bytes at 0x17F0 give start 0x1000 and n =
        // 0x1800 - 0x17F0 = 16 from that block, then 16 from the block at 0x1800.
        const std::uint64_t start = address & ~std::uint64_t{kBlockSize - 1};
        int error = kSuccess;
        const Block* b = block(start, &error);
        if (!b) return error;
        std::size_t n = static_cast<std::size_t>(start + kBlockSize - address);
        if (n > length) n = length;
        copyBytes(out, b->bytes + (address - start), n);
        out += n;
        address += n;
        length -= n;
    }
    return kSuccess;
}

int TLCrashMemoryReader::read8(std::uint64_t address, std::uint8_t* value) { return read(address, value, 1); }

int TLCrashMemoryReader::read16(std::uint64_t address, std::uint16_t* value) {
    const int result = read(address, value, sizeof *value);
    *value = order_->swap16(*value);
    return result;
}

int TLCrashMemoryReader::read32(std::uint64_t address, std::uint32_t* value) {
    const int result = read(address, value, sizeof *value);
    *value = order_->swap32(*value);
    return result;
}

int TLCrashMemoryReader::read64(std::uint64_t address, std::uint64_t* value) {
    const int result = read(address, value, sizeof *value);
    *value = order_->swap64(*value);
    return result;
}

int TLCrashMemoryReader::readWord(std::uint64_t address, unsigned size, std::uint64_t* value) {
    if (size == 8) return read64(address, value);
    if (size == 4) {
        std::uint32_t v = 0;
        const int result = read32(address, &v);
        *value = v;
        return result;
    }
    return kInvalidArgument;
}

// Takes seven payload bits per byte, low bits first, until a byte without bit 7. For example, E5
// 8E 26 gives 0x65 + (0x0E << 7) + (0x26 << 14) = 624485.
int TLCrashMemoryReader::readUleb128(std::uint64_t address, std::uint64_t* value, std::size_t* consumed) {
    std::uint64_t result = 0;
    unsigned shift = 0;
    std::size_t n = 0;
    for (;;) {
        std::uint8_t byte = 0;
        if (read8(address + n, &byte) != kSuccess) return kInvalidArgument;
        ++n;
        // At shift 63 only the payload's lowest bit still fits, so any of bits 1-6 set means
        // overflow. A continuation past that byte reaches shift 70 and fails here on the next
        // pass.
        if (shift >= 64 || (shift == 63 && (byte & 0x7e) != 0)) return kNotSupported;
        result |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        shift += 7;
        if ((byte & 0x80) == 0) break;
    }
    *value = result;
    if (consumed) *consumed = n;
    return kSuccess;
}

int TLCrashMemoryReader::readSleb128(std::uint64_t address, std::int64_t* value, std::size_t* consumed) {
    std::uint64_t result = 0;
    unsigned shift = 0;
    std::size_t n = 0;
    std::uint8_t byte = 0;
    for (;;) {
        if (read8(address + n, &byte) != kSuccess) return kInvalidArgument;
        ++n;
        if (shift >= 64) return kNotSupported;
        result |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        shift += 7;
        if ((byte & 0x80) == 0) break;
    }
    // Sign-extends from bit 6 of the last byte. For example, the single byte 0x7F leaves shift 7,
    // and 0x7F | ~0 << 7 = -1. Once 64 or more bits have been read there is nothing left to fill.
    if (shift < 64 && (byte & 0x40)) result |= ~std::uint64_t{0} << shift;
    *value = static_cast<std::int64_t>(result);
    if (consumed) *consumed = n;
    return kSuccess;
}

int TLCrashMemoryReader::readEncodedPointer(std::uint64_t address, std::uint8_t encoding,
                                            const TLCrashPointerBases& bases, unsigned wordSize,
                                            std::uint64_t* value, std::size_t* consumed) {
    if (encoding == 0xff) return kNotFound;

    std::uint64_t base = 0;
    std::uint64_t at = address;
    // Masking with 0x70 drops the indirect bit 0x80, so the value returned is the decoded one and
    // is not loaded through.
    switch (encoding & 0x70) {
    case 0x00: break;  // absolute
    case 0x10: base = address; break;
    case 0x20:
        if (!bases.hasText) return kNotSupported;
        base = bases.text;
        break;
    case 0x30:
        if (!bases.hasData) return kNotSupported;
        base = bases.data;
        break;
    case 0x40:
        if (!bases.hasFunction) return kNotSupported;
        base = bases.function;
        break;
    case 0x50:
        // Aligned: the value starts at the next multiple of the word size.
        at = (address + wordSize - 1) / wordSize * wordSize;
        break;
    default: return kNotSupported;
    }

    std::uint64_t raw = 0;
    std::size_t size = 0;
    int result = kSuccess;
    switch (encoding & 0x0f) {
    case 0x00: result = readWord(at, wordSize, &raw); size = wordSize; break;
    case 0x01: result = readUleb128(at, &raw, &size); break;
    case 0x02: {
        std::uint16_t v = 0;
        result = read16(at, &v);
        raw = v;
        size = 2;
        break;
    }
    case 0x03: {
        std::uint32_t v = 0;
        result = read32(at, &v);
        raw = v;
        size = 4;
        break;
    }
    case 0x04: result = read64(at, &raw); size = 8; break;
    case 0x09: {
        std::int64_t v = 0;
        result = readSleb128(at, &v, &size);
        raw = static_cast<std::uint64_t>(v);
        break;
    }
    case 0x0a: {
        std::uint16_t v = 0;
        result = read16(at, &v);
        // The signed forms are sign-extended so that adding them to a base can move backwards. For
        // example, a pc-relative 0xFFF0 at 0x2000 gives 0x1FF0.
        raw = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(v)));
        size = 2;
        break;
    }
    case 0x0b: {
        std::uint32_t v = 0;
        result = read32(at, &v);
        raw = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
        size = 4;
        break;
    }
    case 0x0c: result = read64(at, &raw); size = 8; break;
    default: return kNotSupported;
    }
    if (result != kSuccess) return result;
    std::uint64_t pointer = base + raw;
    // With 4-byte words the sum wraps at 32 bits.
    if (wordSize == 4) pointer &= 0xffffffffu;
    *value = pointer;
    // Counts the padding and the value's own bytes, so the caller can step to the next field.
    if (consumed) *consumed = static_cast<std::size_t>(at - address) + size;
    return kSuccess;
}
