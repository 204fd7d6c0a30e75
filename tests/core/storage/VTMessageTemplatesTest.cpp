/*
 * Checks VTMessageTemplate's ordering, indexing, copying and archiving, and the VTMessageTemplates
 * store that keeps templates in templates.plist under Library/MessageTemplates in a temporary
 * home. The store loads the file when it is built and hands out shared pointers to its templates.
 * Adding, deleting or updating marks it modified, save() writes only when it is marked, and the
 * mark stays after a failed write. A file or entry it cannot read is copied aside as
 * templates.plist.unreadable and reported through pf::StoredFile::takeSetAside before a save may
 * replace it, and save refuses when no copy can be made.
 */
#include "core/model/VTMessageTemplates.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/VTMessageTemplate.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StoredFile.h"
#include "tests/core/storage/StorageTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// --- One template ------------------------------------------------------------

TEST(VTMessageTemplate, CompareOrdersBySubjectThenIdAsText) {
    // The constructor takes id, subject, content. compare orders by subject without case and puts
    // a template without a subject after one with a subject. It then compares ids as text, so "10"
    // comes before "2" and an empty id after any other.
    const struct {
        const char* name;
        VTMessageTemplate a;
        VTMessageTemplate b;
        int expected;
    } cases[] = {
        {"subjects differ", {"1", "apple", ""}, {"2", "Banana", ""}, -1},
        {"case is ignored", {"1", "APPLE", ""}, {"2", "apple", ""}, -1},  // same subject, then id "1" < "2"
        {"no subject sorts after one", {"1", "", "body"}, {"2", "zebra", ""}, 1},
        {"one with a subject sorts before none", {"9", "zebra", ""}, {"1", "", ""}, -1},
        {"both without subject: by id", {"1", "", ""}, {"2", "", ""}, -1},
        {"ids compare as text", {"10", "same", ""}, {"2", "same", ""}, -1},
        {"no id sorts after one", {"", "same", ""}, {"5", "same", ""}, 1},
        {"equal", {"3", "same", "x"}, {"3", "SAME", "y"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.compare(c.b), c.expected);
        // Swapping the pair must flip the sign, so the order is checked from both sides.
        EXPECT_EQ(c.b.compare(c.a), -c.expected);
    }
    // compareSubject looks only at subjects, so "Same" and "same" are equal although the ids
    // differ.
    EXPECT_EQ(VTMessageTemplate("1", "Same", "").compareSubject(VTMessageTemplate("2", "same", "")), 0);
}

TEST(VTMessageTemplate, IndexesSubjectAndContentWhenPresent) {
    const struct {
        const char* subject;
        const char* content;
        std::vector<std::string> expected;
    } cases[] = {
        {"Greeting", "Hi {Name}", {"Greeting", "Hi {Name}"}},
        {"", "Hi", {"Hi"}},
        {"Subject only", "", {"Subject only"}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.subject) + "|" + c.content);
        VTMessageTemplate t("7", c.subject, c.content);
        // textToIndex leaves out empty parts, so a template with neither subject nor content gives
        // an empty list.
        EXPECT_EQ(t.textToIndex(), c.expected);
        EXPECT_EQ(t.getUID(), "7");
    }
}

