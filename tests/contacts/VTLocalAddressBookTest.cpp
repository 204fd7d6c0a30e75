// The in-app book: numbering of new groups, edits saved at once and whole,
// the group view it fills, and the ticks kept across launches.
#include "contacts/VTLocalAddressBook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contacts/VTAllContacts.h"
#include "contacts/VTContact.h"
#include "contacts/VTGroupContacts.h"
#include "platform/foundation/StoredFile.h"
#include "tests/contacts/ContactsTestSupport.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// Each test gets its own home(), and the book's paths resolve under it, as the first test checks,
// so files written in one test never reach another.
class LocalBook : public tabulink::test::TempHomeTest {
protected:
    // Writes ab.plist with groups of these ids (members "a" and "b").
    void writeGroups(const Strings& ids) {
        // Builds the array of keyed-archived VTLocalGroup values that fileGroups reads back, so
        // the tests can seed a file without going through the book.
        pf::Array archive;
        for (const auto& id : ids) {
            VTLocalGroup g(id, "Group " + id);
            g.contacts = {"a", "b"};
            archive.push_back(pf::KeyedArchiver::archivedValue(g));
        }
        // Writes to the data path directly. book() may create the book here, but the book reads
        // the file only in readAllGroupContacts, so it still sees what is written.
        ASSERT_TRUE(pf::StoredFile::writePropertyList(book().dataFilePath(), pf::Value(archive)));
    }

    // The book is created lazily so a test can reset book_ and get a new instance that reads the
    // file afresh, as the numbering loop does for each case.
    VTLocalAddressBook& book() {
        if (!book_) book_ = std::make_unique<VTLocalAddressBook>();
        return *book_;
    }

    // The groups as the file holds them: id -> name.
    std::vector<std::pair<std::string, std::string>> fileGroups() {
        std::vector<std::pair<std::string, std::string>> out;
        // Reads the stored file itself, not the book's memory, so the checks see only what was
        // actually saved.
        const pf::Value archive = tabulink::test::readPropertyListFile(book().dataFilePath());
        for (const auto& item : archive.arrayValue()) {
            // An item that does not unarchive to a VTLocalGroup is skipped and does not fail the
            // read.
            auto g = std::dynamic_pointer_cast<VTLocalGroup>(pf::KeyedUnarchiver::objectFromValue(item));
            if (g) out.emplace_back(g->groupId, g->groupName);
        }
        return out;
    }

    std::unique_ptr<VTLocalAddressBook> book_;
    // all holds the contacts that group members are matched against; view is the group view that
    // readAllGroupContacts fills.
    VTAllContacts all;
    VTGroupContacts view;
};

TEST_F(LocalBook, KeepsItsFilesInTheLibrary) {
    const fs::path folder = home() / "Library" / "LocalAddressBook";
    EXPECT_EQ(fs::path(book().dataFilePath()), folder / "ab.plist");
    EXPECT_EQ(fs::path(book().selectedContactsDataFilePath()), folder / "selectedcontacts.plist");
    // Creating the book makes the folder but writes no file: ab.plist appears only on the first
    // save.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(folder / "ab.plist"));  // nothing read or written yet
    // Only a lowercase "local_" prefix marks a local group id, so "LOCAL_3" and a bare "3" are not
    // local.
    EXPECT_TRUE(VTLocalAddressBook::isLocalGroupId("local_3"));
    EXPECT_FALSE(VTLocalAddressBook::isLocalGroupId("LOCAL_3"));
    EXPECT_FALSE(VTLocalAddressBook::isLocalGroupId("3"));
}

