/*
 * Tests the preference store returned by UserDefaults::standard(), which lives at
 * Library/Preferences/Tabulink.plist under the current sandbox home. Switching homes with
 * Sandbox::setHome gives a store with no entries, and switching back makes standard() load what an
 * earlier synchronize wrote. Pending changes must reach the old home's file when the home changes,
 * even without synchronize. Unparsable files, FIFOs and symlinks at the file's path are not read:
 * the store starts empty and the old entry is moved to a ".unreadable" name instead of being
 * overwritten.
 */
#include "platform/foundation/UserDefaults.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/TestSupport.h"

namespace {

using pf::UserDefaults;
using pf::Value;

// Adds nothing to the base fixture; home() is the directory each test starts in, and tests that
// switch homes restore it.
class UserDefaultsTest : public tabulink::test::TempHomeTest {};

TEST_F(UserDefaultsTest, ValuesOfEveryKindSurviveAReload) {
    UserDefaults& d = UserDefaults::standard();
    // The file path is fixed relative to the home, and a fresh home starts with no entries.
    EXPECT_EQ(d.path(), home() / "Library/Preferences/Tabulink.plist");
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
    d.setString("Yes", "FirstInstalled");
    d.setInteger(-7, "vt_smsProgressNo");
    d.setDouble(59.9139, "vt_location_picker_coordinate_latitude");
    d.setBool(true, "flag");
    d.setObject(pf::Date{1709296205.5}, "when");
    d.setObject(pf::Data{{0, 1, 2}}, "blob");
    d.setObject(pf::Array{"a", "b"}, "list");
    d.setObject(pf::Dictionary{{"k", 1}}, "dict");
    // Writes every kind to disk so the reload below has something to read.
    ASSERT_TRUE(d.synchronize());

    // A new home, then back: the second visit reads the file.
    tabulink::test::TempDir other;
    // The empty home proves nothing from the first home leaks into a new store.
    ASSERT_TRUE(pf::Sandbox::setHome(other.path()));
    EXPECT_TRUE(UserDefaults::standard().objectForKey("FirstInstalled").isNull());
    // Returning to the first home makes standard() load the file written above, so every typed
    // reader is tested against read-back values.
    ASSERT_TRUE(pf::Sandbox::setHome(home()));
    UserDefaults& again = UserDefaults::standard();
    EXPECT_EQ(again.stringForKey("FirstInstalled"), "Yes");
    EXPECT_EQ(again.integerForKey("vt_smsProgressNo"), -7);
    EXPECT_EQ(again.doubleForKey("vt_location_picker_coordinate_latitude"), 59.9139);
    EXPECT_TRUE(again.boolForKey("flag"));
    EXPECT_EQ(again.dateForKey("when"), pf::Date{1709296205.5});
    EXPECT_EQ(again.dataForKey("blob"), (pf::Data{{0, 1, 2}}));
    EXPECT_EQ(again.stringArrayForKey("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(again.dictionaryForKey("dict"), (pf::Dictionary{{"k", 1}}));

    // The file is a plain property list another reader can take.
    auto file = pf::PropertyList::readFile(home() / "Library/Preferences/Tabulink.plist");
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["FirstInstalled"], Value("Yes"));
}

TEST_F(UserDefaultsTest, ReadersConvertLeniently) {
    UserDefaults& d = UserDefaults::standard();
    d.setString("3abc", "text");
    d.setString("YES", "yes");
    d.setInteger(12, "number");
    d.setDouble(2.5, "real");
    d.setObject(pf::Array{1}, "list");
    // Each row gives what the four typed readers return for one stored value. A string yields its
    // leading integer, and "YES" reads true but as zero. A double truncates to an integer, and an
    // array or missing key gives empty, zero and false.
    const struct {
        const char* key;
        std::string text;
        long long integer;
        double real;
        bool boolean;
    } cases[] = {
        {"text", "3abc", 3, 3, true},
        {"yes", "YES", 0, 0, true},
        {"number", "12", 12, 12, true},
        {"real", "2.5", 2, 2.5, true},
        {"list", "", 0, 0, false},
        {"missing", "", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(d.stringForKey(c.key), c.text);
        EXPECT_EQ(d.integerForKey(c.key), c.integer);
        EXPECT_EQ(d.doubleForKey(c.key), c.real);
        EXPECT_EQ(d.boolForKey(c.key), c.boolean);
    }
    // A string is never turned into a list or a date; those readers return an empty result.
    EXPECT_FALSE(d.stringArrayForKey("text"));
    EXPECT_FALSE(d.dateForKey("text"));
}

TEST_F(UserDefaultsTest, RemovalIsPersistedToo) {
    UserDefaults& d = UserDefaults::standard();
    d.setString("True", "ios7issue_remind_me");
    d.setString("keep", "other");
    ASSERT_TRUE(d.synchronize());
    d.removeObjectForKey("ios7issue_remind_me");
    // Setting a null Value deletes the key just as removeObjectForKey does, so the written file is
    // an empty dictionary.
    d.setObject(Value(), "other");  // null removes as well
    ASSERT_TRUE(d.synchronize());
    auto file = pf::PropertyList::readFile(d.path());
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, Value(pf::Dictionary{}));
}

TEST_F(UserDefaultsTest, PendingChangesAreWrittenWhenTheHomeChanges) {
    // The value is only in memory; changing home must flush it to the first home's file.
    UserDefaults::standard().setString("Yes", "FirstInstalled_3_3_2");  // no synchronize
    tabulink::test::TempDir other;
    ASSERT_TRUE(pf::Sandbox::setHome(other.path()));
    UserDefaults::standard();
    auto file = pf::PropertyList::readFile(home() / "Library/Preferences/Tabulink.plist");
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["FirstInstalled_3_3_2"], Value("Yes"));
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsMovedAsideNotOverwritten) {
    tabulink::test::TempDir other;
    ASSERT_TRUE(pf::Sandbox::setHome(other.path()));
    const auto prefs = other.path() / "Library/Preferences";
    // A truncated plist that cannot be parsed.
    tabulink::test::writeFileBytes(prefs / "Tabulink.plist", "<plist><dict><key>a</key>");
    UserDefaults& d = UserDefaults::standard();
    EXPECT_TRUE(d.dictionaryRepresentation().empty());
    d.setString("v", "k");
    ASSERT_TRUE(d.synchronize());
    // After synchronize, the unparsable bytes survive unchanged under the ".unreadable" suffix
    // while new entries take the usual name.
    auto kept = tabulink::test::readFileBytes(prefs / "Tabulink.plist.unreadable");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "<plist><dict><key>a</key>");
    // Restores the fixture's home so the rest of the run sees it.
    ASSERT_TRUE(pf::Sandbox::setHome(home()));
}