TEST(VTMessageTemplate, CopyAndArchiveKeepTheStoredFieldsOnly) {
    VTMessageTemplate t("4", "Subject", "Body {x}");
    t.isHTMLContent = true;
    t.selected = true;

    // The copy carries id, subject and content but resets isHTMLContent and selected.
    auto copy = t.copiedTemplate();
    EXPECT_EQ(copy->templateId, "4");
    EXPECT_EQ(copy->templateSubject, "Subject");
    EXPECT_EQ(copy->templateContent, "Body {x}");
    EXPECT_FALSE(copy->isHTMLContent);
    EXPECT_FALSE(copy->selected);

    pf::Value archive = pf::KeyedArchiver::archivedValue(t);
    std::vector<std::string> keys;
    // The expected keys include isHTMLContent but not selected, so selected is never written by a
    // save.
    for (const auto& [key, value] : archive.dictionaryValue()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"$class", "isHTMLContent", "templateContent", "templateId",
                                              "templateSubject"}));
    auto restored = pf::KeyedUnarchiver::unarchive<VTMessageTemplate>(pf::KeyedArchiver::archivedData(t));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->templateId, "4");
    // Unlike the copy, the archive keeps isHTMLContent.
    EXPECT_TRUE(restored->isHTMLContent);
    EXPECT_FALSE(restored->selected);

    // An archive from before the HTML flag existed.
    auto old = std::dynamic_pointer_cast<VTMessageTemplate>(pf::KeyedUnarchiver::objectFromValue(
        pf::Value(pf::Dictionary{{"$class", "VTMessageTemplate"}, {"templateId", "1"}, {"templateContent", "x"}})));
    ASSERT_NE(old, nullptr);
    EXPECT_FALSE(old->isHTMLContent);
    EXPECT_EQ(old->templateSubject, "");
}

// --- The store -----------------------------------------------------------------

class TemplatesTest : public tabulink::test::TempHomeTest {
protected:
    // The folder lies under the test's temporary home, so each test starts without the user's
    // templates.
    fs::path folder() const { return home() / "Library" / "MessageTemplates"; }
    fs::path file() const { return folder() / "templates.plist"; }

    // The ids in the order the store holds them, which is the order shown to callers.
    static std::vector<std::string> ids(const VTMessageTemplates& store) {
        std::vector<std::string> out;
        for (const auto& t : store.getAllTemplates()) out.push_back(t->templateId);
        return out;
    }
};

