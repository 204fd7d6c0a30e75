// Feeds arbitrary bytes to the .xls reader as a workbook file and reads every
// cell it reports, with buffers of several sizes and the formula conversion.
// The reader takes a path, so the bytes go into an in-memory file.
//
// Input starting with "BIFF" is a bare workbook stream: it is wrapped in a
// sound compound file first, so that mutations reach the records instead of
// mostly breaking the container (the fixture script writes such seeds).

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "core/sheets/XlsReader.h"

namespace {

constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = v >> 8;
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// A version 3 compound file holding `stream` as "Workbook" in big sectors
// (padded to the mini-stream cut-off); empty when it would need DIFAT sectors.
std::vector<std::uint8_t> wrapStream(const std::uint8_t* stream, std::size_t size) {
    const std::size_t streamSize = size < 4096 ? 4096 : size;
    const std::uint32_t sectors = static_cast<std::uint32_t>((streamSize + 511) / 512);
    std::uint32_t fatSectors = 1;
    while (fatSectors * 128 < sectors + 1 + fatSectors) ++fatSectors;
    if (fatSectors > 109) return {};
    const std::uint32_t directory = sectors;
    std::vector<std::uint8_t> file(512 * (1 + sectors + 1 + fatSectors), 0);
    static const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(signature, signature + 8, file.begin());
    put16(file, 24, 0x3E);
    put16(file, 26, 3);
    put16(file, 28, 0xFFFE);
    put16(file, 30, 9);
    put16(file, 32, 6);
    put32(file, 44, fatSectors);
    put32(file, 48, directory);
    put32(file, 56, 4096);
    put32(file, 60, kEnd);
    put32(file, 68, kEnd);
    for (std::uint32_t i = 0; i < 109; ++i) put32(file, 76 + 4 * i, i < fatSectors ? directory + 1 + i : kFree);
    std::copy(stream, stream + size, file.begin() + 512);

    const std::size_t dir = 512 * (1 + directory);
    const char16_t* names[2] = {u"Root Entry", u"Workbook"};
    for (int e = 0; e < 2; ++e) {
        const std::size_t at = dir + 128 * e;
        std::uint16_t length = 0;
        for (const char16_t* c = names[e]; *c; ++c, length += 2) put16(file, at + length, *c);
        put16(file, at + 64, length + 2);
        file[at + 66] = e == 0 ? 5 : 2;
        put32(file, at + 68, kFree);
        put32(file, at + 72, kFree);
        put32(file, at + 76, e == 0 ? 1 : kFree);
        put32(file, at + 116, e == 0 ? kEnd : 0);
        put32(file, at + 120, e == 0 ? 0 : static_cast<std::uint32_t>(streamSize));
    }
    const std::size_t fat = 512 * (2 + directory);
    for (std::uint32_t s = 0; s < fatSectors * 128; ++s) {
        std::uint32_t next = kFree;
        if (s < sectors) next = s + 1 < sectors ? s + 1 : kEnd;
        else if (s == directory) next = kEnd;
        else if (s <= directory + fatSectors) next = 0xFFFFFFFD;
        put32(file, fat + 4 * s, next);
    }
    return file;
}

int memoryFile() {
    static const int fd = [] {
        const int f = ::memfd_create("fuzz-xls", MFD_CLOEXEC);
        if (f < 0) std::abort();
        return f;
    }();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> wrapped;
    if (size >= 4 && std::memcmp(data, "BIFF", 4) == 0) {
        wrapped = wrapStream(data + 4, size - 4);
        data = wrapped.data();
        size = wrapped.size();
    }
    const int fd = memoryFile();
    if (::ftruncate(fd, 0) != 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    std::int32_t firstRow = 0, rowEnd = 0;
    if (xlsReadOpen(path, firstRow, rowEnd) != 0) return 0;
    std::vector<char> buffer(8192);
    std::vector<unsigned char> formula(512);
    char type[8];
    // Bounded work per input: a lying sheet may declare 65536 rows.
    int budget = 20000;
    for (std::int32_t row = firstRow; row < rowEnd && budget > 0; ++row) {
        std::int32_t firstColumn = 0, columnEnd = 0;
        if (xlsReadRowRange(row, firstColumn, columnEnd) != 1) continue;
        for (std::int32_t column = firstColumn; column < columnEnd && budget > 0; ++column, --budget) {
            const std::int32_t r = xlsReadCell(row, column, type, buffer.data(), 8192);
            if (r == -1) break;
            (void)xlsReadCell(row, column, type, buffer.data(), 7);
            (void)xlsReadCellValue(row, column, type, buffer.data(), 64, formula.data(),
                                   static_cast<std::int32_t>(formula.size()));
        }
    }
    (void)xlsReadClose();
    return 0;
}
