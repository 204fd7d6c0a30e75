// Feeds the .xls reader workbooks of two kinds.
//
// Input that starts with the compound file's signature is a workbook file;
// input that starts with "BIFF" is a bare workbook stream, wrapped in a sound
// compound file first so that mutations reach the records instead of mostly
// breaking the container (the fixture script writes such seeds). Every cell
// it reports is read with buffers of several sizes and the formula
// conversion: a value that fits a small buffer is the value a large one
// gets; one that does not is refused, never cut.
//
// Any other input is a list of cells that the workbook writer writes (see
// tests/fuzz/SheetCells.h); reading the workbook back gives every cell as
// written: UTF-16 text unit for unit, UTF-8 text as its units, whole
// numbers, decimals as the shortest text of their value, booleans.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheets/XlsReader.h"
#include "core/sheets/XlsWriter.h"
#include "platform/foundation/Unicode.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/NumberText.h"
#include "tests/fuzz/ScratchFile.h"
#include "tests/fuzz/SheetCells.h"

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


// A cell as the harness writes it and as it must read back.
struct Cell {
    std::string type;          // the writer's type name
    std::u16string units;      // "unicode": the value
    std::string text;          // any other type: the value's text
    std::string readType;      // what the reader names it ("" for an empty cell)
    std::string alsoType;      // another name it may give (a number either way)
    std::u16string readUnits;  // read as "unicode": these units
    std::string readText;      // read as anything else: this text
};

// The input's cells (sheetCellsOf) as the writer takes them: UTF-8 text that
// is not valid goes as UTF-16 units.
std::vector<Cell> cellsOf(const std::uint8_t* data, std::size_t size, int& columns) {
    using Kind = tabulink::fuzz::SheetCell::Kind;
    std::vector<Cell> cells;
    for (const tabulink::fuzz::SheetCell& in : tabulink::fuzz::sheetCellsOf(data, size, columns)) {
        Cell c;
        c.text = in.text;
        if (in.kind == Kind::Utf8 && pf::isValidUtf8(in.text)) {
            c.type = "text";
            c.readUnits = tabulink::fuzz::utf16Of(in.text);
        } else if (in.kind == Kind::Utf8 || in.kind == Kind::Units) {
            c.type = "unicode";
            c.text.clear();
            for (std::size_t k = 0; in.kind == Kind::Utf8 && k + 1 < in.text.size(); k += 2)
                c.units += static_cast<char16_t>(static_cast<unsigned char>(in.text[k]) |
                                                 (static_cast<unsigned char>(in.text[k + 1]) << 8));
            if (in.kind == Kind::Units) c.units = in.units;
            c.readUnits = c.units;
        } else if (in.kind == Kind::Whole) {
            c.type = "integer";
            // The writer takes at most nine digits and signs.
            c.readText = c.text.size() <= 9 ? c.text : "0";
        } else if (in.kind == Kind::Decimal) {
            c.type = "decimal";
            c.readText = tabulink::fuzz::shortestNumberText(std::strtod(c.text.c_str(), nullptr));
        } else {
            c.type = "boolean";
            c.readType = "boolean";
            c.readText = c.text;
        }
        if (c.type == "text" || c.type == "unicode") c.readType = c.readUnits.empty() ? "" : "unicode";
        if (c.type == "integer" || c.type == "decimal") {
            c.readType = "integer";
            c.alsoType = "decimal";
        }
        cells.push_back(std::move(c));
    }
    return cells;
}

// A cell's value as read into `buffer`, for comparison.
std::string valueOf(const char* type, const char* buffer) {
    if (std::strcmp(type, "unicode") != 0) return buffer;
    const std::size_t count = (static_cast<unsigned char>(buffer[0]) << 8) | static_cast<unsigned char>(buffer[1]);
    return std::string(buffer, 2 + 2 * count);
}

