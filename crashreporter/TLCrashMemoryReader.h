#pragma once

#include <cstddef>
#include <cstdint>

#include "crashreporter/TLCrashAsync.h"

// The bases that DWARF's pointer encodings may be relative to; a base that
// is not given cannot be used.
struct TLCrashPointerBases {
    std::uint64_t text = 0;
    std::uint64_t data = 0;
    std::uint64_t function = 0;
    bool hasText = false;
    bool hasData = false;
    bool hasFunction = false;
};

// Reads the process's own memory for the stack walker: every read goes
// through the kernel (guarded), and a few aligned blocks of the memory read
// last are kept, so walking call-frame tables byte by byte, searching their
// index and reading neighbouring stack frames cost few system calls. A block
// lies inside one page, so it is readable whole or not at all. Multi-byte
// values are read in the given byte order.
//
// What it keeps is a copy: only for memory that holds still while it is used
// (a crash report's, whose threads are stopped). Lives on the stack of the
// thread that walks; async-signal-safe.
class TLCrashMemoryReader {
public:
    static constexpr std::size_t kBlockSize = 2048;
    static constexpr int kBlockCount = 8;

    explicit TLCrashMemoryReader(const tlcrash::ByteOrder& order = tlcrash::nativeByteOrder());
    TLCrashMemoryReader(const TLCrashMemoryReader&) = delete;
    TLCrashMemoryReader& operator=(const TLCrashMemoryReader&) = delete;

    void setByteOrder(const tlcrash::ByteOrder& order) { order_ = &order; }
    const tlcrash::ByteOrder& byteOrder() const { return *order_; }

    // tlcrash error codes: kSuccess, kNotFound, kAccessDenied, kNoMemory ...
    int read(std::uint64_t address, void* destination, std::size_t length);
    int read8(std::uint64_t address, std::uint8_t* value);
    int read16(std::uint64_t address, std::uint16_t* value);
    int read32(std::uint64_t address, std::uint32_t* value);
    int read64(std::uint64_t address, std::uint64_t* value);
    // A word of `size` bytes (4 or 8), zero-extended.
    int readWord(std::uint64_t address, unsigned size, std::uint64_t* value);

    // LEB128 at `address`; `consumed` gets the bytes read. kNotSupported when
    // the value needs more than 63 bits of payload, kInvalidArgument when a
    // byte cannot be read. A signed value is sign-extended from its last
    // byte's bit 6.
    int readUleb128(std::uint64_t address, std::uint64_t* value, std::size_t* consumed);
    int readSleb128(std::uint64_t address, std::int64_t* value, std::size_t* consumed);

    // A pointer in DWARF's exception-handling encoding (a DW_EH_PE_* byte):
    // the value format in the low nibble, what it is relative to in the high
    // one (the indirect bit ignored). `address` is where it lies, the base of
    // a pc-relative value. kNotFound for the "omitted" encoding 0xff;
    // kNotSupported for an unknown format or application, or a base that is
    // needed but not given.
    int readEncodedPointer(std::uint64_t address, std::uint8_t encoding, const TLCrashPointerBases& bases,
                           unsigned wordSize, std::uint64_t* value, std::size_t* consumed);

private:
    struct Block {
        std::uint64_t start = 0;     // aligned to kBlockSize
        std::uint32_t lastUse = 0;   // 0: holds nothing
        std::uint8_t bytes[kBlockSize];
    };
    // The block that holds `start`, read now when no block does; null when
    // it cannot be read (with the error in `error`).
    const Block* block(std::uint64_t start, int* error);

    const tlcrash::ByteOrder* order_;
    pid_t process_ = 0;  // asked for at the first read
    std::uint32_t uses_ = 0;
    Block blocks_[kBlockCount];
};