TEST_F(TemplatesTest, StartsEmptyWithTheFolderMade) {
    VTMessageTemplates store;
    // Building the store is enough to create the folder, before any save.
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_EQ(fs::path(store.dataFilePath()), file());
    EXPECT_TRUE(store.getAllTemplates().empty());
    EXPECT_FALSE(store.isModified());
    // Nothing changed: true, and no file written.
    EXPECT_TRUE(store.save());
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(TemplatesTest, AddingTrimsAndSkipsEmptyTemplates) {
    // Subject and content are trimmed of spaces, tabs and line breaks at both ends. When both end
    // up empty, nothing is added and the store stays unmodified. Inner whitespace is kept.
    const struct {
        const char* name;
        const char* subject;
        const char* content;
        bool added;
        const char* storedSubject;
        const char* storedContent;
    } cases[] = {
        {"blank subject, empty body", "   ", "", false, "", ""},
        {"tabs and line breaks only", "\t\n", " \r\n ", false, "", ""},
        {"trimmed both", "  Hello \t", "\n Body {x}  \n", true, "Hello", "Body {x}"},
        {"body only", " ", "Only body", true, "", "Only body"},
        {"subject only", "Only subject", "", true, "Only subject", ""},
        {"inner spaces kept", "a  b", "line 1\n\nline 2", true, "a  b", "line 1\n\nline 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTMessageTemplates store;
        store.addTemplateWithSubject(c.subject, c.content);
        EXPECT_EQ(store.isModified(), c.added);
        ASSERT_EQ(store.getAllTemplates().size(), c.added ? 1u : 0u);
        if (!c.added) continue;
        EXPECT_EQ(store.getAllTemplates()[0]->templateSubject, c.storedSubject);
        EXPECT_EQ(store.getAllTemplates()[0]->templateContent, c.storedContent);
        // The first template in an empty store gets id 1.
        EXPECT_EQ(store.getAllTemplates()[0]->templateId, "1");
    }
}

TEST_F(TemplatesTest, NewIdFollowsTheLastTemplateWhateverTheOthers) {
    const struct {
        const char* name;
        std::vector<const char*> storedIds;
        // A new id is the last template's id read as a number plus one, whatever the ids before
        // it. So 30, 2, 7 gives 8, and 2147483647 gives 2147483648, past the 32-bit signed range.
        // A last id that is not a number starts again at 1.
        const char* expected;
    } cases[] = {
        {"empty list", {}, "1"},
        {"last is 7", {"30", "2", "7"}, "8"},
        {"past the 32-bit range", {"2147483647"}, "2147483648"},
        {"last is no number", {"5", "abc"}, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Array archive;
        for (const char* id : c.storedIds)
            archive.push_back(pf::KeyedArchiver::archivedValue(VTMessageTemplate(id, "s", "c")));
        if (!c.storedIds.empty()) {
            fs::create_directories(folder());
            // The file is built from archived templates as the store itself would write it. In the
            // empty case any file left by the previous case is removed.
            ASSERT_TRUE(pf::PropertyList::writeFile(file(), pf::Value(archive)));
        } else {
            fs::remove(file());
        }
        VTMessageTemplates store;
        store.addTemplateWithSubject("new", "");
        EXPECT_EQ(store.getAllTemplates().back()->templateId, c.expected);
    }
}

TEST_F(TemplatesTest, DeletingTheLastTemplateFreesItsId) {
    VTMessageTemplates store;
    for (const char* s : {"a", "b", "c"}) store.addTemplateWithSubject(s, "");
    EXPECT_EQ(ids(store), (std::vector<std::string>{"1", "2", "3"}));

    // Deleting 2 leaves 1 and 3. The next id comes from the last template, 3, so 2 is not reused
    // and the new one is 4.
    store.deleteTemplateWithId("2");
    store.addTemplateWithSubject("d", "");
    EXPECT_EQ(ids(store), (std::vector<std::string>{"1", "3", "4"}));

    // Deleting 4, the last, makes 3 the last again, so id 4 is handed out a second time.
    store.deleteTemplateWithId("4");
    store.addTemplateWithSubject("e", "");
    EXPECT_EQ(ids(store), (std::vector<std::string>{"1", "3", "4"}));
    EXPECT_EQ(store.getTemplateWithId("4")->templateSubject, "e");
}

TEST_F(TemplatesTest, LookupAndDeleteByIdTouchOnlyAMatch) {
    VTMessageTemplates store;
    store.addTemplateWithSubject("a", "1");
    store.addTemplateWithSubject("b", "2");
    // Saving first clears the mark, so the checks below can see whether a delete sets it.
    ASSERT_TRUE(store.save());

    EXPECT_EQ(store.getTemplateWithId("2")->templateSubject, "b");
    EXPECT_EQ(store.getTemplateWithId("9"), nullptr);
    EXPECT_EQ(store.getTemplateWithId(""), nullptr);

    // An id that matches nothing leaves the store unmodified and the list whole.
    store.deleteTemplateWithId("9");
    EXPECT_FALSE(store.isModified());
    EXPECT_EQ(store.getAllTemplates().size(), 2u);

    store.deleteTemplateWithId("1");
    EXPECT_TRUE(store.isModified());
    EXPECT_EQ(ids(store), std::vector<std::string>{"2"});
}

TEST_F(TemplatesTest, UpdateCopiesAnEditedCopyIntoTheStoredTemplate) {
    VTMessageTemplates store;
    store.addTemplateWithSubject("Old", "old body");
    ASSERT_TRUE(store.save());
    // This is the store's own object, so what updateTemplate copies into it shows through this
    // pointer.
    auto stored = store.getTemplateWithId("1");

    // An edited copy: the stored object takes its subject and content.
    auto edited = stored->copiedTemplate();
    edited->templateSubject = "  New  ";  // stored as given, not trimmed
    edited->templateContent = "new body";
    // The stored template is found by id and takes subject and content from the edited copy.
    store.updateTemplate(edited);
    EXPECT_TRUE(store.isModified());
    EXPECT_EQ(stored->templateSubject, "  New  ");
    EXPECT_EQ(stored->templateContent, "new body");
    ASSERT_TRUE(store.save());

    // The stored object edited in place: only marked.
    stored->templateContent = "edited in place";
    // Passing the stored object itself still sets the mark, so the in-place edit reaches the file
    // on the next save.
    store.updateTemplate(stored);
    EXPECT_TRUE(store.isModified());
    ASSERT_TRUE(store.save());

    // An id the store does not hold changes nothing.
    store.updateTemplate(std::make_shared<VTMessageTemplate>("99", "x", "y"));
    // The store was just saved, so a false mark shows that the unknown id set none.
    EXPECT_FALSE(store.isModified());
    EXPECT_EQ(store.getAllTemplates().size(), 1u);

    // A fresh store reads the file again and proves the in-place edit was written.
    VTMessageTemplates reloaded;
    EXPECT_EQ(reloaded.getTemplateWithId("1")->templateContent, "edited in place");
}

TEST_F(TemplatesTest, SavedTemplatesComeBackInOrderWithEveryField) {
    // The contents hold quotes, angle brackets, an ampersand, a line break and non-ASCII letters,
    // which must survive the trip through the property list unchanged.
    const struct {
        const char* subject;
        const char* content;
    } added[] = {
        {"Zebra", "Hi {FirstName}, it's \"on\" <now> & later"},
        {"apple", "Zeile 1\nZeile 2 – 你好"},
        {"", "body only"},
    };
    {
        VTMessageTemplates store;
        for (const auto& a : added) store.addTemplateWithSubject(a.subject, a.content);
        // One flag of each kind is set: isHTMLContent on the second template, selected on the
        // first. After reloading only the HTML flag remains.
        store.getAllTemplates()[1]->isHTMLContent = true;
        store.getAllTemplates()[0]->selected = true;
        ASSERT_TRUE(store.save());
        EXPECT_FALSE(store.isModified());
    }
    VTMessageTemplates reloaded;
    EXPECT_FALSE(reloaded.isModified());
    const auto& all = reloaded.getAllTemplates();
    ASSERT_EQ(all.size(), std::size(added));
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i]->templateId, std::to_string(i + 1));  // stored order, not sorted
        EXPECT_EQ(all[i]->templateSubject, added[i].subject);
        EXPECT_EQ(all[i]->templateContent, added[i].content);
        EXPECT_EQ(all[i]->isHTMLContent, i == 1);
        EXPECT_FALSE(all[i]->selected);
    }
    // The save wrote beside the file and renamed: nothing else is left.
    EXPECT_EQ(storagetest::entriesOf(folder()), std::vector<std::string>{"templates.plist"});
}

