/*
 * Tests MyTranslationHelper's lookup of localized text. It covers shipped tables read from the
 * bundle, fallback to the English table and to the key, revised translations that only count once
 * enabled, and lookup in an explicitly asked language. The TranslationLookup fixture points the
 * main bundle at a temporary directory with its own tables and sets the device language. TearDown
 * returns the shared helper, bundle and device to defaults, since all three are singletons reused
 * by every test. A last test parses every shipped table and compares each text's placeholders with
 * its key's.
 */
#include "core/util/MyTranslationHelper.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StringsFile.h"
#include "tests/support/TestSupport.h"

namespace {

// A bundle of its own: English and French tables, and no German one.
class TranslationLookup : public testing::Test {
protected:
    void SetUp() override {
        // Written in strings-file syntax. French lacks "Only English" and holds an empty "Blank"
        // entry; the lookups below use both as fallback cases.
        tabulink::test::writeFileBytes(lproj("en") / "Localizable.strings",
                                       "\"Send\" = \"Send\";\n\"Cancel\" = \"Cancel\";\n"
                                       "\"Only English\" = \"Only English\";\n\"Revised\" = \"Revised\";\n");
        tabulink::test::writeFileBytes(lproj("fr") / "Localizable.strings",
                                       "\"Send\" = \"Envoyer\";\n\"Cancel\" = \"Annuler\";\n\"Revised\" = \"Revu\";\n"
                                       "\"Blank\" = \"\";\n");
        pf::Bundle::main().setResourcesPath(bundle_.path());
        pf::Device::shared().setLanguage("fr");
    }
    void TearDown() override {
        MyTranslationHelper& helper = MyTranslationHelper::shared();
        helper.setEnable(false);
        // Clears the revised dictionary, the switch and the modified flag so nothing set by one
        // test leaks into the next.
        helper.setTransalitonDictionary(std::nullopt);
        helper.setModified(false);
        pf::Bundle::main().setResourcesPath(tabulink::test::resourcesPath());
        pf::Device::shared().reset();
    }
    // Creates the <language>.lproj folder on demand so the table file has a directory.
    std::filesystem::path lproj(const std::string& language) {
        auto path = bundle_.path() / (language + ".lproj");
        std::filesystem::create_directories(path);
        return path;
    }

    // Root of the temporary bundle the lookups read from.
    tabulink::test::TempDir bundle_;
};

TEST_F(TranslationLookup, ShippedTables) {
    MyTranslationHelper& helper = MyTranslationHelper::shared();
    const struct {
        const char* language;
        const char* key;
        const char* expected;
    } cases[] = {
        {"fr", "Send", "Envoyer"},
        {"fr", "Only English", "Only English"},
        {"fr", "Not shipped", "Not shipped"},
        {"de", "Send", "Send"},  // no German table: the English one
        {"en", "Cancel", "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + ": " + c.key);
        pf::Device::shared().setLanguage(c.language);
        EXPECT_EQ(helper.localizedStringForKey(c.key), c.expected);
    }
    // With German set, the interface language falls back to en because no de table exists, while
    // currentLanguage still reports the device setting.
    pf::Device::shared().setLanguage("de");
    EXPECT_EQ(helper.interfaceLanguage(), "en");
    EXPECT_EQ(helper.currentLanguage(), "de");
}

TEST_F(TranslationLookup, RevisedTranslationsOnlyWhenSwitchedOn) {
    MyTranslationHelper& helper = MyTranslationHelper::shared();
    // Covers a changed text, an empty one, one equal to its key and one for a key with no shipped
    // text.
    helper.setTransalitonDictionary(MyTranslationHelper::Dictionary{
        {"Send", "Expédier"}, {"Cancel", ""}, {"Revised", "Revised"}, {"Not shipped", "Pas livré"}});
    // Holding a dictionary alone changes nothing; the shipped French text shows until
    // setEnable(true).
    EXPECT_EQ(helper.localizedStringForKey("Send"), "Envoyer");
    helper.setEnable(true);
    const struct {
        const char* key;
        const char* expected;
    } cases[] = {
        {"Send", "Expédier"},
        {"Cancel", "Annuler"},     // empty revision: the shipped text
        {"Revised", "Revu"},       // a revision equal to its key: the shipped text
        {"Not shipped", "Pas livré"},
        {"Only English", "Only English"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(helper.localizedStringForKey(c.key), c.expected);
    }
}

TEST_F(TranslationLookup, AskedLanguage) {
    MyTranslationHelper& helper = MyTranslationHelper::shared();
    pf::Device::shared().setLanguage("en");
    // The second argument picks the table regardless of the device language; a language with no
    // table, such as ja, gives the key's text.
    EXPECT_EQ(helper.localizedStringForKey("Send", "fr"), "Envoyer");
    EXPECT_EQ(helper.localizedStringForKey("Blank", "fr"), "Blank");  // an empty entry falls back
    EXPECT_EQ(helper.localizedStringForKey("Send", "ja"), "Send");
}

// Every table shipped with the application: the English one has every key,
// and no translation loses or changes a placeholder of its key, since the
// text becomes a format string for the key's arguments.
TEST(ShippedTranslations, KeepThePlaceholdersOfTheirKeys) {
    // Reads the real resource folder, not a temporary bundle, so it checks what ships.
    const auto resources = tabulink::test::resourcesPath();
    auto englishBytes = pf::FileManager::readFile(resources / "en.lproj" / "Localizable.strings");
    ASSERT_TRUE(englishBytes);
    auto english = pf::StringsFile::parse(*englishBytes);
    ASSERT_TRUE(english);
    EXPECT_FALSE(english->empty());

    // (argument, kind) pairs, in argument order.
    auto placeholders = [](const std::string& format) {
        // Sorting by argument index lets numbered placeholders such as %2$@ match their key in any
        // order, while the kind must still agree for each argument.
        std::vector<std::pair<int, pf::FormatPlaceholder::Kind>> out;
        for (const auto& p : pf::formatPlaceholders(format)) out.emplace_back(p.argumentIndex, p.kind);
        std::sort(out.begin(), out.end());
        return out;
    };
    // Every supported language must have a table that parses; a parse failure reports the parser's
    // message.
    for (const auto& language : pf::Device::supportedLanguages()) {
        SCOPED_TRACE(language);
        auto bytes = pf::FileManager::readFile(resources / (language + ".lproj") / "Localizable.strings");
        ASSERT_TRUE(bytes) << "no table shipped";
        pf::Error error;
        auto table = pf::StringsFile::parse(*bytes, &error);
        ASSERT_TRUE(table) << error.localizedDescription;
        for (const auto& [key, text] : *table) {
            SCOPED_TRACE(key);
            // English is the full key list, so every key of any other table must appear in it.
            EXPECT_TRUE(english->count(key)) << "a key the English table lacks";
            // For the en table itself this also checks each English text against its key.
            EXPECT_EQ(placeholders(text), placeholders(key));
        }
    }
}

}  // namespace
