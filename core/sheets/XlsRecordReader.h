#pragma once

#include <cstddef>
#include <cstdint>

#include "core/sheets/CompoundFileReader.h"

// One BIFF record of a workbook stream: a 4-byte header (type, body length)
// at `position`, then the body.
struct XlsRecord {
    std::uint16_t type = 0;
    std::uint16_t length = 0;
    std::uint64_t position = 0;

    std::uint64_t body() const { return position + 4; }
    std::uint64_t next() const { return position + 4 + length; }
};

// Record types the workbook reader looks at.
namespace xlsrecord {
constexpr std::uint16_t kFormula = 0x0006;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kMulBlank = 0x00BE;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kBlank = 0x0201;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kBoolErr = 0x0205;
constexpr std::uint16_t kString = 0x0207;
constexpr std::uint16_t kRow = 0x0208;
constexpr std::uint16_t kIndex = 0x020B;
constexpr std::uint16_t kArray = 0x0221;
constexpr std::uint16_t kTable = 0x0236;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kFormulaOld = 0x0406;
constexpr std::uint16_t kSharedFormula = 0x04BC;
constexpr std::uint16_t kBof = 0x0809;
}  // namespace xlsrecord

// Reads records and their fields out of a workbook stream. Every field read
// is checked against both the record's length and the stream's end, so a
// record that claims more than the file holds yields false, never stray bytes.
class XlsRecordReader {
public:
    explicit XlsRecordReader(const CompoundFileStream& stream) : stream_(&stream) {}

    const CompoundFileStream& stream() const { return *stream_; }

    // The header of the record at `position`; false when fewer than four
    // bytes of stream are left there.
    [[nodiscard]] bool headerAt(std::uint64_t position, XlsRecord& record) const;

    // Whether the whole body lies inside the stream.
    bool bodyInStream(const XlsRecord& record) const;

    // `n` body bytes from `offset`; false when they are not all inside the
    // record and the stream.
    [[nodiscard]] bool read(const XlsRecord& record, std::uint32_t offset, void* out, std::size_t n) const;
    [[nodiscard]] bool u8(const XlsRecord& record, std::uint32_t offset, std::uint8_t& out) const;
    [[nodiscard]] bool u16(const XlsRecord& record, std::uint32_t offset, std::uint16_t& out) const;
    [[nodiscard]] bool u32(const XlsRecord& record, std::uint32_t offset, std::uint32_t& out) const;
    [[nodiscard]] bool f64(const XlsRecord& record, std::uint32_t offset, double& out) const;

private:
    const CompoundFileStream* stream_;  // not owned; outlives the reader
};