TEST_F(TemplatesTest, SaveRightAfterLoadingDoesNotTouchTheFile) {
    {
        VTMessageTemplates store;
        store.addTemplateWithSubject("a", "b");
        ASSERT_TRUE(store.save());
    }
    // A mark a rewrite would lose.
    auto bytes = tabulink::test::readFileBytes(file());
    // Appending an XML comment still leaves a file the store loads, but any rewrite would change
    // its bytes.
    std::string text = std::string(bytes.begin(), bytes.end()) + "<!-- hand-made -->\n";
    tabulink::test::writeFileBytes(file(), text);

    VTMessageTemplates store;
    ASSERT_EQ(store.getAllTemplates().size(), 1u);
    // The freshly loaded store is unmodified, so save returns true without writing.
    EXPECT_TRUE(store.save());
    auto after = tabulink::test::readFileBytes(file());
    EXPECT_EQ(std::string(after.begin(), after.end()), text);
}

TEST_F(TemplatesTest, UnreadableFilesGiveAnEmptyStore) {
    // Each file is one the store cannot read: not XML, cut off inside an entry, a dictionary at
    // the top where a list is wanted, or empty.
    const struct {
        const char* name;
        std::string contents;
    } cases[] = {
        {"not XML", "garbage"},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>$class</key>"},
        {"a dictionary, not a list", "<plist version=\"1.0\"><dict><key>a</key><string>b</string></dict></plist>"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder());
        tabulink::test::writeFileBytes(file(), c.contents);
        VTMessageTemplates store;
        EXPECT_TRUE(store.getAllTemplates().empty());
        EXPECT_FALSE(store.isModified());
        // The user's templates are not overwritten by the next save: the
        // file is kept beside under a telling name.
        auto kept = tabulink::test::readFileBytes(folder() / "templates.plist.unreadable");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), c.contents);
        store.addTemplateWithSubject("new", "");
        // With the unreadable file already copied aside, the save may replace it.
        EXPECT_TRUE(store.save());
        // The copy is removed so the next case starts without one.
        fs::remove(folder() / "templates.plist.unreadable");
    }
}

