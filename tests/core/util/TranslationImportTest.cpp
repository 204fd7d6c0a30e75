#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "tests/core/util/TranslationTestBundle.h"

namespace {

using tabulink::test::Cell;
using tabulink::test::TranslationBundleTest;
using tabulink::test::writeWorkbook;

struct Expected {
    const char* key;
    const char* text;  // what the lookup answers with revised translations on
};

// Both import workbooks (the one written here and the LibreOffice one) hold
// the same rows; this is what they must leave behind.
const Expected kImported[] = {
    {"Send", "Expédier"},
    {"Cancel", "Abandonner"},                           // trimmed of blanks and tabs
    {"Delete %@?", "Supprimer %@ ?"},                   // "%s" refused: the shipped text stays
    {"%d of %d sent", "%d sur %d envoyés"},             // "%n" refused
    {"Hello %@, you owe %@", "%2$@ doit %1$@"},         // numbered and moved
    {"Row %1$d", "Ligne %d"},
    {"Close", "Fermer"},                                // empty key or translation: ignored
    {"Not a key", "Not a key"},                         // no such English key: not kept
    {"Only English", "Uniquement en anglais"},          // the number before it is ignored
    {"Say \"hi\"\nnow", "Say \"hi\"\nnow"},
};

class TranslationImport : public TranslationBundleTest {
protected:
    // Refused rows are logged as warnings; these tests refuse many on purpose.
    void SetUp() override {
        TranslationBundleTest::SetUp();
        pf::setLogThreshold(pf::LogLevel::Error);
    }
    void TearDown() override {
        pf::setLogThreshold(pf::LogLevel::Warning);
        TranslationBundleTest::TearDown();
    }

