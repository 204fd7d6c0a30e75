#pragma once

#include <cstdint>
#include <string_view>

// Decimal numbers read as the system library's strtoll/strtoull read them:
// leading blanks and a sign are taken, text after the number is ignored, and
// the result is stored in every case. True unless no digit was found or the
// number is out of range.
class HSNumberAdditions {
public:
    HSNumberAdditions() = delete;

    static bool parseString_intoSInt64(std::string_view text, std::int64_t* result);
    static bool parseString_intoUInt64(std::string_view text, std::uint64_t* result);
};
