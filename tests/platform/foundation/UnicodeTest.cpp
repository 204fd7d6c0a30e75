/*
 * Tests the text helpers and the number formatter. They check that Windows-1252 bytes convert to
 * UTF-8, that the UTF-8 check rejects malformed input, and that invalid input falls back to
 * Windows-1252. They also cover UTF-8 and UTF-16 in both directions, and the shortest text that
 * reads back to a given double. Table-driven cases use SCOPED_TRACE, so a failure names its input.
 */
#include "platform/foundation/Unicode.h"
#include "platform/foundation/NumberText.h"

#include <gtest/gtest.h>

namespace {

TEST(Unicode, Windows1252HighBytesMapToTheirCharacters) {
    // Each case pairs raw single-byte input with the UTF-8 it must become. ASCII passes through
    // unchanged, and a byte with no assigned character keeps its value as a two-byte UTF-8
    // sequence.
    const struct { std::string bytes; std::string utf8; } cases[] = {
        {"caf\xE9", "caf\xC3\xA9"},
        {"\x80", "\xE2\x82\xAC"},           // euro sign
        {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"\x81", "\xC2\x81"},               // unassigned byte keeps its value
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(pf::windows1252ToUtf8(c.bytes), c.utf8);
    }
}

TEST(Unicode, ValidUtf8IsKeptAndInvalidIsReadAsWindows1252) {
    EXPECT_TRUE(pf::isValidUtf8("caf\xC3\xA9"));
    // The rejected inputs are a lone high byte, an overlong form, an encoded surrogate and a code
    // point past the maximum, so the check covers more than byte patterns.
    EXPECT_FALSE(pf::isValidUtf8("caf\xE9"));
    EXPECT_FALSE(pf::isValidUtf8("\xC0\xAF"));          // overlong "/"
    EXPECT_FALSE(pf::isValidUtf8("\xED\xA0\x80"));      // encoded surrogate
    EXPECT_FALSE(pf::isValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    // utf8OrWindows1252 returns valid UTF-8 as it is and reads only invalid input as Windows-1252.
    EXPECT_EQ(pf::utf8OrWindows1252("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(pf::utf8OrWindows1252("caf\xE9"), "caf\xC3\xA9");
}

TEST(Unicode, Utf16RoundTripsAndCountsUnits) {
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // a, e-acute, CJK, emoji
    std::u16string units = pf::utf8ToUtf16(text);
    // Four characters give five units because the emoji needs a surrogate pair, and utf16Length
    // must report the same count.
    EXPECT_EQ(units.size(), 5u);
    EXPECT_EQ(pf::utf16Length(text), 5u);
    EXPECT_EQ(pf::utf16ToUtf8(units), text);
    // A lone surrogate has no UTF-8 form, so it becomes a replacement sequence rather than being
    // dropped.
    EXPECT_EQ(pf::utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Unicode, AssignUtf16ReplacesWhatTheStringHeld) {
    const struct { std::string text; std::u16string units; } cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"a\xF0\x9F\x98\x80", u"a\U0001F600"},  // a surrogate pair
        {"ab\xFF", u"ab\uFFFD"},                // ill-formed after ASCII
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The output starts with longer, unrelated text, so each case proves assignUtf16 replaces
        // the whole string instead of appending or leaving a tail.
        std::u16string out = u"a longer text held before";
        pf::assignUtf16(out, c.text);
        EXPECT_EQ(out, c.units);
    }
}

TEST(NumberText, ShortestTextReadsBackToTheSameNumber) {
    // Negative zero prints as "0", whole numbers have no fraction, and 1e21 switches to exponent
    // form. 0.30000000000000004 keeps every digit needed to tell it from 0.3.
    const struct { double value; const char* text; } cases[] = {
        {12.6, "12.6"}, {13, "13"}, {-0.0, "0"}, {0.1, "0.1"},
        {61412345678.0, "61412345678"}, {-5, "-5"}, {1e21, "1e+21"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pf::shortestNumberText(c.value), c.text);
    }
}

}  // namespace
