/*
 * Out-of-line bodies for XlsRecordReader's header and field reads, each decoding little-endian
 * values from the workbook stream. headerAt fills an XlsRecord, and the typed readers then address
 * its body by offset through read, which bounds every field by the record's length before the
 * stream is touched.
 */
#include "core/sheets/XlsRecordReader.h"

#include <cstring>

// Type, then body length, each 16-bit little-endian: bytes 09 08 10 00 give type 0x0809 and length
// 16.
bool XlsRecordReader::headerAt(std::uint64_t position, XlsRecord& record) const {
    unsigned char h[4];
    if (!stream_->read(position, h, sizeof h)) return false;
    record.type = static_cast<std::uint16_t>(h[0] | (h[1] << 8));
    record.length = static_cast<std::uint16_t>(h[2] | (h[3] << 8));
    record.position = position;
    return true;
}

bool XlsRecordReader::bodyInStream(const XlsRecord& record) const {
    // A header claiming more body than the stream holds reports false here.
    return record.next() <= stream_->size();
}

bool XlsRecordReader::read(const XlsRecord& record, std::uint32_t offset, void* out, std::size_t n) const {
    // Checking offset first keeps length - offset from wrapping; offset == length with n == 0
    // passes.
    if (offset > record.length || n > record.length - offset) return false;
    return stream_->read(record.body() + offset, out, n);
}

bool XlsRecordReader::u8(const XlsRecord& record, std::uint32_t offset, std::uint8_t& out) const {
    return read(record, offset, &out, 1);
}

bool XlsRecordReader::u16(const XlsRecord& record, std::uint32_t offset, std::uint16_t& out) const {
    unsigned char b[2];
    if (!read(record, offset, b, sizeof b)) return false;
    out = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool XlsRecordReader::u32(const XlsRecord& record, std::uint32_t offset, std::uint32_t& out) const {
    unsigned char b[4];
    if (!read(record, offset, b, sizeof b)) return false;
    out = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
          (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return true;
}

bool XlsRecordReader::f64(const XlsRecord& record, std::uint32_t offset, double& out) const {
    unsigned char b[8];
    if (!read(record, offset, b, sizeof b)) return false;
    std::uint64_t bits = 0;
    // Builds from b[7] down, so b[0] becomes the low byte; memcpy then reinterprets those bits as
    // the double.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
    std::memcpy(&out, &bits, sizeof out);
    return true;
}