// A FIFO where the file belongs would make reading wait for ever, and a link
// would lead out of the home: neither is read; the defaults start empty.
TEST_F(UserDefaultsTest, OnlyARegularFileIsRead) {
    tabulink::test::TempDir other;
    tabulink::test::writeFileBytes(other.path() / "elsewhere.plist",
                                   "<plist><dict><key>k</key><string>outside</string></dict></plist>");
    // Each kind gets its own fresh home so the two cases cannot affect each other.
    for (const char* kind : {"fifo", "link"}) {
        SCOPED_TRACE(kind);
        tabulink::test::TempDir next;
        const auto prefs = next.path() / "Library/Preferences";
        std::filesystem::create_directories(prefs);
        if (std::string(kind) == "fifo") {
            ASSERT_EQ(::mkfifo((prefs / "Tabulink.plist").c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink(other.path() / "elsewhere.plist", prefs / "Tabulink.plist");
        }
        ASSERT_TRUE(pf::Sandbox::setHome(next.path()));
        UserDefaults& d = UserDefaults::standard();
        EXPECT_TRUE(d.dictionaryRepresentation().empty());
        d.setString("v", "k");
        EXPECT_TRUE(d.synchronize());
        // symlink_status looks at the path itself, so this shows the FIFO or link was replaced by
        // a regular file rather than written through.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(prefs / "Tabulink.plist")));
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(prefs / "Tabulink.plist.unreadable")));
    }
    // The link's target still holds its original text, so synchronize did not write through the
    // link.
    auto outside = tabulink::test::readFileBytes(other.path() / "elsewhere.plist");
    EXPECT_NE(std::string(outside.begin(), outside.end()).find("outside"), std::string::npos);
    ASSERT_TRUE(pf::Sandbox::setHome(home()));
}

}  // namespace
