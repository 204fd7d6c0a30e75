/*
 * Tests the reader for key-and-value string tables. parseEntries keeps every entry in file order,
 * duplicates included, and parse turns that into a lookup table where a later key replaces an
 * earlier one. Input may be UTF-8, UTF-16 in either byte order with or without a mark, or a
 * property list dictionary. A syntax error fails the parse and names the line it was found on.
 */
#include "platform/foundation/StringsFile.h"

#include <gtest/gtest.h>

namespace {

using pf::StringsFile;

// A line comment runs to the end of its line, so the entry written after it is never read. An
// entry with a key and no value, as "Same";, takes its key as the value. Bare tokens with dots,
// underscores and dashes need no quotes, and a comment may sit between a key and its equals sign.
TEST(StringsFile, ParsesEntriesCommentsAndEscapes) {
    const std::string text =
        "/* Files tab */\n"
        "\"Files\" = \"Fichiers\";\n"
        "// a line comment \"Not\" = \"this\";\n"
        "\"Say \\\"hi\\\"\" = \"Dites \\\"salut\\\"\";\n"
        "\"Two\\nlines\"=\"Deux\\nlignes\\t!\";\n"
        "\"Back\\\\slash\" = \"\\U00e9\\U00E8 \\101 \\UD83D\\UDE00\";\n"
        "\"Same\";\n"
        "bare_key.1 = bare-value;\n"
        "\"Empty\" = \"\";\n"
        "\"Files\" /* again */ = \"Dossiers\" ;\n";
    auto entries = StringsFile::parseEntries(text);
    ASSERT_TRUE(entries);
    // Eight entries in file order, with "Files" listed twice: parseEntries drops nothing.
    const StringsFile::Entries expected = {
        {"Files", "Fichiers"},
        {"Say \"hi\"", "Dites \"salut\""},
        {"Two\nlines", "Deux\nlignes\t!"},
        {"Back\\slash", "\u00e9\u00e8 A \U0001F600"},
        {"Same", "Same"},
        {"bare_key.1", "bare-value"},
        {"Empty", ""},
        {"Files", "Dossiers"},
    };
    EXPECT_EQ(*entries, expected);
    auto table = StringsFile::parse(text);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->at("Files"), "Dossiers");  // the later entry wins
    // Eight entries minus the one repeated key leave seven.
    EXPECT_EQ(table->size(), 7u);
}

TEST(StringsFile, ReadsUtf16WithOrWithoutAMark) {
    // Builds UTF-16 bytes by hand: each unit is split into its high and low byte, written high
    // first for big-endian, and the mark is FE FF for big-endian or FF FE for little-endian.
    auto utf16 = [](const std::u16string& s, bool bigEndian, bool mark) {
        std::string out;
        if (mark) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t u : s) {
            char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += bigEndian ? hi : lo;
            out += bigEndian ? lo : hi;
        }
        return out;
    };
    const std::u16string text = u"\"Send\" = \"\u9001\u4fe1\";\n";
    // All four mixes of byte order and mark must decode to the same table, so the byte order is
    // found even when no mark is present.
    for (bool big : {false, true}) {
        for (bool mark : {false, true}) {
            SCOPED_TRACE(std::string(big ? "big" : "little") + (mark ? " with mark" : " without mark"));
            auto table = StringsFile::parse(utf16(text, big, mark));
            ASSERT_TRUE(table);
            EXPECT_EQ(table->at("Send"), "\u9001\u4fe1");
        }
    }
    // A UTF-8 mark is dropped rather than kept as part of the text.
    EXPECT_EQ(StringsFile::decodeText("\xEF\xBB\xBFok"), "ok");
    EXPECT_EQ(StringsFile::decodeText("caf\xE9"), "caf\u00e9");  // not UTF-8: Windows-1252
}

TEST(StringsFile, ReadsAPropertyListTable) {
    auto table = StringsFile::parse(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>OK</key><string>D'accord</string></dict></plist>");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->at("OK"), "D'accord");
}

TEST(StringsFile, SyntaxErrorsNameTheLine) {
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"\"a\" = \"b\";\n\"c\" = \"d\"\n\"e\" = \"f\";", "line 3"},
        {"\"a\" = \"b;\n", "line 1"},
        {"\"a\" \"b\";", "line 1"},
        {"\n\n/* never closed", "line 3"},
        {"\"a\" = ;", "line 1"},
        {"= \"b\";", "line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        pf::Error error;
        EXPECT_FALSE(StringsFile::parse(c.text, &error));
        EXPECT_NE(error.localizedDescription.find(c.line), std::string::npos) << error.localizedDescription;
    }
    // Text holding only blanks and a comment is a valid empty table, not an error.
    auto empty = StringsFile::parse("  /* only a comment */ \n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

}  // namespace