// A FIFO or a symbolic link at the file's path yields no templates. The save then leaves a regular
// file there, and the link's target keeps its bytes.
TEST_F(TemplatesTest, OnlyARegularFileIsReadOrWritten) {
    tabulink::test::TempDir elsewhere;
    const fs::path outside = elsewhere.path() / "templates.plist";
    pf::Array archive{pf::KeyedArchiver::archivedValue(VTMessageTemplate("1", "outside", ""))};
    ASSERT_TRUE(pf::PropertyList::writeFile(outside, pf::Value(archive)));
    const auto before = tabulink::test::readFileBytes(outside);
    for (const char* kind : {"fifo", "link"}) {
        SCOPED_TRACE(kind);
        fs::remove_all(folder());
        fs::create_directories(folder());
        if (std::string(kind) == "fifo") {
            ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
        } else {
            fs::create_symlink(outside, file());
        }
        VTMessageTemplates store;
        EXPECT_TRUE(store.getAllTemplates().empty());
        store.addTemplateWithSubject("mine", "");
        EXPECT_TRUE(store.save());
        // symlink_status looks at the path itself rather than at a link's target, so a link still
        // in place would fail this check.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
    }
    EXPECT_EQ(tabulink::test::readFileBytes(outside), before);
}

TEST_F(TemplatesTest, EntriesThatAreNoTemplatesAreSkipped) {
    // Only the entries archived as VTMessageTemplate load, and they keep their order. A bare
    // string, an unknown class and a dictionary without a class are skipped.
    pf::Array archive{
        pf::KeyedArchiver::archivedValue(VTMessageTemplate("1", "kept", "")),
        pf::Value("a bare string"),
        pf::Value(pf::Dictionary{{"$class", "UnknownClass"}, {"templateId", "2"}}),
        pf::Value(pf::Dictionary{{"templateId", "3"}}),  // no class at all
        pf::KeyedArchiver::archivedValue(VTMessageTemplate("4", "also kept", "")),
    };
    fs::create_directories(folder());
    ASSERT_TRUE(pf::PropertyList::writeFile(file(), pf::Value(archive)));
    VTMessageTemplates store;
    EXPECT_EQ(ids(store), (std::vector<std::string>{"1", "4"}));
}

TEST_F(TemplatesTest, FailedSaveStaysModifiedAndKeepsTheOldFile) {
    VTMessageTemplates store;
    store.addTemplateWithSubject("first", "");
    ASSERT_TRUE(store.save());
    const auto before = tabulink::test::readFileBytes(file());

    // The folder becomes unusable: a file stands where it was.
    const fs::path moved = home() / "Library" / "moved-away";
    // Moving the folder away and writing a plain file at its path makes any save there fail.
    fs::rename(folder(), moved);
    tabulink::test::writeFileBytes(folder(), "not a folder");

    store.addTemplateWithSubject("second", "");
    EXPECT_FALSE(store.save());
    // A failed save keeps the mark, so the second template is still held for the next save.
    EXPECT_TRUE(store.isModified());

    // Once the folder is back, the next save writes both.
    fs::remove(folder());
    fs::rename(moved, folder());
    // The old file moved with its folder and has not been touched.
    EXPECT_EQ(tabulink::test::readFileBytes(file()), before);
    EXPECT_TRUE(store.save());
    EXPECT_FALSE(store.isModified());
    VTMessageTemplates reloaded;
    // The retried save wrote both templates, in the order they were added.
    EXPECT_EQ(ids(reloaded), (std::vector<std::string>{"1", "2"}));
}

TEST_F(TemplatesTest, SharedStoreIsOneInstance) {
    // shared() returns the same object on every call.
    EXPECT_EQ(&VTMessageTemplates::shared(), &VTMessageTemplates::shared());
}

}  // namespace

