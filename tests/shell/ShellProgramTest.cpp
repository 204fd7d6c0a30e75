// The built program, run twice on scripts in one fresh home: the first start
// (samples, templates, markers), the three tabs, a Settings edit, About and
// FAQ, then a restart that keeps the edit and starts nothing anew.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"
#include "shell/RowsenderAppDelegate.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::readFileBytes;

namespace {

using tabulink::test::CommandOutcome;
using tabulink::test::programPath;

class ShellProgramTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is missing: build the tabulink target first";
    }

    CommandOutcome run(const std::string& script, const std::string& moreArguments = "") {
        const fs::path file = dir.path() / "script.txt";
        tabulink::test::writeFileBytes(file, script);
        // English whatever the machine's language; no home of the user's.
        return tabulink::test::runCommand("env LANG=C LC_ALL=C '" + programPath().string() + "' --home '" +
                                          home().string() + "' --script '" + file.string() + "' " + moreArguments);
    }
    fs::path home() const { return dir.path() / "home"; }

    void makeLegacyTemplates() {
        const fs::path folder = home() / "Documents" / ".database";
        fs::create_directories(folder);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder / "tabulink.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "CREATE TABLE smstemplates (templateid INTEGER, template TEXT);"
                               "INSERT INTO smstemplates VALUES (1, 'See you at {Time}, {FirstName}');"
                               "INSERT INTO smstemplates VALUES (2, 'Thanks &@''''a lot&@''''');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    std::string text(const fs::path& path) const {
        auto bytes = readFileBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }

    tabulink::test::TempDir dir;
};

TEST_F(ShellProgramTest, AFirstStartAndARestart) {
    makeLegacyTemplates();
    CommandOutcome first = run(
        "expect \"Tabs: *Files* Contacts Settings\"\n"
        "expect \"This part of Tabulink is not available yet.\"\n"
        "tab Contacts\n"
        "expect \"Navigation: Contacts\"\n"
        "tab Settings\n"
        "expect \"Send Interval | 3 seconds\"\n"
        "tap-row \"Send Interval\"\n"
        "clear\n"
        "type \"7.5\"\n"
        "tap \"Save\"\n"
        "expect \"Send Interval | 7.5 seconds\"\n"
        "tap-row \"About\"\n"
        "expect \"Version | 3.3.10\"\n"
        "back\n"
        "tap-row \"FAQ\"\n"
        "expect \"1. What does Tabulink do?\"\n"
        "expect-not \"one personalised text message\"\n"
        "tap-row \"1. What does Tabulink do?\"\n"
        "expect \"one personalised text message\"\n"
        "back\n"
        "expect \"Tabs: Files Contacts *Settings*\"\n");
    ASSERT_EQ(first.status, 0) << first.output;
    // The crash reporter is not part of the program yet, and says so.
    EXPECT_NE(first.output.find("Warning: Could not enable crash reporter: Crash reporting is not available yet."),
              std::string::npos)
        << first.output;

    const fs::path documents = home() / "Documents";
    for (const std::string& name : RowsenderAppDelegate::sampleFileNames()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFileBytes(documents / name), readFileBytes(tabulink::test::resourcesPath() / name));
    }
    const fs::path templates = home() / "Library" / "MessageTemplates" / "templates.plist";
    const std::string archive = text(templates);
    EXPECT_NE(archive.find("<string>#1</string>"), std::string::npos) << archive;
    EXPECT_NE(archive.find("See you at {Time}, {FirstName}"), std::string::npos) << archive;
    EXPECT_NE(archive.find("<string>#2</string>"), std::string::npos) << archive;
    EXPECT_NE(archive.find("Thanks \"a lot\""), std::string::npos) << archive;
    auto defaults = pf::PropertyList::readFile(home() / "Library" / "Preferences" / "Tabulink.plist");
    ASSERT_TRUE(defaults && defaults->isDictionary());
    EXPECT_EQ((*defaults)["FirstInstalled"].stringValue(), "Yes");
    EXPECT_EQ((*defaults)["FirstInstalled_3_3_2"].stringValue(), "Yes");
    auto params = pf::PropertyList::readFile(documents / ".param" / "globalparams.plist");
    ASSERT_TRUE(params && params->isDictionary());
    EXPECT_EQ((*params)["SMS_SEND_INTERVAL"].stringValue(), "7.5");

    // The restart: the edit stays, and nothing of the first start comes again.
    fs::remove(documents / "sample.csv");
    CommandOutcome second = run(
        "tab Settings\n"
        "expect \"Send Interval | 7.5 seconds\"\n"
        "expect \"Group Send Interval | 15 seconds\"\n");
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_FALSE(fs::exists(documents / "sample.csv"));
    EXPECT_EQ(text(templates), archive);
}

}  // namespace

namespace {

// A file handed over on the command line lands in the documents folder; one
// that is there already is replaced only when the user says Yes.
TEST_F(ShellProgramTest, AFileHandedOverIsTakenIn) {
    const fs::path offered = dir.path() / "my list.csv";
    tabulink::test::writeFileBytes(offered, "Mobile\n555\n");
    const std::string open = "--open '" + offered.string() + "'";

    CommandOutcome first = run("expect \"Tabs: *Files* Contacts Settings\"\n", open);
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(text(home() / "Documents" / "my list.csv"), "Mobile\n555\n");

    tabulink::test::writeFileBytes(offered, "Mobile\n777\n");
    CommandOutcome no = run("expect \"already exists\"\nalert \"No\"\n", open);
    ASSERT_EQ(no.status, 0) << no.output;
    EXPECT_EQ(text(home() / "Documents" / "my list.csv"), "Mobile\n555\n");

    CommandOutcome yes = run("expect \"already exists\"\nalert \"Yes\"\n", open);
    ASSERT_EQ(yes.status, 0) << yes.output;
    EXPECT_EQ(text(home() / "Documents" / "my list.csv"), "Mobile\n777\n");
}

}  // namespace