    void expectImported() {
        EXPECT_FALSE(helper().isModified());
        EXPECT_EQ(helper().localizedStringForKey("Send"), "Envoyer");  // still off
        helper().setEnable(true);
        for (const auto& e : kImported) {
            SCOPED_TRACE(e.key);
            EXPECT_EQ(helper().localizedStringForKey(e.key), e.text);
        }
        auto dictionary = helper().transalitonDictionary();
        ASSERT_TRUE(dictionary);
        EXPECT_FALSE(dictionary->count("Not a key"));
        // What the screens then show with the English text's arguments.
        EXPECT_EQ(pf::format(helper().localizedStringForKey("Hello %@, you owe %@"), "Ann", "5 €"), "5 € doit Ann");
        EXPECT_EQ(pf::format(helper().localizedStringForKey("%d of %d sent"), 3, 5), "3 sur 5 envoyés");
        EXPECT_EQ(pf::format(helper().localizedStringForKey("Delete %@?"), "a.xls"), "Supprimer a.xls ?");
    }
};

TEST_F(TranslationImport, WorkbookOfTheOwnWriter) {
    helper().setModified(true);
    // Columns moved and headings as a user may leave them; an extra column.
    writeWorkbook(workbookPath(), {
        {"English", " key ", "TRANS LATION", "Notes"},
        {"Send", "Send", "Expédier", "ok"},
        {"Cancel", "  Cancel\t", "\t Abandonner ", ""},
        {"Delete %@?", "Delete %@?", "Supprimer %s ?"},
        {"%d of %d sent", "%d of %d sent", "%d/%d %n"},
        {"Hello", "Hello %@, you owe %@", "%2$@ doit %1$@"},
        {},
        {"Row", "Row %1$d", "Ligne %d"},
        {"Close", "", "Fermer !"},
        {"Close", "Close", ""},
        {"", "Not a key", "Inconnu"},
        {"", "Only English", Cell("7", "integer")},
        {"", "Only English", "Uniquement en anglais"},
        {"", "Row %1$d", "Rang %@"},  // refused: the row accepted above stays
    });
    ASSERT_TRUE(helper().importFromFile(workbookPath()));
    expectImported();
}

TEST_F(TranslationImport, WorkbookSavedByLibreOffice) {
    std::filesystem::copy_file(tabulink::test::fixturePath("translations/libreoffice-fr.xls"), workbookPath());
    ASSERT_TRUE(helper().importFromFile(workbookPath()));
    expectImported();
}

TEST_F(TranslationImport, RefusedWorkbooksChangeNothing) {
    const std::string documents = CommonUtilObject::documentFilePath();
    const std::vector<std::vector<Cell>> good = {{"Key", "English", "Translation"}, {"Send", "Send", "Expédier"}};
    const std::string longHeading(300, 'K');  // over the 512 bytes a heading may take as UTF-16
    const struct {
        const char* name;
        std::string path;
        std::optional<std::vector<std::vector<Cell>>> rows;  // a workbook written there
        std::string bytes;                                   // else these bytes, unless empty
    } cases[] = {
        {"another language", documents + "localizable-de.xls", good, {}},
        {"a longer name", documents + "xlocalizable-fr.xls", good, {}},
        {"no file", documents + "localizable-fr.xls", std::nullopt, {}},
        {"not a workbook", documents + "localizable-fr.xls", std::nullopt, "Key,English,Translation\nSend,Send,X\n"},
        {"no rows", documents + "localizable-fr.xls", std::vector<std::vector<Cell>>{}, {}},
        {"unreadable heading", documents + "localizable-fr.xls",
         std::vector<std::vector<Cell>>{{"Key", longHeading, "Translation"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(c.path);
        if (c.rows) writeWorkbook(c.path, *c.rows);
        if (!c.bytes.empty()) tabulink::test::writeFileBytes(c.path, c.bytes);
        const MyTranslationHelper::Dictionary before = {{"Send", "Avant"}};
        helper().setTransalitonDictionary(before);
        helper().setModified(true);
        EXPECT_FALSE(helper().importFromFile(c.path));
        EXPECT_EQ(helper().transalitonDictionary(), before);
        EXPECT_TRUE(helper().isModified());
        std::filesystem::remove(c.path);
    }
}

TEST_F(TranslationImport, ReplacesRevisionsHeldInMemory) {
    helper().setTransalitonDictionary(MyTranslationHelper::Dictionary{{"Send", "En mémoire"}});
    helper().setModified(true);
    // No "Key" column: nothing is read, but the import succeeds.
    writeWorkbook(workbookPath(), {{"English", "Translation"}, {"Send", "Expédier"}});
    ASSERT_TRUE(helper().importFromFile(workbookPath()));
    EXPECT_FALSE(helper().isModified());
    EXPECT_EQ(helper().transalitonDictionary(), pf::Bundle::main().stringsTable("Localizable", "fr"));
    EXPECT_EQ(helper().columnHeaders(), (std::vector<std::string>{"English", "Translation"}));
    helper().setEnable(true);
    EXPECT_EQ(helper().localizedStringForKey("Send"), "Envoyer");
}

TEST_F(TranslationImport, LanguageWithoutShippedTable) {
    pf::Device::shared().setLanguage("de");
    writeWorkbook(workbookPath(), {{"Key", "Translation"}, {"Send", "Senden"}});
    ASSERT_EQ(helper().defaultFileName(), "localizable-de.xls");
    ASSERT_TRUE(helper().importFromFile(workbookPath()));
    EXPECT_EQ(helper().transalitonDictionary(), (MyTranslationHelper::Dictionary{{"Send", "Senden"}}));
    helper().setEnable(true);
    EXPECT_EQ(helper().localizedStringForKey("Send"), "Senden");
    EXPECT_EQ(helper().localizedStringForKey("Cancel"), "Cancel");
}

// A cell longer than the import reads skips its row only; the rows after it
// are read, and the import ends.
TEST_F(TranslationImport, OversizedCellSkipsItsRow) {
    const std::string huge(16000, 'x');  // 32,002 bytes as the reader hands it out
    writeWorkbook(workbookPath(), {
        {"Key", "English", "Translation"},
        {"Send", "Send", huge},
        {huge, "Close", "Fermé"},
        {"Close", huge, "Fermer !"},  // the English column is not read
        {"Cancel", "Cancel", "Abandonner"},
    });
    ASSERT_TRUE(helper().importFromFile(workbookPath()));
    helper().setEnable(true);
    EXPECT_EQ(helper().localizedStringForKey("Send"), "Envoyer");
    EXPECT_EQ(helper().localizedStringForKey("Close"), "Fermer !");
    EXPECT_EQ(helper().localizedStringForKey("Cancel"), "Abandonner");
    EXPECT_EQ(helper().rowNo(), 0);  // the reader is closed
}

// A heading given twice: the first column of that heading is read.
TEST_F(TranslationImport, RepeatedHeadings) {
    writeWorkbook(workbookPath(),
                  {{"Key", "Translation", "KEY", "translation"}, {"Send", "Expédier", "Cancel", "Abandonner"}});
    ASSERT_TRUE(helper().importFromFile(workbookPath()));
    helper().setEnable(true);
    EXPECT_EQ(helper().localizedStringForKey("Send"), "Expédier");
    EXPECT_EQ(helper().localizedStringForKey("Cancel"), "Annuler");
}

// A workbook full of refused rows costs a bounded amount and keeps nothing.
TEST_F(TranslationImport, ManyRefusedRows) {
    std::vector<std::vector<Cell>> rows = {{"Key", "Translation"}};
    for (int i = 0; i < 5000; ++i) {
        rows.push_back({"Delete %@?", pf::format("%d %%n %%@ %%@", i)});
        rows.push_back({pf::format("Key %d", i), "Texte"});
    }
    writeWorkbook(workbookPath(), rows);
    ASSERT_TRUE(helper().importFromFile(workbookPath()));
    EXPECT_EQ(helper().transalitonDictionary(), pf::Bundle::main().stringsTable("Localizable", "fr"));
}

}  // namespace
