#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/sheets/XlsRecordReader.h"

// A read cursor over a record's body and the bodies of the CONTINUE records
// that follow it, for the data BIFF8 lets run on from one record into the
// next: shared strings, long labels and formula results.
//
// Where a string's characters run on, the next record begins with a fresh
// flags byte, so 8-bit and UTF-16 pieces may alternate within one string.
// Other data (counts, formatting runs, extended data) simply continues.
//
// Text decoding: characters stored as 16-bit units are UTF-16. A string whose
// characters are all stored 8-bit is taken as UTF-8 when it is valid UTF-8,
// else as Windows-1252; in a string that mixes both forms the 8-bit pieces
// are units with a zero high byte, which is what such pieces are.
class XlsStringReader {
public:
    struct Position {
        std::uint32_t segment = 0;  // a stream holds fewer records than 2^32
        std::uint32_t offset = 0;
    };

    // Bytes of all the records the cursor runs through.
    std::uint64_t totalLength() const;
    // Bytes from the cursor to the end of the last of them.
    std::uint64_t bytesLeft() const;
    // Whether CONTINUE records follow the first record.
    bool continued() const { return segments_.size() > 1; }

    // Starts `offset` bytes into the body of `first`.
    XlsStringReader(const XlsRecordReader& records, const XlsRecord& first, std::uint32_t offset);

    Position position() const { return at_; }
    void seek(Position p) { at_ = p; }

    [[nodiscard]] bool readBytes(void* out, std::size_t n);
    [[nodiscard]] bool skipBytes(std::uint64_t n);

    // One string: a 16-bit character count, a flags byte (bit 0: UTF-16),
    // with `richExtended` also a run count (flags bit 3) and an extended-data
    // size (flags bit 2) whose data after the characters is skipped. The
    // string replaces the contents of `out` (whose capacity is reused); with
    // `out` null it is only skipped. `eightBit` tells whether the characters
    // began in 8-bit form. False when the data ends first.
    [[nodiscard]] bool readString(bool richExtended, std::u16string* out, bool* eightBit = nullptr);

    // One string of a cell record (a 16-bit character count, a flags byte,
    // the characters) as some writers split a long one: the records' data
    // joined end to end, the characters going on into the next record with
    // no flags byte of their own, a UTF-16 unit even split between two
    // records. Decoded as readString does. False when the data ends first.
    [[nodiscard]] bool readJoinedString(std::u16string& out, bool& eightBit);

private:
    struct Segment {
        std::uint64_t body;
        std::uint32_t length;
    };

    // Moves the cursor `n` bytes on, across record ends, copying them to
    // `dest` unless it is null. False when the data ends first.
    bool advance(std::uint64_t n, unsigned char* dest);
    bool readCharacters(std::uint32_t count, bool highByte, std::u16string* out, bool& anyHighByte);
    // Takes `out`, read all in 8-bit form, as UTF-8 when it is, else as
    // Windows-1252.
    static void decodeEightBit(std::u16string& out);

    const XlsRecordReader* records_;
    std::vector<Segment> segments_;
    Position at_;
};
