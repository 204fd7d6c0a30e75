#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/sheets/XlsStringReader.h"

// The workbook's shared-string table (the SST record and its CONTINUE
// records), looked up by index. Strings are found by walking the table once,
// as far as the highest index asked for so far; the start of every string
// passed is remembered, so later lookups in any order cost no rescan.
class XlsSharedStringsReader {
public:
    enum class Result {
        Found,
        OutOfRange,  // no table, or the index is at or past its declared count
        BadHeader,   // the table is too short to hold its counts
        Truncated,   // the table's data ends before the string is complete
    };

    XlsSharedStringsReader() = default;
    // `sst` is the SST record read through `records`, which must outlive this.
    XlsSharedStringsReader(const XlsRecordReader& records, const XlsRecord& sst);

    [[nodiscard]] Result get(std::uint32_t index, std::u16string& out);

private:
    std::optional<XlsStringReader> reader_;
    bool headerRead_ = false;
    std::uint32_t count_ = 0;  // the table's first (total) count; bounds every index
    std::vector<XlsStringReader::Position> starts_;  // start of each string walked so far
    XlsStringReader::Position frontier_;             // where the next unwalked string starts
    bool truncated_ = false;                         // the walk hit the end of the data
};
