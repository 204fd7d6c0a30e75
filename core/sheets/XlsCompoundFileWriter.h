#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/sheets/XlsFormat.h"

// The OLE2 compound-file container around a workbook stream, as the workbook
// writer lays it out: header sector, the stream from sector 0, then the DIFAT
// sectors (only when more than 109 FAT sectors are needed), the FAT sectors
// and one directory sector ("Root Entry" and "Workbook"). Sectors are 512
// bytes; there is no mini stream, as the stream is padded to at least 4096
// bytes.
class XlsCompoundFileWriter {
public:
    static constexpr uint32_t kSectorSize = cfb::kSectorSize;
    static constexpr uint32_t kMiniStreamCutoff = cfb::kMiniStreamCutoff;
    // Largest stream a version 3 compound file can hold (2 GiB).
    static constexpr uint64_t kMaxStreamLength = 0x80000000u;

    struct Layout {
        uint64_t streamLength = 0;   // bytes of workbook stream, unpadded
        uint32_t streamSectors = 0;  // S: padded stream length / 512
        uint32_t difatSectors = 0;   // D
        uint32_t fatSectors = 0;     // F
        uint32_t firstDifatSector() const { return streamSectors; }
        uint32_t firstFatSector() const { return streamSectors + difatSectors; }
        uint32_t directorySector() const { return streamSectors + difatSectors + fatSectors; }
        uint64_t paddedStreamLength() const { return uint64_t(streamSectors) * kSectorSize; }
    };

    // Sector counts for a stream of `streamLength` bytes; nothing when the
    // stream is too long for the container.
    static std::optional<Layout> layout(uint64_t streamLength);

    // The 512-byte header sector for `layout`.
    static std::string headerSector(const Layout& layout);

    // Everything after the padded stream: DIFAT, FAT and directory sectors.
    static std::string trailingSectors(const Layout& layout);
};