// Writes the cells, reads the workbook back and compares.
void writtenCellsReadBack(const std::uint8_t* data, std::size_t size) {
    int columns = 1;
    const std::vector<Cell> cells = cellsOf(data, size, columns);
    const int rows = static_cast<int>((cells.size() + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
    const std::string path = tabulink::fuzz::scratchFolder() + "/written.xls";
    FUZZ_CHECK(xlsWriteOpen(path, rows, columns) == kXlsWriteOk);
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < columns; ++k) {
            const std::size_t i = static_cast<std::size_t>(r * columns + k);
            if (i >= cells.size()) {
                FUZZ_CHECK(xlsWriteCell(columns, k, "text", 0, nullptr) == kXlsWriteOk);
            } else if (cells[i].type == "unicode") {
                FUZZ_CHECK(xlsWriteCell(columns, k, "unicode", static_cast<int>(cells[i].units.size()),
                                        cells[i].units.data()) == kXlsWriteOk);
            } else {
                FUZZ_CHECK(xlsWriteCell(columns, k, std::string_view(cells[i].type), std::string_view(cells[i].text)) ==
                           kXlsWriteOk);
            }
        }
    FUZZ_CHECK(xlsWriteClose() == kXlsWriteOk);

    std::int32_t firstRow = 0, rowEnd = 0;
    FUZZ_CHECK(xlsReadOpen(path, firstRow, rowEnd) == 0);
    std::vector<char> buffer(70000);
    char type[8];
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        const int r = static_cast<int>(i) / columns, k = static_cast<int>(i) % columns;
        const std::int32_t result = xlsReadCell(r, k, type, buffer.data(), static_cast<std::int32_t>(buffer.size()));
        if (c.readType.empty()) {
            // An empty text writes no cell.
            FUZZ_CHECK(result == 0 || result == -1 || result == -2);
            continue;
        }
        FUZZ_CHECK(result == 1);
        FUZZ_CHECK(type == c.readType || type == c.alsoType);
        if (c.readType == "unicode") {
            const std::string got = valueOf(type, buffer.data());
            std::u16string units;
            for (std::size_t u = 2; u + 1 < got.size(); u += 2)
                units += static_cast<char16_t>(static_cast<unsigned char>(got[u]) | (static_cast<unsigned char>(got[u + 1]) << 8));
            FUZZ_CHECK(units == c.readUnits);
        } else {
            FUZZ_CHECK(std::string(buffer.data()) == c.readText);
        }
    }
    (void)xlsReadClose();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool biff = size >= 4 && std::memcmp(data, "BIFF", 4) == 0;
    if (!biff && !(size >= 4 && std::memcmp(data, "\xD0\xCF\x11\xE0", 4) == 0)) {
        writtenCellsReadBack(data, size);
        return 0;
    }
    std::vector<std::uint8_t> wrapped;
    if (biff) {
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
    if (xlsReadOpen(path, firstRow, rowEnd) != 0) {
        (void)xlsReadClose();
        return 0;
    }
    std::vector<char> buffer(8192), small(16);
    std::vector<unsigned char> formula(512);
    char type[8], smallType[8];
    // Bounded work per input: a lying sheet may declare 65536 rows.
    int budget = 20000;
    for (std::int32_t row = firstRow; row < rowEnd && budget > 0; ++row) {
        std::int32_t firstColumn = 0, columnEnd = 0;
        if (xlsReadRowRange(row, firstColumn, columnEnd) != 1) continue;
        for (std::int32_t column = firstColumn; column < columnEnd && budget > 0; ++column, --budget) {
            const std::int32_t r = xlsReadCell(row, column, type, buffer.data(), 8192);
            if (r == -1) break;
            // A value is whole in a small buffer, or refused.
            const std::int32_t s = xlsReadCell(row, column, smallType, small.data(), 7);
            if (s == 1) {
                FUZZ_CHECK(r == 1 && std::strcmp(type, smallType) == 0);
                FUZZ_CHECK(valueOf(type, buffer.data()) == valueOf(smallType, small.data()));
            }
            (void)xlsReadCellValue(row, column, type, buffer.data(), 64, formula.data(),
                                   static_cast<std::int32_t>(formula.size()));
        }
    }
    (void)xlsReadClose();
    return 0;
}
