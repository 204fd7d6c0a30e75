/*
 * Tests the text helpers the program uses for parsing numbers and booleans, comparing and
 * searching without case, mapping case, trimming, splitting and replacing, and clipping by UTF-16
 * units. Each test is a table of inputs with expected results, run under SCOPED_TRACE so that a
 * failure names its input. Search positions are byte offsets, while the Utf16 helpers measure in
 * UTF-16 units and convert between those units and byte offsets.
 */
#include "platform/foundation/Strings.h"

#include <climits>
#include <cmath>

#include <gtest/gtest.h>

namespace {

// integerValue skips leading blanks, takes one optional sign and then digits up to the first
// non-digit. Two signs, a blank after the sign, or no digits give 0, and "0x1F" stops at the x.
// Values out of range clamp instead of wrapping: "9223372036854775808", one past LLONG_MAX, gives
// LLONG_MAX.
TEST(Strings, IntegerPrefixParsing) {
    const struct {
        const char* text;
        long long expected;
    } cases[] = {
        {"3abc", 3},
        {"  42", 42},
        {"\n\t 7", 7},
        {"\u00a0\u30009", 9},  // no-break space and ideographic space are blanks too
        {"-7", -7},
        {"+5", 5},
        {"4 2", 4},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"--5", 0},
        {"0x1F", 0},
        {"12.9", 12},
        {"9223372036854775807", LLONG_MAX},
        {"9223372036854775808", LLONG_MAX},
        {"99999999999999999999999", LLONG_MAX},
        {"-9223372036854775808", LLONG_MIN},
        {"-99999999999999999999999", LLONG_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pf::integerValue(c.text), c.expected);
    }
}

// intValue clamps to the int range: "2147483648", one past INT_MAX, gives INT_MAX, and
// "-2147483649" gives INT_MIN.
TEST(Strings, IntValueClampsToInt) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"-2147483649", INT_MIN}, {"99999999999", INT_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pf::intValue(c.text), c.expected);
    }
}

// An exponent marker with no digits after it is ignored, so "2e+" gives 2. The words inf and nan
// are not numbers here and give 0. Overflow gives plus or minus HUGE_VAL, and "1e-400" gives
// exactly 0.
TEST(Strings, RealPrefixParsing) {
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"1.5e3x", 1500},
        {"  -2.25", -2.25},
        {"+.5", 0.5},
        {"7.", 7},
        {"2e", 2},
        {"2e+", 2},
        {"3E-2kg", 0.03},
        {"12.6", 12.6},
        {"1,5", 1},  // always the POSIX decimal point
        {".", 0},
        {"abc", 0},
        {"", 0},
        {"inf", 0},
        {"nan", 0},
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1e-400", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pf::doubleValue(c.text), c.expected);
    }
}

// After blanks and leading zeros, a Y, a T or a nonzero digit means true, a single sign being
// allowed before the digits. All zeros, "-0", "--1", "on" and blank text are false.
TEST(Strings, BooleanFromFirstSignificantCharacter) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"YES", true}, {"yes", true}, {"true", true}, {"T", true}, {"1", true}, {"9", true},
        {"  y", true}, {"007", true}, {"-1", true}, {"+0002", true}, {"NO", false}, {"no", false},
        {"false", false}, {"0", false}, {"000", false}, {"", false}, {"  ", false}, {"x", false},
        {"on", false}, {"-0", false}, {"--1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pf::boolValue(c.text), c.expected);
    }
}

// For every pair, foldedKey must agree with equalsIgnoringCase, so a folded key can serve as a map
// key for texts that compare equal. Folding maps one letter to one letter, so ß never matches SS.
TEST(Strings, AFoldedKeyIsSharedExactlyByTextsEqualIgnoringCase) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Report (2).CSV", "report (2).csv", true},
        {"report.csv", "report.csv ", false},
        {"\u00c5SE.xls", "\u00e5se.XLS", true},           // beyond ASCII
        {"\u212a.csv", "k.csv", true},                      // KELVIN SIGN folds to k
        {"Stra\u00dfe", "STRASSE", false},                  // simple folding: one letter stays one
        {"\u0394\u03a3", "\u03b4\u03c3", true},
        {"a\x80", "A\x81", true},                          // bytes that are no UTF-8 read alike
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(pf::equalsIgnoringCase(c.a, c.b), c.equal);
        EXPECT_EQ(pf::foldedKey(c.a) == pf::foldedKey(c.b), c.equal);
    }
}

