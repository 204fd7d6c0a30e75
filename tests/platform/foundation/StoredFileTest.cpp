// Stored files under faults: what stands in a stored file's place, files
// that cannot be read, and what an interrupted save leaves behind.
#include "platform/foundation/StoredFile.h"

#include <sys/stat.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using pf::StoredFile;
using pf::Value;
using tabulink::test::readFileBytes;
using tabulink::test::writeFileBytes;

std::string storedContents(const fs::path& p) {
    auto b = readFileBytes(p);
    return std::string(b.begin(), b.end());
}

const char* const kGoodList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>a</key><string>1</string>"
    "</dict></plist>\n";

class StoredFileTest : public tabulink::test::TempHomeTest {
public:
    fs::path stored() const { return pf::Sandbox::library() / "stored.plist"; }
    // A file outside the home, which nothing may read or change through a link.
    fs::path outside() const { return elsewhere.path() / "secret.plist"; }

    tabulink::test::TempDir elsewhere;
};

// Each thing that may stand where a stored file belongs: only a regular file
// is read, and nothing is followed or waited on.
struct InPlace {
    const char* name;
    std::function<void(const StoredFileTest&, const fs::path&)> make;
    bool readable;
};

TEST_F(StoredFileTest, OnlyARegularFileIsReadOrWritten) {
    writeFileBytes(outside(), kGoodList);
    const InPlace cases[] = {
        {"regular file", [](const StoredFileTest&, const fs::path& p) { writeFileBytes(p, kGoodList); }, true},
        {"link to a file outside the home",
         [](const StoredFileTest& t, const fs::path& p) { fs::create_symlink(t.outside(), p); }, false},
        {"link to a device", [](const StoredFileTest&, const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         false},
        {"dangling link", [](const StoredFileTest&, const fs::path& p) { fs::create_symlink("/nonexistent/x", p); },
         false},
        // Opening a FIFO for reading waits for a writer: a reader that did
        // would hang this test.
        {"FIFO", [](const StoredFileTest&, const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
        {"folder", [](const StoredFileTest&, const fs::path& p) { fs::create_directory(p); }, false},
    };
    for (const InPlace& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(stored());
        c.make(*this, stored());
        const fs::file_type before = fs::symlink_status(stored()).type();

        pf::Error error;
        auto bytes = StoredFile::read(stored(), &error);
        EXPECT_EQ(bytes.has_value(), c.readable);
        if (!c.readable) {
            EXPECT_EQ(error.domain, pf::kPOSIXErrorDomain);
            EXPECT_NE(error.localizedDescription.find(stored().string()), std::string::npos);
        }

        const bool written = StoredFile::write(stored(), "new", &error);
        EXPECT_EQ(written, c.readable);
        if (written) {
            EXPECT_EQ(storedContents(stored()), "new");
        } else {
            EXPECT_EQ(fs::symlink_status(stored()).type(), before);
        }
        EXPECT_EQ(storedContents(outside()), kGoodList);
    }
}

TEST_F(StoredFileTest, AFolderOnTheWayThatIsALinkIsNotFollowed) {
    writeFileBytes(outside(), kGoodList);
    const fs::path linked = pf::Sandbox::library() / "Linked";
    fs::create_directory_symlink(elsewhere.path(), linked);

    pf::Error error;
    EXPECT_FALSE(StoredFile::read(linked / "secret.plist", &error));
    EXPECT_EQ(error.code, ELOOP);
    EXPECT_FALSE(StoredFile::write(linked / "secret.plist", "changed", &error));
    EXPECT_FALSE(StoredFile::write(linked / "new.plist", "made", &error));
    EXPECT_FALSE(StoredFile::loadPropertyList(linked / "secret.plist", Value::Kind::Dictionary, "test"));

    EXPECT_EQ(storedContents(outside()), kGoodList);
    EXPECT_FALSE(fs::exists(elsewhere.path() / "new.plist"));
    EXPECT_FALSE(fs::exists(elsewhere.path() / "secret.plist.unreadable"));
}

TEST_F(StoredFileTest, AFileThatCannotBeReadIsMovedAsideAndKept) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"not a property list", [](const fs::path& p) { writeFileBytes(p, "<plist><dict><key>a</key>"); }},
        {"another root", [](const fs::path& p) { writeFileBytes(p, "<plist><array/></plist>"); }},
        {"empty", [](const fs::path& p) { writeFileBytes(p, ""); }},
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link", [this](const fs::path& p) {
             writeFileBytes(outside(), kGoodList);
             fs::create_symlink(outside(), p);
         }},
        // Larger than any stored file of the program (an older version kept
        // whole batches in its settings): set aside unread, so a start never
        // stalls on it or runs out of memory. Sparse: it costs no disk.
        {"too large", [](const fs::path& p) {
             writeFileBytes(p, kGoodList);
             fs::resize_file(p, StoredFile::kMaxPropertyListBytes + 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(stored());
        fs::remove_all(pf::Sandbox::library() / "stored.plist.unreadable");
        c.make(stored());
        const fs::file_type before = fs::symlink_status(stored()).type();

        EXPECT_FALSE(StoredFile::loadPropertyList(stored(), Value::Kind::Dictionary, "test settings"));
        EXPECT_FALSE(fs::exists(fs::symlink_status(stored())));
        // The same thing, renamed, not replaced or followed.
        EXPECT_EQ(fs::symlink_status(pf::Sandbox::library() / "stored.plist.unreadable").type(), before);
        // Afresh: the owner's next save makes a regular file again.
        ASSERT_TRUE(StoredFile::writePropertyList(stored(), Value(pf::Dictionary{{"a", "2"}})));
        EXPECT_TRUE(StoredFile::loadPropertyList(stored(), Value::Kind::Dictionary, "test settings"));
    }
    EXPECT_EQ(storedContents(outside()), kGoodList);
}

// A folder may hold anything of the user's: it is neither read nor moved.
TEST_F(StoredFileTest, AFolderInTheFilesPlaceIsLeftAlone) {
    fs::create_directory(stored());
    writeFileBytes(stored() / "inside", "the user's");
    EXPECT_FALSE(StoredFile::loadPropertyList(stored(), Value::Kind::Dictionary, "test"));
    EXPECT_FALSE(StoredFile::writePropertyList(stored(), Value(pf::Dictionary{})));
    EXPECT_EQ(storedContents(stored() / "inside"), "the user's");
    EXPECT_FALSE(fs::exists(pf::Sandbox::library() / "stored.plist.unreadable"));
}

TEST_F(StoredFileTest, AnEarlierUnreadableCopyIsNeverReplaced) {
    for (const char* text : {"first", "second", "third"}) {
        writeFileBytes(stored(), text);
        EXPECT_FALSE(StoredFile::loadPropertyList(stored(), Value::Kind::Dictionary, "test"));
    }
    EXPECT_EQ(storedContents(pf::Sandbox::library() / "stored.plist.unreadable"), "first");
    EXPECT_EQ(storedContents(pf::Sandbox::library() / "stored.plist.unreadable-2"), "second");
    EXPECT_EQ(storedContents(pf::Sandbox::library() / "stored.plist.unreadable-3"), "third");
}

TEST_F(StoredFileTest, AMissingFileIsAFirstStartAndLeavesNothingBehind) {
    EXPECT_FALSE(StoredFile::loadPropertyList(stored(), Value::Kind::Dictionary, "test"));
    EXPECT_FALSE(StoredFile::loadPropertyList(pf::Sandbox::library() / "No" / "such.plist", Value::Kind::Array,
                                              "test"));
    EXPECT_EQ(std::distance(fs::directory_iterator(pf::Sandbox::library()), fs::directory_iterator()), 2);  // Caches, Preferences
}

TEST_F(StoredFileTest, LoadingRemovesWhatInterruptedSavesLeft) {
    writeFileBytes(stored(), kGoodList);
    const fs::path folder = stored().parent_path();
    const char* leftovers[] = {".stored.plist.AbC123", ".stored.plist.000000", ".stored.plist.zzzzzz"};
    for (const char* name : leftovers) writeFileBytes(folder / name, "<plist><dict><key>half");
    const char* others[] = {".stored.plist.AbC12",  ".stored.plist.AbC1234", ".stored.plist.AbC-23",
                            ".other.plist.AbC123",  "stored.plist.AbC123",   ".stored.plist.unreadable"};
    for (const char* name : others) writeFileBytes(folder / name, "someone else's");
    fs::create_directory(folder / ".stored.plist.FOLDER");

    auto loaded = StoredFile::loadPropertyList(stored(), Value::Kind::Dictionary, "test");
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)["a"], Value("1"));
    for (const char* name : leftovers) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fs::exists(folder / name));
    }
    for (const char* name : others) {
        SCOPED_TRACE(name);
        EXPECT_EQ(storedContents(folder / name), "someone else's");
    }
    EXPECT_TRUE(fs::is_directory(folder / ".stored.plist.FOLDER"));
    // With no file to load at all, the leftovers go too.
    fs::remove(stored());
    writeFileBytes(folder / ".stored.plist.Zz9Zz9", "half");
    EXPECT_FALSE(StoredFile::loadPropertyList(stored(), Value::Kind::Dictionary, "test"));
    EXPECT_FALSE(fs::exists(folder / ".stored.plist.Zz9Zz9"));
}

}  // namespace

