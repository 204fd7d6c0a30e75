/*
 * Checks the XML property-list reader and writer: a fixture written by another program is read
 * field by field, values of every kind are written to XML and read back as equal values,
 * hand-written XML reads as written, and broken input is refused. Refusals are checked through the
 * Error out-parameter, whose domain and code must match, and whose description must not be empty.
 * Table-driven tests wrap each row in SCOPED_TRACE so a failure names its row. kMaxDepth is the
 * boundary both ways: a value or document exactly that deep passes, one level more fails.
 */
#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

using pf::PropertyList;
using pf::Value;

// Builds Data from a brace list of bytes, so the binary cases stay short and byte-exact.
pf::Data bytes(std::initializer_list<std::uint8_t> b) { return pf::Data{std::vector<std::uint8_t>(b)}; }

// Nests `levels` arrays inside one another around a string.
Value nestedArrays(int levels) {
    Value v("core");
    // The string counts as one level, so the loop starts at 1. For example, nestedArrays(1) is the
    // bare string and nestedArrays(3) is Array{Array{"core"}}. That makes nestedArrays(kMaxDepth)
    // exactly as deep as the limit allows.
    for (int i = 1; i < levels; ++i) v = Value(pf::Array{v});
    return v;
}

TEST(PropertyList, ReadsAnIndependentWritersFile) {
    // The file comes from a separate writer, so this checks the reader against output this code
    // did not produce.
    auto v = PropertyList::readFile(tabulink::test::fixturePath("plist/reference.plist"));
    ASSERT_TRUE(v.has_value());
    const Value& d = *v;
    // The expected text holds & and <, which XML must escape in the file, so the reader has to
    // have turned the references back into characters.
    EXPECT_EQ(d["name"], Value("Ann & <Bob>"));
    EXPECT_EQ(d["count"], Value(-42));
    // A double cannot hold INT64_MAX exactly, so equality holds only if the integer keeps its full
    // 64-bit width.
    EXPECT_EQ(d["big"], Value(static_cast<long long>(INT64_MAX)));
    // 0.1 has no exact binary form, so the text in the file must parse to the same nearest double.
    EXPECT_EQ(d["ratio"], Value(0.1));
    EXPECT_EQ(d["on"], Value(true));
    EXPECT_EQ(d["off"], Value(false));
    EXPECT_EQ(d["when"], Value(pf::Date{1709296205}));  // 2024-03-01 12:30:05 UTC
    // The bytes include 0 and 0xfe, which text cannot carry as they are, so the data element has
    // to be decoded from base64.
    EXPECT_EQ(d["blob"], Value(bytes({0, 1, 0xfe, 'h', 'e', 'l', 'l', 'o'})));
    EXPECT_EQ(d["list"], Value(pf::Array{1, "two", pf::Array{}, pf::Dictionary{}}));
    // Chained operator[] walks two dictionary levels. The non-ASCII text checks that the file's
    // UTF-8 reaches the string unchanged.
    EXPECT_EQ(d["nested"]["inner"]["deep"], Value("\u00e9 \u65e5\u672c"));
}

