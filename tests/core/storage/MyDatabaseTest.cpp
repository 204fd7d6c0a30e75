/*
 * Tests how MyDatabase reads the template bodies left by the old application's SQLite file in the
 * hidden database folder of Documents under a temporary home. Each test builds that file by hand
 * with RawDatabase, calls getAllTemplates on the shared instance and checks both the returned
 * bodies and that the file and folder stay as they were. The cases cover a missing file, a
 * non-regular file, unreadable files, quote restoration, and the carrying of the bodies into
 * VTMessageTemplates.
 */
#include "core/storage/MyDatabase.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/VTMessageTemplates.h"
#include "platform/foundation/FileManager.h"
#include "tests/core/storage/StorageTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using storagetest::RawDatabase;

// The fixture's home() is the temporary home, so each path below lives under it and not in the
// real user folder.
class LegacyTemplatesTest : public tabulink::test::TempHomeTest {
protected:
    fs::path folder() const { return home() / "Documents" / ".database"; }
    fs::path dbPath() const { return folder() / "tabulink.db"; }

    // The old application's database with the given bodies, in this order.
    void makeLegacyDatabase(const std::vector<const char*>& bodies) {
        fs::create_directory(folder());
        RawDatabase raw(dbPath());
        raw.exec("create table smstemplates (templateid text, template text)");
        // Falling text ids make the insertion order differ from any sort by id: "100", "99", "98"
        // sort as "100", "98", "99" as text and the other way round as numbers, so only table
        // order passes.
        int id = 100;
        for (const char* body : bodies) raw.insertTemplate(std::to_string(id--), body);  // ids fall: order is the table's
    }
};

TEST_F(LegacyTemplatesTest, PathIsInTheHiddenDatabaseFolderOfDocuments) {
    EXPECT_EQ(MyDatabase::dataFilePath(), dbPath().string());
    // shared() must return the same object on every call.
    EXPECT_EQ(&MyDatabase::shared(), &MyDatabase::shared());
}

TEST_F(LegacyTemplatesTest, NoOldDatabaseGivesNothingAndCreatesNothing) {
    EXPECT_TRUE(MyDatabase::shared().getAllTemplates().empty());
    // A read with nothing to read must not create the folder.
    EXPECT_FALSE(fs::exists(folder()));

    // A folder without the file is left as it is, too.
    fs::create_directory(folder());
    EXPECT_TRUE(MyDatabase::shared().getAllTemplates().empty());
    // An existing empty folder must stay empty, so no database file is made in it either.
    EXPECT_TRUE(storagetest::entriesOf(folder()).empty());
}

// The old database is read at the first start: a FIFO in its place would
// stop the start for ever, a link could lead to a database outside the home.
TEST_F(LegacyTemplatesTest, OnlyARegularFileIsRead) {
    tabulink::test::TempDir elsewhere;
    {
        RawDatabase raw(elsewhere.path() / "tabulink.db");
        raw.exec("create table smstemplates (templateid text, template text)");
        raw.insertTemplate("1", "from outside the home");
    }
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(dbPath().c_str(), 0600), 0); }},
        {"link", [&] { fs::create_symlink(elsewhere.path() / "tabulink.db", dbPath()); }},
        {"linked folder",
         [&] {
             fs::remove_all(folder());
             fs::create_directory_symlink(elsewhere.path(), folder());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh real folder; the linked-folder case then replaces it with
        // a link to the outside directory.
        fs::remove_all(folder());
        fs::create_directory(folder());
        c.make();
        // The outside database holds one body, so a non-empty result would mean the link was
        // followed.
        EXPECT_TRUE(MyDatabase::shared().getAllTemplates().empty());
    }
}