// Comparison orders case-blind, and a prefix sorts before a longer text, so "ab" comes before
// "ABC". An empty prefix always matches, and a prefix longer than the text never does.
TEST(Strings, CaseInsensitiveCompareAndSearch) {
    EXPECT_EQ(pf::compareIgnoringCase("Apple", "apple"), 0);
    EXPECT_LT(pf::compareIgnoringCase("apple", "Banana"), 0);
    EXPECT_GT(pf::compareIgnoringCase("b", "A"), 0);
    EXPECT_LT(pf::compareIgnoringCase("ab", "ABC"), 0);
    EXPECT_TRUE(pf::equalsIgnoringCase("\u00c5SE", "\u00e5se"));      // beyond ASCII
    EXPECT_TRUE(pf::equalsIgnoringCase("\u0394\u03a3", "\u03b4\u03c3"));  // Greek
    EXPECT_FALSE(pf::equalsIgnoringCase("a", "a "));
    EXPECT_TRUE(pf::hasPrefixIgnoringCase("Hello World", "hELLO"));
    EXPECT_FALSE(pf::hasPrefixIgnoringCase("He", "hello"));
    EXPECT_TRUE(pf::hasPrefixIgnoringCase("x", ""));

    // A start past the end gives npos. An empty needle is found at the start position. Results are
    // byte offsets: é takes two bytes, so the É after "ét" is found at 3.
    const struct {
        const char* text;
        const char* needle;
        std::size_t from;
        std::size_t expected;
    } finds[] = {
        {"Hello World", "WORLD", 0, 6},
        {"Hello World", "o", 5, 7},
        {"Hello World", "xyz", 0, std::string::npos},
        {"\u00e9t\u00c9", "\u00e9", 1, 3},  // byte offsets, after a two-byte character
        {"abc", "", 2, 2},
        {"abc", "a", 9, std::string::npos},
        {"ab", "abc", 0, std::string::npos},
    };
    for (const auto& f : finds) {
        SCOPED_TRACE(std::string(f.text) + " / " + f.needle);
        EXPECT_EQ(pf::findIgnoringCase(f.text, f.needle, f.from), f.expected);
    }
}

// Case mapping is full, so one letter may become several: İ lowercases to i plus a combining dot,
// and ß uppercases to SS.
TEST(Strings, CaseMappingCoversUnicode) {
    EXPECT_EQ(pf::lowercase("ABC \u00c4\u00d6 \u0130x"), "abc \u00e4\u00f6 i\u0307x");
    EXPECT_EQ(pf::uppercase("stra\u00dfe"), "STRASSE");  // full mapping grows the text
    EXPECT_EQ(pf::uppercase(""), "");
}

// Whitespace leaves newlines alone, so "\n a \n" is unchanged. WhitespaceAndNewline also strips
// the no-break space, the line separator and the ideographic space. DecimalDigits trims digits
// from both ends, and text made only of the set trims to empty.
TEST(Strings, TrimByNamedSets) {
    const struct {
        const char* text;
        pf::CharacterSet set;
        const char* expected;
    } cases[] = {
        {"  a b \t", pf::CharacterSet::Whitespace, "a b"},
        {"\n a \n", pf::CharacterSet::Whitespace, "\n a \n"},
        {"\n a \r\n", pf::CharacterSet::WhitespaceAndNewline, "a"},
        {"\u00a0\u2028x\u3000", pf::CharacterSet::WhitespaceAndNewline, "x"},
        {"\n\n a \n", pf::CharacterSet::Newline, " a "},
        {"12ab34", pf::CharacterSet::DecimalDigits, "ab"},
        {"   ", pf::CharacterSet::Whitespace, ""},
        {"", pf::CharacterSet::WhitespaceAndNewline, ""},
        {" \u00e9 ", pf::CharacterSet::Whitespace, "\u00e9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pf::trim(c.text, c.set), c.expected);
    }
}

// split keeps empty fields, including a trailing one, turns empty text into one empty field, and
// returns the whole text for an empty separator. splitBySet splits at each single character, so
// "\r\n" yields an empty field between. An empty pattern makes replaceAll leave the text
// unchanged.
TEST(Strings, SplitJoinReplace) {
    using V = std::vector<std::string>;
    EXPECT_EQ(pf::split("a,,b,", ","), (V{"a", "", "b", ""}));
    EXPECT_EQ(pf::split("", ","), (V{""}));
    EXPECT_EQ(pf::split("a--b", "--"), (V{"a", "b"}));
    EXPECT_EQ(pf::split("abc", ""), (V{"abc"}));
    EXPECT_EQ(pf::splitBySet("a b\tc", pf::CharacterSet::Whitespace), (V{"a", "b", "c"}));
    EXPECT_EQ(pf::splitBySet("a\r\nb", pf::CharacterSet::Newline), (V{"a", "", "b"}));
    EXPECT_EQ(pf::join({"a", "", "b"}, ", "), "a, , b");
    EXPECT_EQ(pf::join({}, ","), "");
    EXPECT_EQ(pf::replaceAll("aaa", "a", "aa"), "aaaaaa");  // no re-scan of what was put in
    EXPECT_EQ(pf::replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(pf::replaceAll("x[name]y[name]", "[name]", "Ann"), "xAnnyAnn");
    EXPECT_EQ(pf::replaceAllIgnoringCase("Dear [NAME], [name]!", "[Name]", "\u00c5se"), "Dear \u00c5se, \u00c5se!");
    EXPECT_EQ(pf::replaceAllIgnoringCase("\u00c9t\u00e9", "\u00e9", "e"), "ete");
}

// Only a forward slash separates components, so a trailing slash leaves an empty last component.
TEST(Strings, LastPathComponentIsWhatFollowsTheLastSlash) {
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/home/ann/Documents/list.xls", "list.xls"},
        {"list.xls", "list.xls"},
        {"relative/dir/list (2).csv", "list (2).csv"},
        {"/home/ann/Documents/", ""},
        {"/", ""},
        {"", ""},
        {"a\\b.xls", "a\\b.xls"},  // a backslash is part of a name here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pf::lastPathComponent(c.path), c.expected);
    }
}

// sentence trims blanks and newlines, then adds a full stop unless the text already ends in a full
// stop, "!" or "?". A colon still gets one. Blank text stays empty rather than becoming ".".
TEST(Strings, ATextAsASentence) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"The request timed out", "The request timed out."},
        {"The request timed out.", "The request timed out."},
        {"Stop!", "Stop!"},
        {"Really?", "Really?"},
        {"  trailing blanks  \n", "trailing blanks."},
        {"Ends in a colon:", "Ends in a colon:."},
        {"", ""},
        {"   ", ""},
        {"caf\u00e9", "caf\u00e9."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pf::sentence(c.text), c.expected);
    }
}