namespace {

// Every file set aside is listed for the notice that tells the user, and
// announced; the list empties as it is taken.
TEST_F(StoredFileTest, WhatIsSetAsideIsListedForTheUser) {
    StoredFile::takeSetAside();
    int announced = 0;
    auto token = pf::NotificationCenter::defaultCenter().addObserver(StoredFile::kSetAsideNotification,
                                                                      [&](const pf::Notification&) { ++announced; });
    writeFileBytes(stored(), "broken");
    EXPECT_FALSE(StoredFile::loadPropertyList(stored(), Value::Kind::Dictionary, "test settings"));
    writeFileBytes(stored(), kGoodList);
    const auto copy = StoredFile::copyAside(stored(), "test settings", "one entry cannot be read");
    pf::NotificationCenter::defaultCenter().removeObserver(token);

    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, pf::Sandbox::library() / "stored.plist.unreadable-2");
    EXPECT_EQ(announced, 2);
    const auto listed = StoredFile::takeSetAside();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].what, "test settings");
    EXPECT_EQ(listed[0].path, stored());
    EXPECT_EQ(listed[0].aside, pf::Sandbox::library() / "stored.plist.unreadable");
    EXPECT_FALSE(listed[0].copied);
    EXPECT_EQ(listed[1].aside, *copy);
    EXPECT_TRUE(listed[1].copied);
    EXPECT_TRUE(StoredFile::takeSetAside().empty());
}

