// Feeds arbitrary bytes to the crash report decoder, as a report file left
// in the caches folder would come, and formats every report it takes.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "crashreporter/TLCrashReport.h"
#include "crashreporter/TLCrashReportTextFormatter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pf::Error error;
    std::optional<TLCrashReport> report = TLCrashReport::create(pf::Data{std::vector<std::uint8_t>(data, data + size)}, &error);
    if (!report) {
        if (error.code != 2) std::abort();  // every refusal says the data is invalid
        return 0;
    }
    const std::string log = TLCrashReportTextFormatter::stringValueForCrashReport(*report, 0);
    if (log.find("Binary Images:\n") == std::string::npos) std::abort();
    return 0;
}
