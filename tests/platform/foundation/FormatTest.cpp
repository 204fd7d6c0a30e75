/*
 * Checks pf::format, a printf-like formatter that also takes %@ and positional n$ placeholders,
 * and pf::formatPlaceholders, which lists the placeholders in a format string in order. Each table
 * builds every result when the array is initialized, before the loop compares them. The hostile
 * cases fix what format does when the string and the arguments disagree: %n prints as text, a
 * missing argument prints as nothing, and any width or precision is held to a 1024-character
 * field.
 */
#include "platform/foundation/Format.h"

#include <climits>

#include <gtest/gtest.h>

namespace {

using pf::format;

// Integers are read at the length given: %hu of 65537 wraps to 1, and -1 shows as 2^32-1 under %u
// and 2^64-1 under %lu. %c of 0x263A writes the whole character, not one byte. %@ precision and
// width count characters: "%.3@" keeps three of four two-byte é, and "%5@" puts four spaces before
// one wide character. 2.25 is exact in binary, so "%.1f" gives 2.2.
TEST(Format, PlaceholdersTheTextsUse) {
    const struct {
        std::string got;
        const char* expected;
    } cases[] = {
        {format("%@ of %@", "3", std::string("10")), "3 of 10"},
        {format("%d files", 12), "12 files"},
        {format("%i/%ld/%lu", -1, 123456789012LL, 42UL), "-1/123456789012/42"},
        {format("%u", 7u), "7"},
        {format("%.2lf MB", 1.005 * 1024 / 1024), "1.00 MB"},  // printf rounding of the binary value
        {format("%.2lf GB", 2.5), "2.50 GB"},
        {format("%lf,%lf", 59.9139, 10.7522), "59.913900,10.752200"},
        {format("%.0lf x %.0lf px", 640.0, 480.0), "640 x 480 px"},
        {format("%f", 0.5), "0.500000"},
        {format("%.15lf", 0.1), "0.100000000000000"},
        {format("%s.local", "host"), "host.local"},
        {format("100%% done"), "100% done"},
        {format("%02d:%02d", 5, 7), "05:07"},
        {format("%04d", 7), "0007"},
        {format("%02X%02x", 171, 205), "ABcd"},
        {format("%6s: 0x%016llx", "rip", 0x1234ULL), "   rip: 0x0000000000001234"},
        {format("%-5s|", "ab"), "ab   |"},
        {format("%llu", 18446744073709551615ULL), "18446744073709551615"},
        {format("%qu-%qu", 0, 99), "0-99"},
        {format("%hu", 65537), "1"},
        {format("%u", -1), "4294967295"},
        {format("%lu", -1), "18446744073709551615"},
        {format("%p", reinterpret_cast<const void*>(0x10)), "0x10"},
        {format("%c%c", 72, 0x263A), "H\u263a"},
        {format("%@", 12.6), "12.6"},  // a number given to %@ prints as itself
        {format("%@", 42), "42"},
        {format("%@ %@", pf::Value("v"), pf::Value(3)), "v 3"},
        {format("no placeholders"), "no placeholders"},
        {format(""), ""},
        {format("%.3@", "\u00e9\u00e9\u00e9\u00e9"), "\u00e9\u00e9\u00e9"},
        {format("[%5@]", "\u65e5"), "[    \u65e5]"},
        {format("%*d|%-*d|", 4, 7, 3, 8), "   7|8  |"},
        {format("%.*f", 1, 2.25), "2.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.got, c.expected);
    }
}

// A position counts arguments from 1, may be used twice, and can carry a precision: %2$.1f takes
// 1.25 and prints 1.2.
TEST(Format, PositionalPlaceholdersPickTheirArgument) {
    const struct {
        std::string got;
        const char* expected;
    } cases[] = {
        {format("%2$@ %1$@", "world", "hello"), "hello world"},
        {format("%1$@ and %1$@", "x"), "x and x"},
        {format("%3$d-%1$d-%2$d", 1, 2, 3), "3-1-2"},
        {format("%4$@%3$@%2$@%1$@", "a", "b", "c", "d"), "dcba"},
        {format("%2$.1f", 9, 1.25), "1.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.got, c.expected);
    }
}

// %n and %hhn print as written and take no argument. Extra %s with no arguments print nothing. A
// width or precision of any size, even one that overflows int, makes a field of 1024 characters.
// Position 0 stays literal, and a position past the arguments prints nothing. A conversion given
// the wrong type reads what it can: 3 from "3abc", 2 from 2.9, 2.5 from "2.5x".
TEST(Format, HostileFormatStringsReadNothingBeyondTheirArguments) {
    const struct {
        const char* name;
        std::string got;
        std::string expected;
    } cases[] = {
        {"%n writes nothing", format("a%nb", 5), "a%nb"},
        {"%hhn", format("%hhn", 5), "%hhn"},
        {"three %s, one argument", format("%s%s%s", "x"), "x"},
        {"no arguments at all", format("%d %@ %f %s %p %c"), "     "},
        {"huge width is capped", format("%99999999d", 1), std::string(1023, ' ') + "1"},
        {"huge precision is capped", format("%.99999999d", 1), std::string(1023, '0') + "1"},
        {"huge star width", format("%*d", 2000000000, 1), std::string(1023, ' ') + "1"},
        {"digits that overflow int", format("%99999999999999999999d", 1), std::string(1023, ' ') + "1"},
        {"lone percent", format("100%"), "100%"},
        {"percent then length only", format("%l"), "%l"},
        {"unknown conversion", format("%k%d", 3), "%k3"},
        {"position zero", format("%0$@", "x"), "%0$@"},
        {"position past the arguments", format("%9$@|%1$@", "x"), "|x"},
        {"enormous position", format("%99999999999$@", "x"), ""},
        {"%@ given an integer", format("%@", 7), "7"},
        {"%d given text", format("%d", "3abc"), "3"},
        {"%d given a real", format("%d", 2.9), "2"},
        {"%f given text", format("%.1f", "2.5x"), "2.5"},
        {"%s given nothing after %@", format("%@%s", "a"), "a"},
        {"star width with no argument", format("%*d"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
}

// Offsets count from the start of the string: "Sent " puts %d at 5, %@ at 11, %.2lf at 15, %2$@ at
// 24, %n at 29 and the last % at 32. Argument indices count from 0 in order, so %2$@ maps to 1. %n
// and the lone % are Invalid with -1, and %% makes no entry.
TEST(Format, ListsPlaceholdersInOrder) {
    using K = pf::FormatPlaceholder::Kind;
    const auto list = pf::formatPlaceholders("Sent %d of %@ (%.2lf%%) %2$@ %n %");
    const struct {
        const char* text;
        std::size_t offset;
        K kind;
        int argument;
    } expected[] = {
        {"%d", 5, K::Integer, 0},
        {"%@", 11, K::Text, 1},
        {"%.2lf", 15, K::Real, 2},
        {"%2$@", 24, K::Text, 1},
        {"%n", 29, K::Invalid, -1},
        {"%", 32, K::Invalid, -1},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].text, expected[i].text);
        EXPECT_EQ(list[i].offset, expected[i].offset);
        EXPECT_EQ(list[i].kind, expected[i].kind);
        EXPECT_EQ(list[i].argumentIndex, expected[i].argument);
    }
    EXPECT_TRUE(pf::formatPlaceholders("100%% sure").empty());
}

}  // namespace
