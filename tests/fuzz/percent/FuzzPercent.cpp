// Percent-decodes and -encodes arbitrary text. Decoding gives valid UTF-8 or
// nothing; what is decoded encodes to text that decodes to it again; what is
// encoded holds only characters a URL carries and decodes to the original.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Unicode.h"
#include "platform/net/PercentEncoding.h"
#include "platform/net/URL.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Every byte is one a URL holds as it is, or a "%" and two hex digits.
bool onlyURLCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (c <= 0x20 || c >= 0x7F) return false;
        if (std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The reserved characters a form escapes besides the usual ones.
    const std::string_view extra = ":/?#[]@!$ &'()*+,;=";

    if (auto decoded = pf::net::percentDecode(input)) {
        FUZZ_CHECK(pf::isValidUtf8(*decoded));
        FUZZ_CHECK(decoded->size() <= input.size());
        auto again = pf::net::percentEncode(*decoded);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(pf::net::percentDecode(*again) == decoded);
    }
    auto encoded = pf::net::percentEncode(input, extra);
    FUZZ_CHECK(encoded.has_value() == pf::isValidUtf8(input));
    if (encoded) {
        FUZZ_CHECK(onlyURLCharacters(*encoded));
        for (char c : extra) FUZZ_CHECK(encoded->find(c) == std::string::npos);
        FUZZ_CHECK(pf::net::percentDecode(*encoded) == std::optional<std::string>(std::string(input)));
        // Text escaped so is a valid URL path.
        FUZZ_CHECK(pf::net::URL::parse("http://h/" + *encoded).has_value());
    }
    // In ISO Latin 1 every byte is a character.
    auto latin = pf::net::percentDecode(input, pf::net::kISOLatin1StringEncoding);
    if (latin) FUZZ_CHECK(pf::isValidUtf8(*latin));
    return 0;
}