// Units and bytes for this text: a is 1 and 1, é is 1 and 2, the emoji is 2 and 4, b is 1 and 1.
// So unit 2 sits at byte 3, and unit 4 at byte 7. A range that starts inside the pair begins at
// the pair's start. A start at or past unit 5 gives empty text, and a SIZE_MAX length runs to the
// end.
TEST(Strings, Utf16PositionsAndRanges) {
    // "a" (1 unit), "é" (1 unit, 2 bytes), "😀" (2 units, 4 bytes), "b".
    const std::string text = "a\u00e9\U0001F600b";
    const struct {
        std::size_t location, length;
        const char* expected;
    } ranges[] = {
        {0, 1, "a"},
        {1, 1, "\u00e9"},
        {2, 2, "\U0001F600"},
        {4, 1, "b"},
        {0, 5, "a\u00e9\U0001F600b"},
        {3, 10, "\U0001F600b"},  // starts inside the pair: the pair is kept whole
        {4, SIZE_MAX, "b"},
        {5, 1, ""},
        {99, 1, ""},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::to_string(r.location) + "," + std::to_string(r.length));
        EXPECT_EQ(pf::substringUtf16(text, r.location, r.length), r.expected);
    }
    const struct {
        std::size_t units, bytes;
    } offsets[] = {{0, 0}, {1, 1}, {2, 3}, {4, 7}, {5, 8}};
    for (const auto& o : offsets) {
        SCOPED_TRACE(o.units);
        EXPECT_EQ(pf::byteOffsetOfUtf16(text, o.units), o.bytes);
        EXPECT_EQ(pf::utf16OffsetOfByte(text, o.bytes), o.units);
    }
    // A position inside a character maps back to that character's start, in either direction, and
    // a unit count past the end maps to the byte length.
    EXPECT_EQ(pf::byteOffsetOfUtf16(text, 3), 3u);   // inside the pair: its start
    EXPECT_EQ(pf::utf16OffsetOfByte(text, 5), 2u);   // inside the emoji's bytes: its start
    EXPECT_EQ(pf::byteOffsetOfUtf16(text, 50), 8u);  // past the end: the end
}

// Whole text that fits is returned as is. Otherwise the mark's units are set aside and whole
// characters fill the rest. With 4 units and "~", 3 units are left: a and é use 2, and the 2-unit
// emoji would make 4, so it is dropped. A 3-unit mark with a limit of 2 is itself cut.
TEST(Strings, AClippedTextFitsItsUnitsAndNeverSplitsACharacter) {
    // "a" (1 unit), "é" (1 unit, 2 bytes), "😀" (2 units, 4 bytes), "b": 5 units.
    const std::string text = "a\u00e9\U0001F600b";
    const struct {
        std::size_t maxUnits;
        const char* mark;
        const char* expected;
    } cases[] = {
        {5, "~", "a\u00e9\U0001F600b"},  // exactly at the limit: whole
        {99, "~", "a\u00e9\U0001F600b"},
        {4, "~", "a\u00e9~"},           // the pair does not fit beside the mark: left out whole
        {3, "~", "a\u00e9~"},
        {2, "~", "a~"},
        {4, "[\u2026]", "a[\u2026]"},  // a mark of three units
        {5, "[\u2026]", "a\u00e9\U0001F600b"},
        {3, "[\u2026]", "[\u2026]"},   // nothing of the text beside the mark
        {2, "[\u2026]", "[\u2026"},    // the mark itself cut
        {0, "~", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxUnits) + " " + c.mark);
        EXPECT_EQ(pf::clipUtf16(text, c.maxUnits, c.mark), c.expected);
    }
    // Bytes that are no UTF-8 count as one unit each, as the writers take them.
    EXPECT_EQ(pf::clipUtf16("\xff\xfe\xfd\xfc", 3, "~"), "\xff\xfe~");
    EXPECT_EQ(pf::clipUtf16("", 0, "~"), "");
}

}  // namespace
