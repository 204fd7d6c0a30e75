/*
 * Tests exporting translations to a workbook, updating single entries and importing them back,
 * using the helper and temporary bundle from TranslationBundleTest. An export writes a
 * Key/English/Translation header and one row per key. A full export takes the held revisions, or
 * else the shipped table of the current language, makes them the held dictionary and clears the
 * modified flag on success. A revised-only export lists just the entries that differ after
 * trimming and leaves the flag set. updateTranslation accepts a text only for a known key with
 * matching placeholders and marks the helper modified. importFromFile after resetHelper restores
 * the dictionary as at a fresh start.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/util/TranslationTestBundle.h"

namespace {

using tabulink::test::readWorkbook;
using tabulink::test::TranslationBundleTest;
using Rows = std::vector<std::vector<std::string>>;

// Empty subclass so these tests run under their own suite name with the shared bundle fixture.
class TranslationExport : public TranslationBundleTest {};

TEST_F(TranslationExport, FullExportListsEveryKeyInDisplayOrder) {
    helper().setModified(true);
    ASSERT_TRUE(helper().exportToFile(workbookPath()));
    const std::string q = kQuotedKey;
    // Rows come in display order, not alphabetical order: "Only English" precedes "Cancel". The
    // kQuotedKey row must read back exactly as the key in all three columns.
    const Rows expected = {
        {"Key", "English", "Translation"},
        {"Only English", "Only English", "Only English"},  // French lacks it: the key
        {"Cancel", "Cancel", "Annuler"},
        {"Close", "Close", "Fermer"},
        {q, q, q},
        {"Send", "Send", "Envoyer"},
        {"Delete %@?", "Delete %@?", "Supprimer %@ ?"},
        {"%d of %d sent", "%d of %d sent", "%d sur %d envoyés"},
        {"Hello %@, you owe %@", "Hello %@, you owe %@", "Bonjour %@, vous devez %@"},
        {"Row %1$d", "Row %1$d", "Ligne %1$d"},
    };
    EXPECT_EQ(readWorkbook(workbookPath()), expected);
    // A successful full export clears the flag that was set before it.
    EXPECT_FALSE(helper().isModified());
    // The shipped French table became the revised translations.
    EXPECT_EQ(helper().transalitonDictionary(), pf::Bundle::main().stringsTable("Localizable", "fr"));
}

TEST_F(TranslationExport, LanguageWithoutShippedTableExportsEnglish) {
    pf::Device::shared().setLanguage("de");
    // German has no shipped table, so each Translation cell repeats the English cell.
    ASSERT_TRUE(helper().exportToFile(workbookPath()));
    for (const auto& row : readWorkbook(workbookPath())) {
        ASSERT_EQ(row.size(), 3u);
        // Skips the header row.
        if (row[0] != "Key") {
            EXPECT_EQ(row[2], row[1]);
        }
    }
}

TEST_F(TranslationExport, RevisionsHeldAreExported) {
    auto dictionary = *pf::Bundle::main().stringsTable("Localizable", "fr");
    dictionary["Send"] = "Expédier";
    helper().setTransalitonDictionary(dictionary);
    ASSERT_TRUE(helper().exportToFile(workbookPath()));
    const Rows rows = readWorkbook(workbookPath());
    // The header plus nine keys; the held revision, not the shipped table, fills the Send row at
    // index 5.
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[5], (std::vector<std::string>{"Send", "Send", "Expédier"}));
}

TEST_F(TranslationExport, UnwritableFileIsAFailure) {
    helper().setModified(true);
    // A Documents subfolder that does not exist, so both exports fail, the modified flag stays set
    // and no file appears.
    const std::string path = CommonUtilObject::documentFilePath() + "missing/" + helper().defaultFileName();
    EXPECT_FALSE(helper().exportToFile(path));
    EXPECT_FALSE(helper().exportRevisedToFile(path));
    EXPECT_TRUE(helper().isModified());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(TranslationExport, RevisedExportHoldsOnlyRevisedEntries) {
    // The revised export returns false while no dictionary is held.
    EXPECT_FALSE(helper().exportRevisedToFile(workbookPath()));  // nothing held yet
    auto dictionary = *pf::Bundle::main().stringsTable("Localizable", "fr");
    // Surrounding whitespace is trimmed when texts are compared and written. Send is exported as
    // "Expédier". Cancel trims to the shipped "Annuler" and is left out, as is Close's empty text.
    // Only English has no French text, so its new text is exported.
    dictionary["Send"] = " Expédier\t";
    dictionary["Cancel"] = "  Annuler ";  // the shipped text once trimmed
    dictionary["Close"] = "";
    dictionary["Only English"] = "Seulement anglais";
    helper().setTransalitonDictionary(dictionary);
    helper().setModified(true);
    ASSERT_TRUE(helper().exportRevisedToFile(workbookPath()));
    const Rows expected = {
        {"Key", "English", "Translation"},
        {"Only English", "Only English", "Seulement anglais"},
        {"Send", "Send", "Expédier"},
    };
    EXPECT_EQ(readWorkbook(workbookPath()), expected);
    // Unlike a full export, the revised export leaves the modified flag set.
    EXPECT_TRUE(helper().isModified());
}

TEST_F(TranslationExport, UpdateTranslation) {
    // Holds the shipped French texts as the dictionary, which updateTranslation needs in order to
    // store anything.
    ASSERT_TRUE(helper().exportToFile(workbookPath()));  // holds the shipped texts now
    const struct {
        const char* key;
        const char* translation;
        bool accepted;
        const char* shown;  // with revised translations on
    } cases[] = {
        {"Send", "Expédier", true, "Expédier"},
        {"Send", "", false, "Expédier"},
        {"Delete %@?", "Effacer %@ ?", true, "Effacer %@ ?"},
        {"Delete %@?", "Effacer ?", false, "Effacer %@ ?"},
        {"Delete %@?", "Effacer %s ?", false, "Effacer %@ ?"},
        {"%d of %d sent", "%d sur %d %n", false, "%d sur %d envoyés"},
        {"Hello %@, you owe %@", "%2$@ pour %1$@", true, "%2$@ pour %1$@"},
        {"Not a key", "Pas une clé", false, "Not a key"},
    };
    helper().setEnable(true);
    // The rows run in order and share state: a rejected text leaves the previously accepted one
    // shown, so reordering rows changes the expected shown text.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " <- " + c.translation);
        // Cleared each round so isModified reflects only this update.
        helper().setModified(false);
        EXPECT_EQ(helper().updateTranslation(c.translation, c.key), c.accepted);
        EXPECT_EQ(helper().isModified(), c.accepted);
        EXPECT_EQ(helper().localizedStringForKey(c.key), c.shown);
    }
}

// With no dictionary held, the update still reports success and marks the helper modified, yet
// stores nothing, so the shipped text stays shown.
TEST_F(TranslationExport, UpdateWithoutRevisionsHeldStoresNothing) {
    EXPECT_TRUE(helper().updateTranslation("Expédier", "Send"));
    EXPECT_TRUE(helper().isModified());
    EXPECT_FALSE(helper().transalitonDictionary());
    helper().setEnable(true);
    EXPECT_EQ(helper().localizedStringForKey("Send"), "Envoyer");
}

TEST_F(TranslationExport, RoundTrip) {
    ASSERT_TRUE(helper().exportToFile(workbookPath()));
    // The texts include numbered placeholders, quotes and a line break, to check that the workbook
    // keeps them intact.
    ASSERT_TRUE(helper().updateTranslation("Expédier", "Send"));
    ASSERT_TRUE(helper().updateTranslation("%2$@ doit %1$@", "Hello %@, you owe %@"));
    ASSERT_TRUE(helper().updateTranslation("Seulement \"anglais\"\net plus", "Only English"));
    ASSERT_TRUE(helper().isModified());
    ASSERT_TRUE(helper().exportToFile(workbookPath()));
    // The second full export writes the held revisions and clears the flag again.
    EXPECT_FALSE(helper().isModified());
    const auto exported = helper().transalitonDictionary();

    // Drops the in-memory state so everything after this comes from the file.
    resetHelper();  // as at the next start
    ASSERT_TRUE(helper().importFromFile(workbookPath()));
    helper().setEnable(true);
    EXPECT_EQ(helper().localizedStringForKey("Send"), "Expédier");
    EXPECT_EQ(helper().localizedStringForKey("Hello %@, you owe %@"), "%2$@ doit %1$@");
    EXPECT_EQ(helper().localizedStringForKey("Only English"), "Seulement \"anglais\"\net plus");
    EXPECT_EQ(helper().localizedStringForKey("Cancel"), "Annuler");
    // Every entry comes back; keys without a French text come back as
    // themselves, which the lookup passes over.
    const auto imported = helper().transalitonDictionary();
    ASSERT_TRUE(exported && imported);
    for (const auto& [key, text] : *exported) {
        SCOPED_TRACE(key);
        EXPECT_EQ(imported->at(key), text);
    }
    // kQuotedKey has no French text, so it comes back as the key itself.
    EXPECT_EQ(imported->at(kQuotedKey), kQuotedKey);
}

TEST_F(TranslationExport, SwitchingRevisedTranslations) {
    auto dictionary = *pf::Bundle::main().stringsTable("Localizable", "fr");
    helper().setTransalitonDictionary(dictionary);
    helper().setEnable(true);
    // isRevised is false while every held entry equals the shipped text, even with revisions
    // enabled.
    EXPECT_FALSE(helper().isRevised());  // every entry is the shipped text
    dictionary["Send"] = "Expédier";
    helper().setTransalitonDictionary(dictionary);

    const struct {
        bool on;
        const char* shown;
        bool revised;
    } steps[] = {{true, "Expédier", true}, {false, "Envoyer", false}, {true, "Expédier", true}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.on);
        helper().setEnable(s.on);
        EXPECT_EQ(helper().enable(), s.on);
        EXPECT_EQ(helper().localizedStringForKey("Send"), s.shown);
        EXPECT_EQ(helper().isRevised(), s.revised);
    }
}

}  // namespace
