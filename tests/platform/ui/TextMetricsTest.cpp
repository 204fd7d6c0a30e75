#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "platform/ui/TextMetrics.h"

using pf::ui::Font;
using pf::ui::LineBreakMode;
using pf::ui::Size;
using pf::ui::TextMetrics;

// At 10 points an ordinary character is 5 wide (5.5 in bold), a wide one 10,
// and a line 12 high.
TEST(TextMetrics, MeasuresOneLineByCharacterClass) {
    const struct {
        const char* text;
        Font font;
        Size expected;
    } cases[] = {
        {"Hello", Font::system(10), {25, 12}},
        {"Hello", Font::system(20), {50, 24}},      // proportional to the size
        {"Hi", Font::boldSystem(10), {11, 12}},
        {"\xE6\x97\xA5\xE6\x9C\xAC", Font::system(10), {20, 12}},  // two CJK characters
        {"e\xCC\x81", Font::system(10), {5, 12}},  // e + combining accent: one advance
        {"ab   ", Font::system(10), {10, 12}},     // trailing blanks take no width
        {"a\nbb", Font::system(10), {10, 24}},     // line breaks still start lines
        {"a\r\nb", Font::system(10), {5, 24}},     // CR LF is one break
        {"", Font::system(10), {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextMetrics::sizeOfText(c.text, c.font), c.expected);
    }
}

TEST(TextMetrics, WrapsAtWordsWithinTheWidth) {
    const struct {
        const char* text;
        double width;
        LineBreakMode mode;
        std::vector<std::string> lines;
    } cases[] = {
        {"The quick brown fox", 50, LineBreakMode::WordWrap, {"The quick", "brown fox"}},
        {"abcde fghij", 25, LineBreakMode::WordWrap, {"abcde", "fghij"}},  // a word exactly at the edge fits
        {"abcde fghij", 24.9, LineBreakMode::WordWrap, {"abcd", "e", "fghi", "j"}},
        {"abcdefghijkl", 25, LineBreakMode::WordWrap, {"abcde", "fghij", "kl"}},  // too long: by characters
        {"ab  cd", 100, LineBreakMode::WordWrap, {"ab  cd"}},                     // inner blanks kept
        {"one\n\ntwo", 100, LineBreakMode::WordWrap, {"one", "", "two"}},
        {"ab cd", 15, LineBreakMode::CharacterWrap, {"ab", "cd"}},
        {"The quick brown fox", 0, LineBreakMode::WordWrap, {"The quick brown fox"}},  // no limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.width));
        EXPECT_EQ(TextMetrics::wrap(c.text, Font::system(10), c.width, c.mode), c.lines);
    }
}

TEST(TextMetrics, BoundingSizeKeepsTheWholeLinesThatFit) {
    const struct {
        const char* name;
        Size box;
        Size expected;
    } cases[] = {
        {"unbounded height", {50, 0}, {45, 24}},
        {"room for two", {50, 24}, {45, 24}},
        {"room for one", {50, 23.9}, {45, 12}},
        {"less than a line still shows one", {50, 5}, {45, 12}},
        {"width is the widest line", {9999, 9999}, {95, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextMetrics::boundingSize("The quick brown fox", Font::system(10), c.box), c.expected);
    }
}

TEST(Label, SizeThatFitsFollowsTheNumberOfLines) {
    pf::ui::Label label;
    label.setFont(Font::system(10));
    label.setText("The quick brown fox");
    const struct {
        int lines;
        Size expected;
    } cases[] = {
        {1, {95, 12}},  // one line ignores the width
        {0, {45, 24}},
        {2, {45, 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        label.setNumberOfLines(c.lines);
        EXPECT_EQ(label.sizeThatFits({50, 0}), c.expected);
    }
    label.setText("one two three four");  // one, two, three, four at width 25
    label.setNumberOfLines(2);
    EXPECT_EQ(label.sizeThatFits({25, 0}), (Size{15, 24}));  // "three" is cut off
}