// A copy of a file that stays: made once for the same bytes, never over an
// earlier copy, and the file itself untouched.
TEST_F(StoredFileTest, ACopyAsideIsMadeOnceAndReplacesNothing) {
    StoredFile::takeSetAside();
    writeFileBytes(pf::Sandbox::library() / "stored.plist.unreadable", "an older copy");
    writeFileBytes(stored(), kGoodList);
    const auto first = StoredFile::copyAside(stored(), "test", "why");
    const auto again = StoredFile::copyAside(stored(), "test", "why");
    ASSERT_TRUE(first);
    EXPECT_EQ(first, again);
    EXPECT_EQ(*first, pf::Sandbox::library() / "stored.plist.unreadable-2");
    EXPECT_EQ(storedContents(*first), kGoodList);
    EXPECT_EQ(storedContents(pf::Sandbox::library() / "stored.plist.unreadable"), "an older copy");
    EXPECT_EQ(storedContents(stored()), kGoodList);
    EXPECT_EQ(StoredFile::takeSetAside().size(), 1u);  // told once

    writeFileBytes(stored(), "changed since");
    const auto third = StoredFile::copyAside(stored(), "test", "why");
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, pf::Sandbox::library() / "stored.plist.unreadable-3");
}

// Documents may be a link to a folder the user keeps elsewhere: the stored
// files in it are read and written there, as every other documents
// operation does; other links on the way are still refused.
TEST_F(StoredFileTest, ADocumentsFolderThatIsALinkIsUsedWhereItLeads) {
    const fs::path documents = pf::Sandbox::documents();
    fs::remove_all(documents);
    fs::create_directory_symlink(elsewhere.path(), documents);
    const fs::path params = documents / ".param" / "globalparams.plist";
    fs::create_directories(params.parent_path());
    ASSERT_TRUE(StoredFile::writePropertyList(params, Value(pf::Dictionary{{"a", "1"}})));
    EXPECT_TRUE(fs::exists(elsewhere.path() / ".param" / "globalparams.plist"));
    auto loaded = StoredFile::loadPropertyList(params, Value::Kind::Dictionary, "test");
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)["a"], Value("1"));
    EXPECT_TRUE(StoredFile::foldersOnTheWayArePlain(params));

    // A link further in is not the documents folder.
    tabulink::test::TempDir other;
    fs::create_directory_symlink(other.path(), documents / "inner");
    EXPECT_FALSE(StoredFile::foldersOnTheWayArePlain(documents / "inner" / "x.plist"));
    // Nor is a link in the Library's place.
    const fs::path library = pf::Sandbox::library();
    fs::rename(library, home() / "Library.real");
    fs::create_directory_symlink(home() / "Library.real", library);
    EXPECT_FALSE(StoredFile::foldersOnTheWayArePlain(library / "Preferences" / "x.plist"));
}

}  // namespace
