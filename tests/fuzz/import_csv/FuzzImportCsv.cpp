// Imports arbitrary bytes as a CSV sheet and checks what an import promises:
// -1 with a message, or 0 with every recipient holding a number free of line
// breaks and one cell per heading of its block.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/model/VTGroupMessages.h"
#include "core/sheets/SheetReader.h"
#include "tests/fuzz/ScratchFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = tabulink::fuzz::writeScratchFile("sheet.csv", data, size);

    auto list = std::make_shared<VTGroupMessages>();
    pf::Error error;
    const std::int32_t result = list->importGroupMessages(path, error);
    if (result == -1) {
        if (error.localizedDescription.empty() || !list->groupMessages.empty()) std::abort();
        return 0;
    }
    if (result != 0) std::abort();
    std::int64_t lastId = 0;
    for (const auto& block : list->groupMessages) {
        for (const auto& r : block->contacts) {
            if (r->mobile.empty() || r->mobile.find_first_of("\r\n") != std::string::npos) std::abort();
            for (const auto& m : r->mobiles)
                if (m.empty() || m.find_first_of("\r\n") != std::string::npos) std::abort();
            if (r->fieldValues.size() != block->columnHeaders.size()) std::abort();
            if (r->contactId != lastId + 1) std::abort();
            lastId = r->contactId;
        }
    }
    // The import leaves no sheet open behind it.
    char type[8];
    char buffer[8];
    if (sheetGetCell(0, 0, type, buffer, sizeof buffer) != kSheetNotOpen) std::abort();
    return 0;
}
