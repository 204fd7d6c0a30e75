#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Unicode.h"
#include "sms/HTMLEntityAdditions.h"

namespace {

TEST(HTMLEntityAdditions, TablesAreSortedByUnitWithTheirAgreedSizes) {
    for (auto table : {gHTMLMarkupEscapeTable(), gHTMLUnicodeEscapeTable()}) {
        for (std::size_t i = 1; i < table.size(); ++i)
            EXPECT_LT(table[i - 1].unit, table[i].unit) << table[i].escapeSequence;
    }
    EXPECT_EQ(gHTMLMarkupEscapeTable().size(), 33u);
    EXPECT_EQ(gHTMLUnicodeEscapeTable().size(), 253u);
    EXPECT_STREQ(gHTMLMarkupEscapeTable().front().escapeSequence, "&quot;");
    EXPECT_STREQ(gHTMLMarkupEscapeTable().back().escapeSequence, "&euro;");
}

TEST(HTMLEntityAdditions, Unescaping) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"no references", "no references"},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"Tom &AMP; Jerry", "Tom &AMP; Jerry"},  // names are case-sensitive
        {"&#65;&#x41;&#X41;", "AAA"},
        {"&#0; &#65535; &#x0; &#xFFFF;", "&#0; &#65535; &#x0; &#xFFFF;"},  // outside 1..65534
        {"&#65534;", "\xEF\xBF\xBE"},
        {"&amp no semicolon", "&amp no semicolon"},
        {"&nosuchname;", "&nosuchname;"},
        {"&#0000065;", "A"},       // 10 characters: still read
        {"&#00000065;", "&#00000065;"},  // 11 characters: too long, whatever its value
        {"&#;&#x;&#xG1;&#6a;", "&#;&#x;&#xG1;&#6a;"},
        {"&lt;b&gt;", "<b>"},
        {"&amp;lt;", "&lt;"},      // one pass: the result is not read again
        {"a & b; c", "a & b; c"},  // too short to be a reference
        {"&eacute;t&eacute;", "\xC3\xA9t\xC3\xA9"},
        {"&euro;5 &nbsp;x", "\xE2\x82\xAC" "5 \xC2\xA0x"},
        {"&& &amp;", "&& &"},
        {"x&#x1F600;", "x&#x1F600;"},  // above 65534
        {"&apos;&quot;", "'\""},
        // Half of a surrogate pair is no character: left as written, never
        // joined with its other half into a character the text did not hold.
        {"&#xD83D;&#xDE00;", "&#xD83D;&#xDE00;"},
        {"&#55357;&#56832;", "&#55357;&#56832;"},
        {"a&#xDFFF;b&#xD800;c", "a&#xDFFF;b&#xD800;c"},
        {"&#xD7FF;&#xE000;", "\xED\x9F\xBF\xEE\x80\x80"},  // the neighbours are characters
        // Each "&" bounds the reference of the one before it.
        {"&am&amp;", "&am&"},
        {"&#6&#65;", "&#6A"},
        {"&amp;amp;", "&amp;"},
        {"&&&lt;", "&&<"},
        {";&lt;;", ";<;"},
        {"&lt", "&lt"},
        {"&", "&"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(he_stringByUnescapingFromHTML(c.text), c.expected);
    }
}

// Texts made to be slow for a decoder that searches past the next "&" or
// moves the rest of the text at each reference come out right, and at once
// (a decoder in quadratic time takes far past the test's time limit here).
TEST(HTMLEntityAdditions, UnescapingLongTexts) {
    const std::size_t n = 1000000;
    const std::string ampersands(n, '&');
    EXPECT_EQ(he_stringByUnescapingFromHTML(ampersands + ";"), ampersands + ";");
    std::string references, decoded;
    for (std::size_t i = 0; i < n / 5; ++i) {
        references += "&amp;";
        decoded += "&";
    }
    EXPECT_EQ(he_stringByUnescapingFromHTML(references), decoded);
    const std::string semicolons = "&" + std::string(n, ';');
    EXPECT_EQ(he_stringByUnescapingFromHTML(semicolons), semicolons);
}

// Whatever the text, the result is valid UTF-8.
TEST(HTMLEntityAdditions, UnescapingGivesValidText) {
    for (const char* text : {"&#xD800;", "\xFF&amp;\xC3", "&#55296;&#56320;", "&#x10FFFF;", "&#1114111;"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(pf::isValidUtf8(he_stringByUnescapingFromHTML(text)));
    }
}

TEST(HTMLEntityAdditions, Escaping) {
    const struct {
        const char* text;
        const char* forHTML;
        const char* forAsciiHTML;
    } cases[] = {
        {"", "", ""},
        {"<\xC3\xA9>", "&lt;\xC3\xA9&gt;", "&lt;&eacute;&gt;"},
        {"a & 'b' \"c\"", "a &amp; &apos;b&apos; &quot;c&quot;", "a &amp; &apos;b&apos; &quot;c&quot;"},
        {"\xE2\x82\xAC \xE2\x80\x94", "&euro; &mdash;", "&euro; &mdash;"},
        {"\xE4\xB8\xAD", "\xE4\xB8\xAD", "&#20013;"},                   // no name: a number in the ASCII form only
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "&#55357;&#56832;"},  // each UTF-16 unit
        {"plain", "plain", "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(he_stringByEscapingForHTML(c.text), c.forHTML);
        EXPECT_EQ(he_stringByEscapingForAsciiHTML(c.text), c.forAsciiHTML);
    }
    EXPECT_EQ(he_stringByEscapingForHTML("bad \xFF byte"), std::nullopt);
    // What the ASCII form writes reads back.
    const std::string sample = "<Caf\xC3\xA9 & \xE4\xB8\xAD \xE2\x82\xAC>";
    EXPECT_EQ(he_stringByUnescapingFromHTML(*he_stringByEscapingForAsciiHTML(sample)), sample);
}

}  // namespace
