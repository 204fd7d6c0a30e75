#pragma once

// The two reads that bench_sheets times, in its own process (BM_ReadEveryCell,
// BM_XlsxFloor) and as a process of their own (sheet_read): one definition,
// so that both measure the same work.

#include <cstdint>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "core/sheets/SheetReader.h"

namespace tabulink::bench {

// Every cell of `path` through the sheet-reader facade, as the import reads
// it: open, for each row its range and then its cells from column 0 on,
// close. The number of values read (cells that answer 1), with `rowCount`
// the rows the sheet says it has and `cells` raised by the cells asked for;
// -1 when the sheet does not open.
inline std::int64_t readEveryCell(const std::string& path, std::int32_t fileType, std::int32_t& rowCount,
                                  std::int64_t& cells) {
    sheetSetFileType(fileType);
    std::int32_t firstRow = 0;
    rowCount = 0;
    if (sheetOpen(path, firstRow, rowCount) != 0) return -1;
    std::vector<char> buffer(4096);
    char type[8];
    std::int64_t values = 0;
    for (std::int32_t r = 0; r < rowCount; ++r) {
        std::int32_t first = 0, end = 0;
        if (sheetGetRowRange(r, first, end) != 1) continue;
        for (std::int32_t c = 0; c < end; ++c) {
            values += sheetGetCell(r, c, type, buffer.data(), static_cast<std::int32_t>(buffer.size())) == 1;
            ++cells;
        }
    }
    sheetClose();
    return values;
}

// The parts of the benchmark's .xlsx package that its reader reads.
inline constexpr const char* kXlsxFloorParts[] = {"[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels",
                                                  "xl/sharedStrings.xml", "xl/styles.xml", "xl/workbook.xml",
                                                  "xl/worksheets/sheet1.xml"};

// The floor of the .xlsx reader's design, what it cannot do with less: once
// the package is unpacked into `work` (ending in "/"), every part it reads
// loaded into a tinyxml2 document (entities processed, whitespace kept, as
// the reader loads them) and let go. Null when all load, else the part that
// does not.
inline const char* loadEveryXlsxPart(const std::string& work) {
    for (const char* part : kXlsxFloorParts) {
        tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        if (document.LoadFile((work + part).c_str()) != tinyxml2::XML_SUCCESS || !document.RootElement()) return part;
    }
    return nullptr;
}

}  // namespace tabulink::bench