TEST(PropertyList, EveryKindSurvivesARoundTrip) {
    // Each row is written and read back, and equality with the original is the whole check. The
    // string rows (NUL, CR, blanks only, text shaped like markup or references) check that the
    // writer escapes enough for the reader to return the exact text. 5e-324 is the smallest
    // subnormal double and -1.7976931348623157e308 the most negative finite one, so real numbers
    // must be written at full precision. The date rows include a fraction and a negative value.
    const struct {
        const char* name;
        Value value;
    } cases[] = {
        {"markup characters", Value("a < b && c > d")},
        {"blanks kept", Value("  two  spaces\tand tab\n")},
        {"carriage return kept", Value("line\r\nnext\r")},
        {"control character", Value(std::string("bell\x07") + "nul-free")},
        {"non-ASCII", Value("\u00fc\u65e5\U0001F600")},
        {"empty string", Value("")},
        {"text that looks like markup", Value("<string>x</string>")},
        {"zero", Value(0)},
        {"int64 max", Value(static_cast<long long>(INT64_MAX))},
        {"int64 min", Value(static_cast<long long>(INT64_MIN))},
        {"real fraction", Value(0.1)},
        {"real tiny", Value(5e-324)},
        {"real huge negative", Value(-1.7976931348623157e308)},
        {"real whole", Value(3.0)},
        {"real infinity", Value(std::numeric_limits<double>::infinity())},
        {"true", Value(true)},
        {"false", Value(false)},
        {"date whole", Value(pf::Date{1709296205})},
        {"date fraction", Value(pf::Date{1709296205.123456})},
        {"date before 1970", Value(pf::Date{-86400.5})},
        {"data empty", Value(pf::Data{})},
        {"data binary", Value(bytes({0, 0xff, 0x80, 0x7f, 1}))},
        {"empty array", Value(pf::Array{})},
        {"empty dict", Value(pf::Dictionary{})},
        {"nested", Value(pf::Dictionary{{"list", pf::Array{1, "x", pf::Dictionary{{"k", 2.5}}}},
                                        {"key with <markup> & space", true}})},
        {"deepest allowed", nestedArrays(PropertyList::kMaxDepth)},
        {"only blanks", Value("   ")},
        {"only a tab and line breaks", Value("\t\n\r\n")},
        {"one blank", Value(" ")},
        {"a key of blanks", Value(pf::Dictionary{{"  ", "x"}, {"k", "\n"}})},
        {"NUL inside", Value(std::string("a\0b", 3))},
        {"only NUL", Value(std::string(1, '\0'))},
        {"NUL and blanks", Value(std::string(" \0 ", 3))},
        {"NUL in a key", Value(pf::Dictionary{{std::string("k\0y", 3), 1}})},
        {"text that looks like references", Value("&#0; &amp; &#x41; &bogus;")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Error error;
        auto xml = PropertyList::xmlFromValue(c.value, &error);
        // On a failed write the error description is printed so the cause shows.
        ASSERT_TRUE(xml.has_value()) << error.localizedDescription;
        auto back = PropertyList::valueFromXml(*xml, &error);
        // On a failed read the written XML is printed too, to show what the reader choked on.
        ASSERT_TRUE(back.has_value()) << error.localizedDescription << "\n" << *xml;
        EXPECT_EQ(*back, c.value) << *xml;
    }
}

// What another program wrote reads as it was written: blanks that are the
// whole text, references to any character.
TEST(PropertyList, ReadsBlankTextsAndReferencesAsWritten) {
    // Hand-written XML, as another program could produce it.
    const struct {
        const char* name;
        const char* xml;
        Value expected;
    } cases[] = {
        {"a string of blanks", "<plist><string>  \t </string></plist>", Value("  \t ")},
        {"a key of blanks", "<plist><dict><key> </key><string> </string></dict></plist>",
         Value(pf::Dictionary{{" ", " "}})},
        {"an empty string", "<plist><string></string></plist>", Value("")},
        {"a NUL reference", "<plist><string>a&#0;b</string></plist>", Value(std::string("a\0b", 3))},
        {"references", "<plist><string>&lt;&#x41;&#66;&quot;&apos;&gt;&amp;</string></plist>", Value("<AB\"'>&")},
        {"a reference that is none", "<plist><string>&nope; &#xZZ; &#xD800; &</string></plist>",
         Value("&nope; &#xZZ; &#xD800; &")},
        {"CDATA stays as written", "<plist><string><![CDATA[&amp; ]]></string></plist>", Value("&amp; ")},
        {"blanks around elements are layout", "<plist>\n <array>\n  <integer> 1 </integer>\n </array>\n</plist>",
         Value(pf::Array{1})},
    };
    // Unknown entity names, bad hex, a surrogate code point and a lone & are kept as literal text,
    // not refused. CDATA is not unescaped. Blanks around elements, and around the digits inside
    // <integer>, are dropped, so " 1 " reads as 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Error error;
        auto v = PropertyList::valueFromXml(c.xml, &error);
        ASSERT_TRUE(v.has_value()) << error.localizedDescription;
        EXPECT_EQ(*v, c.expected);
    }
}

TEST(PropertyList, NotANumberSurvivesARoundTrip) {
    // NaN never equals itself, so the value is checked by kind and std::isnan instead of
    // EXPECT_EQ.
    auto xml = PropertyList::xmlFromValue(Value(std::nan("")));
    ASSERT_TRUE(xml);
    auto back = PropertyList::valueFromXml(*xml);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isReal());
    EXPECT_TRUE(std::isnan(back->doubleValue()));
}

