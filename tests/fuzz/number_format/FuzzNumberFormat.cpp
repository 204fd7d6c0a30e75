// Feeds the number-format renderer arbitrary codes and values: the input's
// first line is the value, the rest the format code.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/sheets/NumberFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t newline = input.find('\n');
    const std::string value = newline == std::string::npos ? input : input.substr(0, newline);
    const std::string code = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    for (DateSystem system : {DateSystem::Date1900, DateSystem::Date1904}) {
        std::string out;
        int32_t category = 0;
        if (RenderNumberFormat(code, value, out, category, system) && (category < 0 || category > 5)) __builtin_trap();
    }
    (void)GeneralNumberText(value);
    return 0;
}
