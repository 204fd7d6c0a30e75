// Reads arbitrary text as JSON. What reads writes itself out (compact and
// indented) as text that reads to the same value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"
#include "tests/fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    pf::Error error;
    auto value = pf::Json::valueFromText(input, &error);
    if (!value) {
        FUZZ_CHECK(error.code == pf::Json::kJsonReadError && !error.localizedDescription.empty());
        return 0;
    }
    for (bool pretty : {false, true}) {
        auto text = pf::Json::textFromValue(*value, pretty, &error);
        FUZZ_CHECK(text.has_value());
        auto back = pf::Json::valueFromText(*text, &error);
        FUZZ_CHECK(back.has_value());
        FUZZ_CHECK(*back == *value);
    }
    return 0;
}