TEST(PropertyList, NullsAreLeftOutOfDictsAndRefusedElsewhere) {
    // A null dictionary entry is dropped on write rather than failing the write, so reading back
    // gives only "kept".
    auto xml = PropertyList::xmlFromValue(Value(pf::Dictionary{{"gone", Value()}, {"kept", 1}}));
    ASSERT_TRUE(xml);
    auto back = PropertyList::valueFromXml(*xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, Value(pf::Dictionary{{"kept", 1}}));

    // A null at the root or in an array, and a value one level past kMaxDepth, make the write fail
    // with kPropertyListWriteInvalidError.
    const struct {
        const char* name;
        Value value;
    } refused[] = {
        {"null root", Value()},
        {"null in array", Value(pf::Array{1, Value(), 2})},
        {"too deep", nestedArrays(PropertyList::kMaxDepth + 1)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        pf::Error error;
        EXPECT_FALSE(PropertyList::xmlFromValue(c.value, &error));
        EXPECT_EQ(error.domain, pf::kCocoaErrorDomain);
        EXPECT_EQ(error.code, PropertyList::kPropertyListWriteInvalidError);
    }
}

// Wraps a body in the XML declaration and the plist element, so each broken case differs from
// valid input only in its body.
std::string plist(const std::string& body) { return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>"; }

// Builds n nested empty arrays. With no string inside, the innermost array is itself the last
// level, so deepXml(kMaxDepth) is exactly at the limit and is accepted on the last line of the
// test below.
std::string deepXml(int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "<array>";
    for (int i = 0; i < levels; ++i) s += "</array>";
    return plist(s);
}

// Every row must fail with kPropertyListReadCorruptError and a non-empty description. The
// 100000-level row must be refused the same way as the row just one level past the limit.
TEST(PropertyList, BrokenFilesAreReportedNotTrusted) {
    const struct {
        const char* name;
        std::string xml;
    } cases[] = {
        {"empty input", ""},
        {"not XML", "hello"},
        {"unclosed element", plist("<dict><key>a</key><string>x</dict>")},
        {"no value in plist", plist("")},
        {"two values in plist", plist("<true/><false/>")},
        {"unknown element", plist("<dict><key>a</key><object>x</object></dict>")},
        {"key without value", plist("<dict><key>a</key></dict>")},
        {"value without key", plist("<dict><string>x</string></dict>")},
        {"integer with letters", plist("<integer>12a</integer>")},
        {"integer empty", plist("<integer/>")},
        {"integer too large", plist("<integer>9223372036854775808</integer>")},
        {"real not a number", plist("<real>abc</real>")},
        {"date without Z", plist("<date>2024-03-01T12:30:05</date>")},
        {"date month 13", plist("<date>2024-13-01T12:30:05Z</date>")},
        {"data not base64", plist("<data>@@@@</data>")},
        {"data cut short", plist("<data>QUJD=</data>")},
        {"element inside a string", plist("<string>a<b/>c</string>")},
        {"nesting past the limit", deepXml(PropertyList::kMaxDepth + 1)},
        {"nesting far past the limit", deepXml(100000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Error error;
        EXPECT_FALSE(PropertyList::valueFromXml(c.xml, &error));
        EXPECT_EQ(error.domain, pf::kCocoaErrorDomain);
        EXPECT_EQ(error.code, PropertyList::kPropertyListReadCorruptError);
        EXPECT_FALSE(error.localizedDescription.empty());
    }
    // The boundary case: exactly kMaxDepth levels still reads.
    EXPECT_TRUE(PropertyList::valueFromXml(deepXml(PropertyList::kMaxDepth)));
}

TEST(PropertyList, ReadingAMissingFileGivesAPosixError) {
    tabulink::test::TempDir dir;
    pf::Error error;
    // A missing file is reported in the POSIX domain with ENOENT, not as corrupt, so callers can
    // tell a missing file from a broken one.
    EXPECT_FALSE(PropertyList::readFile(dir.path() / "none.plist", &error));
    EXPECT_EQ(error.domain, pf::kPOSIXErrorDomain);
    EXPECT_EQ(error.code, ENOENT);
}

}  // namespace
