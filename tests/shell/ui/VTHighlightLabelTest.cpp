/*
 * Tests how VTHighlightLabel turns <b>…</b> pairs, in any letter case, into runs in the highlight
 * colour. setText drops the tags of each matched pair, colours the text between, and leaves any
 * tag without a partner as plain text. Run positions count UTF-16 units.
 */
#include <gtest/gtest.h>

#include "platform/ui/AttributedText.h"
#include "shell/ui/VTHighlightLabel.h"

using pf::ui::ColorRun;

namespace {

// An expected run, in the same UTF-16 units as the label's runs.
struct Hit {
    std::size_t location, length;  // UTF-16 units
};

}  // namespace

TEST(HighlightLabel, ShowsTaggedStretchesInTheHighlightColourWithoutTheTags) {
    const struct {
        const char* name;
        const char* text;
        const char* shown;
        // For "John <b>Smith</b> Jr" the tags go and "Smith" starts after five units and is five
        // long, giving {5, 5}. An opening tag pairs with the first closing tag after it. In the
        // nested case the run is "one <b>two", ten units long, and the last </b> stays as text.
        std::vector<Hit> runs;
    } cases[] = {
        {"one tagged word", "John <b>Smith</b> Jr", "John Smith Jr", {{5, 5}}},
        {"capital tags", "<B>Ann</B> and <b>Bob</B>", "Ann and Bob", {{0, 3}, {8, 3}}},
        {"an opening tag without its closing tag", "a <b>b</b> c <b>d e", "a b c <b>d e", {{2, 1}}},
        {"a closing tag without an opening one", "a </b> b", "a </b> b", {}},
        {"tags do not nest", "<b>one <b>two</b> three</b>", "one <b>two three</b>", {{0, 10}}},
        {"an empty pair", "x<b></b>y", "xy", {{1, 0}}},
        {"one character", "x", "x", {}},
        {"no tags", "plain", "plain", {}},
        // Positions count UTF-16 units: the emoji takes two, "é" one.
        {"wide characters before the hit", "\xF0\x9F\x98\x80 \xC3\xA9<b>x</b>", "\xF0\x9F\x98\x80 \xC3\xA9x", {{4, 1}}},
        // The opening tag is looked for before the last character only.
        {"an opening tag ending the text", "ab<b>", "ab<b>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTHighlightLabel label;
        label.setText(c.text);
        EXPECT_EQ(label.text(), c.shown);
        const auto runs = label.attributedText().runs;
        ASSERT_EQ(runs.size(), c.runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].location, c.runs[i].location);
            EXPECT_EQ(runs[i].length, c.runs[i].length);
            EXPECT_EQ(runs[i].color, pf::ui::Color::rgb(48.0 / 255, 158.0 / 255, 254.0 / 255));
        }
    }
}

TEST(HighlightLabel, PlainTextDropsAnEarlierHighlight) {
    VTHighlightLabel label;
    label.setText("<b>hit</b>");
    ASSERT_EQ(label.attributedText().runs.size(), 1u);
    // Text without tags replaces the earlier runs instead of keeping them.
    label.setText("");
    EXPECT_EQ(label.text(), "");
    EXPECT_TRUE(label.attributedText().runs.empty());
}
