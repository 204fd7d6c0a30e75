#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/sheets/CompoundFileReader.h"
#include "core/sheets/XlsFormat.h"

// One BIFF record of a workbook stream: a 4-byte header (type, body length)
// at `position`, then the body.
struct XlsRecord {
    std::uint16_t type = 0;
    std::uint16_t length = 0;
    std::uint64_t position = 0;

    std::uint64_t body() const { return position + 4; }
    std::uint64_t next() const { return position + 4 + length; }
};

// Reads records and their fields out of a workbook stream. Every field read
// is checked against both the record's length and the stream's end, so a
// record that claims more than the file holds yields false, never stray
// bytes. Reading moves the stream's cached windows, so even the const
// operations are for one thread at a time.
class XlsRecordReader {
public:
    XlsRecordReader() = default;
    // `stream` must outlive the reader.
    explicit XlsRecordReader(CompoundFileStream& stream) : stream_(&stream) {}

    std::uint64_t size() const { return stream_ ? stream_->size() : 0; }

    // The header of the record at `position`; false when fewer than four
    // bytes of stream are left there.
    [[nodiscard]] bool headerAt(std::uint64_t position, XlsRecord& record) const {
        const unsigned char* h = stream_ ? stream_->view(position, 4) : nullptr;
        if (!h) return false;
        record.type = static_cast<std::uint16_t>(h[0] | (h[1] << 8));
        record.length = static_cast<std::uint16_t>(h[2] | (h[3] << 8));
        record.position = position;
        return true;
    }

    // Whether the whole body lies inside the stream.
    bool bodyInStream(const XlsRecord& record) const { return record.next() <= size(); }

    // `n` bytes of stream from `position`, at most CompoundFileStream::kMaxView,
    // valid until the next read; null when they are not all inside it.
    const unsigned char* view(std::uint64_t position, std::size_t n) const {
        return stream_ ? stream_->view(position, n) : nullptr;
    }

    // `n` bytes of stream from `position`; false when they are not all inside it.
    [[nodiscard]] bool copy(std::uint64_t position, void* out, std::size_t n) const {
        return stream_ && stream_->read(position, out, n);
    }

    // `n` body bytes from `offset`; false when they are not all inside the
    // record and the stream.
    [[nodiscard]] bool read(const XlsRecord& record, std::uint32_t offset, void* out, std::size_t n) const {
        if (offset > record.length || n > record.length - offset) return false;
        return copy(record.body() + offset, out, n);
    }
    [[nodiscard]] bool u8(const XlsRecord& record, std::uint32_t offset, std::uint8_t& out) const {
        return read(record, offset, &out, 1);
    }
    [[nodiscard]] bool u16(const XlsRecord& record, std::uint32_t offset, std::uint16_t& out) const {
        unsigned char b[2];
        if (!read(record, offset, b, sizeof b)) return false;
        out = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    [[nodiscard]] bool u32(const XlsRecord& record, std::uint32_t offset, std::uint32_t& out) const {
        unsigned char b[4];
        if (!read(record, offset, b, sizeof b)) return false;
        out = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
              (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        return true;
    }
    [[nodiscard]] bool f64(const XlsRecord& record, std::uint32_t offset, double& out) const {
        unsigned char b[8];
        if (!read(record, offset, b, sizeof b)) return false;
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
        std::memcpy(&out, &bits, sizeof out);
        return true;
    }

private:
    CompoundFileStream* stream_ = nullptr;  // not owned
};