namespace {

// A template the store cannot read is never lost by the next save: the whole
// file is copied aside first (once), the user is told, and the others load.
TEST_F(TemplatesTest, AnEntryThatCannotBeReadIsKeptAsideBeforeASaveDropsIt) {
    // Each entry is one the store cannot read: a class it does not know, a class of another kind,
    // plain text, or a dictionary with no class. Each is put after a good template.
    const struct {
        const char* name;
        pf::Value entry;
    } cases[] = {
        {"an unknown kind", pf::Value(pf::Dictionary{{"$class", "VTFutureTemplate"}, {"templateSubject", "later"}})},
        {"another kind", pf::Value(pf::Dictionary{{"$class", "VTLabelValue"}, {"label", "x"}})},
        {"not an archive", pf::Value("just text")},
        {"no class", pf::Value(pf::Dictionary{{"templateSubject", "s"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::create_directories(folder());
        // Taking the reports clears them, so only this case's report is counted below.
        pf::StoredFile::takeSetAside();
        VTMessageTemplate good("1", "kept", "body");
        pf::Array list{pf::KeyedArchiver::archivedValue(good), c.entry};
        ASSERT_TRUE(pf::PropertyList::writeFile(file(), pf::Value(list)));
        const auto original = tabulink::test::readFileBytes(file());

        VTMessageTemplates store;
        ASSERT_EQ(store.getAllTemplates().size(), 1u);
        EXPECT_EQ(store.getAllTemplates()[0]->templateSubject, "kept");
        const fs::path aside = folder() / "templates.plist.unreadable";
        // The aside copy matches the original byte for byte.
        EXPECT_EQ(tabulink::test::readFileBytes(aside), original);
        const auto told = pf::StoredFile::takeSetAside();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].what, "message templates");
        EXPECT_EQ(told[0].aside, aside);
        // Exactly one report arrives, naming what was kept, where, and that it was copied.
        EXPECT_TRUE(told[0].copied);

        store.addTemplateWithSubject("new", "one");
        ASSERT_TRUE(store.save());
        EXPECT_EQ(tabulink::test::readFileBytes(aside), original);  // the save replaced only the file
        // Loading the same file again makes no second copy.
        tabulink::test::writeFileBytes(file(), std::string(original.begin(), original.end()));
        VTMessageTemplates again;
        // "-2" is the next name a copy would take when the first is held, so its absence shows
        // that no second copy was made.
        EXPECT_FALSE(fs::exists(folder() / "templates.plist.unreadable-2"));
        EXPECT_TRUE(pf::StoredFile::takeSetAside().empty());
    }
}

// When no copy can be kept, the file is not replaced: a save never drops a
// template that is nowhere else.
TEST_F(TemplatesTest, WithoutACopyASaveNeverDropsATemplate) {
    fs::create_directories(folder());
    VTMessageTemplate good("1", "kept", "body");
    pf::Array list{pf::KeyedArchiver::archivedValue(good), pf::Value("not an archive")};
    ASSERT_TRUE(pf::PropertyList::writeFile(file(), pf::Value(list)));
    const auto original = tabulink::test::readFileBytes(file());
    // Every name a copy could take is held by something else.
    tabulink::test::writeFileBytes(folder() / "templates.plist.unreadable", "other");
    // The names run from .unreadable-2 up to kMaxAsideNames, so together with the plain name every
    // slot is filled with other content.
    for (int n = 2; n <= pf::StoredFile::kMaxAsideNames; ++n)
        tabulink::test::writeFileBytes(folder() / ("templates.plist.unreadable-" + std::to_string(n)), "other");

    VTMessageTemplates store;
    ASSERT_EQ(store.getAllTemplates().size(), 1u);
    store.addTemplateWithSubject("new", "one");
    // The save refuses and the mark stays, and the file still holds the entry the store could not
    // read.
    EXPECT_FALSE(store.save());
    EXPECT_TRUE(store.isModified());
    EXPECT_EQ(tabulink::test::readFileBytes(file()), original);
}

}  // namespace
