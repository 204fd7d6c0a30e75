#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/util/MyTranslationHelper.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringsFile.h"
#include "tests/support/TestSupport.h"

namespace {

// A revised text becomes the format string for the English text's
// arguments, so it must read exactly those arguments, each the same way.
TEST(TranslationPlaceholders, AcceptOnlyTheEnglishTextsArguments) {
    const struct {
        const char* english;
        const char* translation;
        bool accepted;
    } cases[] = {
        {"Send", "Envoyer", true},
        {"", "", true},
        {"Delete %@?", "Supprimer %@ ?", true},
        {"Delete %@?", "Supprimer ?", false},          // drops the argument
        {"Delete %@?", "Supprimer %@ %@ ?", false},    // reads one that is not there
        {"Delete %@?", "Supprimer %s ?", false},       // a C string in place of text
        {"Delete %@?", "Supprimer %@ %n", false},      // writes through an argument elsewhere
        {"Delete %@?", "Supprimer %n", false},
        {"Send", "Envoyer %@", false},
        {"Send", "Envoyer %", false},                  // a lone percent sign at the end
        {"Send", "50% off", false},                    // "% o" is a placeholder
        {"Send", "100 %% sûr", true},                  // a literal percent sign
        {"%d of %d sent", "%d sur %d envoyés", true},
        {"%d of %d sent", "%d envoyés", false},
        {"%d of %d sent", "%2$d sur %1$d", true},      // numbered, moved, same kinds
        {"Hello %@, you owe %@", "%2$@ doit %1$@", true},
        {"Hello %@, you owe %@", "%1$@ %1$@", false},  // one argument twice, the other dropped
        {"%@ owes %d", "%d owed by %@", false},        // unnumbered: the kinds swap arguments
        {"%@ owes %d", "%2$d owed by %1$@", true},
        {"%@ owes %d", "%1$d owed by %2$@", false},
        {"Row %1$d", "Ligne %d", true},
        {"Row %d", "Ligne %1$d", true},
        {"%d of %d sent", "%d sur %ld", false},        // another length modifier
        {"%.2lf km", "%.1lf km", true},                // precision and width only change the look
        {"%d items", "%-5d articles", true},
        {"%.2lf km", "%d km", false},
        {"%d items", "%*d articles", false},           // the width reads an argument of its own
        {"%@", "%3$@", false},
        {"%@", "%0$@", false},
        {"%@", "%99999999999$@", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.english) + " -> " + c.translation);
        EXPECT_EQ(MyTranslationHelper::isParamsOK(c.english, c.translation), c.accepted);
    }
}

// The shipped translations pass the same check as a revision, so a user who
// exports and imports the workbook unchanged keeps every one of them.
TEST(ShippedTranslations, PassTheRevisionCheck) {
    const auto english = tabulink::test::shippedStrings("en");
    ASSERT_FALSE(english.empty());
    for (const auto& language : pf::Device::supportedLanguages()) {
        SCOPED_TRACE(language);
        for (const auto& [key, text] : tabulink::test::shippedStrings(language)) {
            SCOPED_TRACE(key);
            auto it = english.find(key);
            ASSERT_NE(it, english.end());
            EXPECT_TRUE(MyTranslationHelper::isParamsOK(it->second, text));
        }
    }
}

// The order file is made from the English table; a key added to the table
// but not to the order file would be listed out of place.
TEST(ShippedTranslations, OrderFileListsEveryEnglishKeyOnce) {
    MyTranslationHelper& helper = MyTranslationHelper::shared();
    helper.readKeyOrder();
    const auto order = helper.keyOrderDictionary();
    std::set<std::string> listed, english;
    std::set<int> positions;
    for (const auto& [key, position] : order) {
        listed.insert(key);
        positions.insert(position);
    }
    for (const auto& entry : tabulink::test::shippedStrings("en")) english.insert(entry.first);
    EXPECT_EQ(listed, english)
        << "remake it: iconv -f UTF-8 -t UTF-16 resources/en.lproj/Localizable.strings > "
           "resources/Localizable.strings.order";
    // Positions 0 to n-1, each once: no key is listed twice.
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.size(), order.size());
    EXPECT_EQ(*positions.rbegin(), static_cast<int>(order.size()) - 1);
}

}  // namespace