TEST_F(LegacyTemplatesTest, BodiesComeBackInTableOrderWithQuotesRestored) {
    makeLegacyDatabase({
        "Hi {FirstName}, your order is ready",
        "He said &@''hello&@''",          // the old form of a stored double quote
        nullptr,                          // NULL bodies are passed over
        "It's {Name}'s turn; O'Brien",    // single quotes stay
        "half &@' and &@'''",             // only the whole marker is replaced
        "",                               // an empty body is no NULL
        "Zeile 1\nZeile 2 – Grüße 你好",
        "'); DROP TABLE smstemplates; --",
    });
    // Seven bodies for eight rows: the NULL row is dropped, while the empty string is kept as a
    // body.
    const std::vector<std::string> expected = {
        "Hi {FirstName}, your order is ready",
        "He said \"hello\"",
        "It's {Name}'s turn; O'Brien",
        "half &@' and \"'",
        "",
        "Zeile 1\nZeile 2 – Grüße 你好",
        "'); DROP TABLE smstemplates; --",
    };
    EXPECT_EQ(MyDatabase::shared().getAllTemplates(), expected);
    // Reading changes nothing: asked again, the same.
    EXPECT_EQ(MyDatabase::shared().getAllTemplates(), expected);
}

TEST_F(LegacyTemplatesTest, ReadLeavesTheFileUntouchedAndClosed) {
    makeLegacyDatabase({"one", "two"});
    // Byte and folder snapshots are taken before the read so that the read can be shown to have
    // written nothing.
    const auto before = tabulink::test::readFileBytes(dbPath());
    const auto folderBefore = storagetest::entriesOf(folder());

    EXPECT_EQ(MyDatabase::shared().getAllTemplates().size(), 2u);

    EXPECT_EQ(tabulink::test::readFileBytes(dbPath()), before);
    EXPECT_EQ(storagetest::entriesOf(folder()), folderBefore);  // no journal, no side files
    // Zero descriptors means the read closed its connection instead of keeping it open.
    EXPECT_EQ(storagetest::openDescriptorsOn(dbPath()), 0);
    // Nobody holds a lock on it either.
    RawDatabase other(dbPath());
    // BEGIN EXCLUSIVE succeeds only if no other connection still holds a lock on the file.
    EXPECT_EQ(other.exec("BEGIN EXCLUSIVE; COMMIT;"), SQLITE_OK);
}

TEST_F(LegacyTemplatesTest, UnreadableOldDatabasesGiveNothing) {
    const struct {
        const char* name;
        void (*make)(const fs::path& path);
    } cases[] = {
        {"no template table",
         [](const fs::path& path) {
             RawDatabase raw(path);
             raw.exec("create table other (x)");
         }},
        {"empty file", [](const fs::path& path) { tabulink::test::writeFileBytes(path, ""); }},
        {"not a database", [](const fs::path& path) { tabulink::test::writeFileBytes(path, std::string(4096, 'x')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::create_directory(folder());
        c.make(dbPath());
        // The bytes are compared after the failed read, so failing must not write a schema or
        // anything else into the file.
        const auto before = tabulink::test::readFileBytes(dbPath());
        EXPECT_TRUE(MyDatabase::shared().getAllTemplates().empty());
        EXPECT_EQ(tabulink::test::readFileBytes(dbPath()), before);
    }
}

TEST_F(LegacyTemplatesTest, OldBodiesBecomeNumberedTemplatesThatSurviveASave) {
    // What the first start does with the old bodies.
    makeLegacyDatabase({"He said &@''hi&@''", nullptr, "  padded body \n", "<b>&amp; not HTML escaped</b>"});
    {
        // Only the enclosing block owns this instance, so the reload below has to come from what
        // save() wrote.
        VTMessageTemplates templates;
        int n = 0;
        for (const std::string& body : MyDatabase::shared().getAllTemplates())
            templates.addTemplateWithSubject("#" + std::to_string(++n), body);
        ASSERT_TRUE(templates.save());
    }
    VTMessageTemplates reloaded;
    const auto& all = reloaded.getAllTemplates();
    // Three templates for four rows, because the NULL body is skipped.
    ASSERT_EQ(all.size(), 3u);
    const struct {
        const char* id;
        const char* subject;
        const char* content;
    } expected[] = {
        {"1", "#1", "He said \"hi\""},
        {"2", "#2", "padded body"},
        {"3", "#3", "<b>&amp; not HTML escaped</b>"},
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i]->templateId, expected[i].id);
        EXPECT_EQ(all[i]->templateSubject, expected[i].subject);
        // The padded body comes back as "padded body" after the save and reload, and the HTML
        // entity stays literal.
        EXPECT_EQ(all[i]->templateContent, expected[i].content);
        // Markup in the body does not mark a template as HTML.
        EXPECT_FALSE(all[i]->isHTMLContent);
    }
}

}  // namespace