// The next id is one more than the largest number read from an existing id. For example,
// {"local_7", "local_2"} gives 7 + 1 = local_8. Ids whose suffix is not a number ("local_x",
// "local_") add nothing, and an empty book starts at local_1.
TEST_F(LocalBook, ANewGroupTakesOneMoreThanTheLargestNumber) {
    const struct {
        Strings existing;
        const char* next;
    } cases[] = {
        {{}, "local_1"},
        {{"local_1", "local_2", "local_7"}, "local_8"},
        {{"local_3"}, "local_4"},
        {{"local_7", "local_2"}, "local_8"},        // not the last one's number plus one
        {{"local_x", "local_2"}, "local_3"},        // an id that reads as no number
        {{"local_5", "local_x", "local_"}, "local_6"},
        {{"local_1x", "local_1"}, "local_2"},       // "local_1x" reads as 1 but is another id
        {{"local_0", "local_1"}, "local_2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        // Without the reset, the groups added by the previous case would stay in memory and skew
        // the numbering.
        book_.reset();
        writeGroups(c.existing);
        // The groups must be read before adding, or the book would number as if it were empty.
        book().readAllGroupContacts(view, all);
        std::string id;
        ASSERT_TRUE(book().addGroupWithGroupName("New", {"a"}, id));
        EXPECT_EQ(id, c.next);
        const auto groups = fileGroups();
        ASSERT_EQ(groups.size(), c.existing.size() + 1);
        // The new group is appended after the existing ones, and all of them are kept in the file.
        EXPECT_EQ(groups.back(), std::make_pair(std::string(c.next), std::string("New")));
    }
}

TEST_F(LocalBook, EditsAreSavedAtOnceAndUnknownIdsChangeNothing) {
    std::string crew, team;
    ASSERT_TRUE(book().addGroupWithGroupName("Crew", {"a", "b"}, crew));
    ASSERT_TRUE(book().addGroupWithGroupName("Team", {"b"}, team));
    // isModified is false after both adds because each add has already been written.
    EXPECT_FALSE(book().isModified());
    ASSERT_TRUE(book().updateGroupWithGroupId(crew, "Ship crew", {"b"}));
    EXPECT_EQ(fileGroups(), (std::vector<std::pair<std::string, std::string>>{{crew, "Ship crew"}, {team, "Team"}}));

    // Comparing bytes rather than parsed groups also catches a rewrite that leaves the content
    // unchanged.
    const auto before = tabulink::test::readFileBytes(book().dataFilePath());
    EXPECT_FALSE(book().updateGroupWithGroupId("local_99", "X", {}));
    EXPECT_FALSE(book().deleteGroupWithGroupId("local_99"));
    EXPECT_EQ(tabulink::test::readFileBytes(book().dataFilePath()), before);

    ASSERT_TRUE(book().deleteGroupWithGroupId(crew));
    EXPECT_EQ(fileGroups(), (std::vector<std::pair<std::string, std::string>>{{team, "Team"}}));
    // No temporary file is left beside it.
    int files = 0;
    // Counts every entry beside ab.plist. The ticks file has not been written in this test, so the
    // only entry should be ab.plist.
    for (const auto& entry : fs::directory_iterator(fs::path(book().dataFilePath()).parent_path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(LocalBook, AFailedSaveIsReportedAndKeptForTheNextOne) {
    // A directory at the file's path makes the write fail, while the in-memory edit still goes
    // ahead.
    fs::create_directories(book().dataFilePath());  // a folder where the file should be
    std::string id;
    pf::Error error;
    EXPECT_FALSE(book().addGroupWithGroupName("Crew", {"a"}, id, &error));
    EXPECT_FALSE(error.localizedDescription.empty());
    EXPECT_TRUE(book().isModified());
    // The failed add keeps its group in memory and leaves isModified set. Once the folder is
    // removed, a plain save() writes the pending group and clears the flag.
    EXPECT_EQ(book().groups().size(), 1u);
    fs::remove(book().dataFilePath());
    EXPECT_TRUE(book().save());
    EXPECT_FALSE(book().isModified());
    EXPECT_EQ(fileGroups().size(), 1u);
}

// Members are filtered against `all` when the view is filled. "gone" and "lost" are unknown, so
// Crew shows a and b in their stored order, and Ghosts, with no known member, gets no row.
TEST_F(LocalBook, FilesOnlyMembersTheAddressBookStillHas) {
    all.addContact(std::make_shared<VTContact>("a", "Ann"));
    all.addContact(std::make_shared<VTContact>("b", "Bob"));
    pf::Array archive;
    VTLocalGroup crew("local_1", "Crew");
    crew.contacts = {"a", "gone", "b"};
    VTLocalGroup ghosts("local_2", "Ghosts");
    ghosts.contacts = {"gone", "lost"};
    archive.push_back(pf::KeyedArchiver::archivedValue(crew));
    archive.push_back(pf::KeyedArchiver::archivedValue(ghosts));
    ASSERT_TRUE(pf::StoredFile::writePropertyList(book().dataFilePath(), pf::Value(archive)));

    book().readAllGroupContacts(view, all);
    ASSERT_EQ(view.getTotalGroupNumbers(), 1);  // a group with no member left gets no row
    EXPECT_EQ(view.getGroupName(0), "Crew");
    EXPECT_EQ(*view.getItemIds(0), (Strings{"a", "b"}));
    EXPECT_EQ(book().groups().size(), 2u);  // but stays in the book
    // Filtering does not change the stored groups, so nothing is marked for saving.
    EXPECT_FALSE(book().isModified());
}

TEST_F(LocalBook, AnUnreadableFileIsMovedAsideAndTheBookStartsAfresh) {
    // The file exists but cannot be parsed as a property list.
    tabulink::test::writeFileBytes(book().dataFilePath(), "not a property list");
    book().readAllGroupContacts(view, all);
    EXPECT_TRUE(book().groups().empty());
    // The bad file is renamed with an ".unreadable" suffix instead of being overwritten, and
    // numbering restarts at local_1.
    EXPECT_TRUE(fs::exists(book().dataFilePath() + ".unreadable"));
    std::string id;
    ASSERT_TRUE(book().addGroupWithGroupName("Crew", {}, id));
    EXPECT_EQ(id, "local_1");
}

TEST_F(LocalBook, TicksRoundTrip) {
    // With no ticks file, the read returns nullopt. An empty saved list reads back as an empty
    // vector, which is distinct from nullopt.
    EXPECT_FALSE(book().readAllSelectedContactIds().has_value());
    ASSERT_TRUE(book().saveAllSelectedContactIds({"a", "c"}));
    EXPECT_EQ(book().readAllSelectedContactIds(), (Strings{"a", "c"}));
    ASSERT_TRUE(book().saveAllSelectedContactIds({}));
    EXPECT_EQ(book().readAllSelectedContactIds(), Strings{});
}

}  // namespace
