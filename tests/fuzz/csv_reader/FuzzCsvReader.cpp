// Feeds arbitrary bytes to the CSV reader as a file and reads every record
// it counts, checking the record buffer's layout as it goes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/sheets/CsvReader.h"
#include "tests/fuzz/ScratchFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = tabulink::fuzz::writeScratchFile("input.csv", data, size);

    int eightBit = 0, first = 0, rows = 0;
    if (csvOpen(path.c_str(), &eightBit, &first, &rows) != 0) std::abort();
    for (int r = 0; r < rows; ++r) {
        int fields = 0;
        unsigned char* rec = nullptr;
        int result = csvReadRecord(&fields, &rec);
        if (fields < 0 || fields > kCsvMaxFields + 1) std::abort();
        if (result != 0) {
            if (r != csvFailedRecordIndex()) std::abort();
            break;
        }
        std::size_t at = 0;
        for (int k = 0; k < fields; ++k) {
            std::size_t len = (rec[at] << 8) | rec[at + 1];
            at += 2 + len;
            if (at > static_cast<std::size_t>(kCsvRecordLimit)) std::abort();
        }
    }
    csvClose();
    return 0;
}
