#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/util/TranslationTestBundle.h"

namespace {

using tabulink::test::TranslationBundleTest;

TEST_F(TranslationBundleTest, KeysComeInTheOrderFilesOrder) {
    const std::vector<std::string> expected = {
        "Only English",  // not in the order file: position 0, the first place
        "Cancel",        "Close", kQuotedKey, "Send",  // Send listed twice: its later place
        "Delete %@?",    "%d of %d sent", "Hello %@, you owe %@", "Row %1$d",
    };
    EXPECT_EQ(helper().getTranslationKeys(), expected);
    // The comment, the blank line, "not a key" and "Broken list nothing.
    EXPECT_EQ(helper().keyOrderDictionary().size(), 8u);
}

TEST_F(TranslationBundleTest, CompareByPosition) {
    const struct {
        const char* key;
        const char* another;
        int expected;
    } cases[] = {
        {"Cancel", "Close", -1},
        {"Close", "Cancel", 1},
        {"Send", "Delete %@?", -1},
        {"Send", "Send", 0},
        {"Only English", "Not listed", 0},  // both unlisted: position 0
        {"Only English", "Cancel", -1},
        {"Row %1$d", "Not listed", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " vs " + c.another);
        EXPECT_EQ(helper().compareTranslationKey(c.key, c.another), c.expected);
    }
}

TEST_F(TranslationBundleTest, NoEnglishTableNoKeys) {
    std::filesystem::remove(lproj("en") / "Localizable.strings");
    pf::Bundle::main().setResourcesPath(bundle_.path());  // forgets the tables read so far
    EXPECT_TRUE(helper().getTranslationKeys().empty());
}

TEST_F(TranslationBundleTest, NoOrderFileListsByKey) {
    std::filesystem::remove(bundle_.path() / "Localizable.strings.order");
    helper().readKeyOrder();
    EXPECT_TRUE(helper().keyOrderDictionary().empty());
    auto keys = helper().getTranslationKeys();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys.size(), 9u);
}

}  // namespace
