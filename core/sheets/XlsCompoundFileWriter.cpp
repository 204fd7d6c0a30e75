#include "core/sheets/XlsCompoundFileWriter.h"

#include <string_view>

#include "core/sheets/BiffRecordWriter.h"

namespace {

using cfb::kDifatSector;
using cfb::kEndOfChain;
using cfb::kFatSector;
using cfb::kFreeSector;
using cfb::kNoEntry;

constexpr uint32_t kEntriesPerSector = cfb::kEntriesPerFatSector;
constexpr uint32_t kHeaderDifatEntries = cfb::kHeaderFatSectors;

uint32_t difatSectorsFor(uint32_t fatSectors) {
    // Each DIFAT sector names 127 FAT sectors; its last entry links the next.
    if (fatSectors <= kHeaderDifatEntries) return 0;
    return (fatSectors - kHeaderDifatEntries + kEntriesPerSector - 2) / (kEntriesPerSector - 1);
}

void directoryEntry(BiffRecordWriter& w, std::u16string_view name, uint8_t type, uint32_t child,
                    bool excelClass, uint32_t start, uint32_t size) {
    const std::size_t begin = w.size();
    w.chars(name, false);
    w.u16(0);
    w.zeros(cfb::kEntryNameBytes - (w.size() - begin));
    w.u16(static_cast<uint16_t>((name.size() + 1) * 2));
    w.u8(type);
    w.u8(1);  // black
    w.u32(kNoEntry);
    w.u32(kNoEntry);
    w.u32(child);
    if (excelClass) {
        // {00020820-0000-0000-C000-000000000046}: an Excel workbook.
        w.u32(0x00020820);
        w.u16(0);
        w.u16(0);
        w.raw(std::string_view("\xC0\x00\x00\x00\x00\x00\x00\x46", 8));
    } else {
        w.zeros(16);
    }
    w.u32(0);   // state bits
    w.zeros(16);  // creation and modification times
    w.u32(start);
    w.u32(size);
    w.u32(0);  // high half of the size; always 0 in a version 3 file
}

}  // namespace

std::optional<XlsCompoundFileWriter::Layout> XlsCompoundFileWriter::layout(uint64_t streamLength) {
    uint64_t padded = streamLength < kMiniStreamCutoff ? kMiniStreamCutoff : streamLength;
    padded = (padded + kSectorSize - 1) / kSectorSize * kSectorSize;
    if (padded > kMaxStreamLength) return std::nullopt;

    Layout out;
    out.streamLength = streamLength;
    out.streamSectors = static_cast<uint32_t>(padded / kSectorSize);
    // Smallest F whose entries cover the stream, DIFAT, FAT and directory sectors.
    uint32_t fat = (out.streamSectors + 1 + kEntriesPerSector - 1) / kEntriesPerSector;
    while (uint64_t(fat) * kEntriesPerSector <
           uint64_t(out.streamSectors) + difatSectorsFor(fat) + fat + 1)
        ++fat;
    out.fatSectors = fat;
    out.difatSectors = difatSectorsFor(fat);
    return out;
}

std::string XlsCompoundFileWriter::headerSector(const Layout& layout) {
    BiffRecordWriter w;
    w.raw(std::string_view(reinterpret_cast<const char*>(cfb::kSignature), sizeof cfb::kSignature));
    w.zeros(16);  // CLSID
    w.u16(cfb::kMinorVersion);
    w.u16(cfb::kMajorVersion);
    w.u16(cfb::kByteOrder);
    w.u16(cfb::kSectorShift);
    w.u16(cfb::kMiniSectorShift);
    w.zeros(6);
    w.u32(0);         // directory sectors (always 0 in version 3)
    w.u32(layout.fatSectors);
    w.u32(layout.directorySector());
    w.u32(0);         // transaction signature
    w.u32(kMiniStreamCutoff);
    w.u32(kEndOfChain);  // first mini-FAT sector: none
    w.u32(0);
    w.u32(layout.difatSectors > 0 ? layout.firstDifatSector() : kEndOfChain);
    w.u32(layout.difatSectors);
    for (uint32_t i = 0; i < kHeaderDifatEntries; ++i)
        w.u32(i < layout.fatSectors ? layout.firstFatSector() + i : kFreeSector);
    return w.take();
}

std::string XlsCompoundFileWriter::trailingSectors(const Layout& layout) {
    BiffRecordWriter w;

    // DIFAT sectors: the FAT sector numbers beyond the header's 109.
    uint32_t fatIndex = kHeaderDifatEntries;
    for (uint32_t d = 0; d < layout.difatSectors; ++d) {
        for (uint32_t e = 0; e < kEntriesPerSector - 1; ++e, ++fatIndex)
            w.u32(fatIndex < layout.fatSectors ? layout.firstFatSector() + fatIndex : kFreeSector);
        const bool last = d + 1 == layout.difatSectors;
        w.u32(last ? kEndOfChain : layout.firstDifatSector() + d + 1);
    }

    // FAT: the stream as one chain, then the container's own sectors.
    const uint32_t s = layout.streamSectors;
    for (uint32_t i = 0; i < s; ++i) w.u32(i + 1 < s ? i + 1 : kEndOfChain);
    for (uint32_t i = 0; i < layout.difatSectors; ++i) w.u32(kDifatSector);
    for (uint32_t i = 0; i < layout.fatSectors; ++i) w.u32(kFatSector);
    w.u32(kEndOfChain);  // the directory's one sector
    const uint64_t used = uint64_t(s) + layout.difatSectors + layout.fatSectors + 1;
    for (uint64_t i = used; i < uint64_t(layout.fatSectors) * kEntriesPerSector; ++i) w.u32(kFreeSector);

    // Directory. A stream below the mini-stream cut-off would be looked for in
    // the (absent) mini stream, so the size given is at least the cut-off: the
    // padding is then part of the stream, and readers stop at its EOF record.
    const uint64_t size = layout.streamLength < kMiniStreamCutoff ? kMiniStreamCutoff : layout.streamLength;
    directoryEntry(w, u"Root Entry", cfb::kRoot, 1, true, kEndOfChain, 0);
    directoryEntry(w, u"Workbook", cfb::kStream, kNoEntry, false, 0, static_cast<uint32_t>(size));
    w.zeros(2 * cfb::kEntrySize);
    return w.take();
}
