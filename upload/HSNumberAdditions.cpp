/*
 * Parses signed and unsigned 64-bit decimals with the C library's strtoll and strtoull.
 */
#include "upload/HSNumberAdditions.h"

#include <cerrno>
#include <cstdlib>
#include <string>

bool HSNumberAdditions::parseString_intoSInt64(std::string_view text, std::int64_t* result) {
    // The copy gives strtoll a terminating NUL, which a string_view need not have.
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(s.c_str(), &end, 10);
    if (result) *result = value;
    // errno was cleared first, so only this call's ERANGE counts; end equal to the start means no
    // digit was read.
    return errno == 0 && end != s.c_str();
}

bool HSNumberAdditions::parseString_intoUInt64(std::string_view text, std::uint64_t* result) {
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(s.c_str(), &end, 10);
    if (result) *result = value;
    return errno == 0 && end != s.c_str();
}
