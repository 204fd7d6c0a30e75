// The built program on a script: the templates a first start brings over
// from the legacy database are listed, searched and edited from the
// Settings tab.
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/model/VTMessageTemplate.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

TEST(ComposeProgramTest, TheSettingsTemplatesRowLeadsToTheTemplates) {
    // The path of the built program; the case stops here when it is missing.
    const fs::path program = tabulink::test::programPath();
    ASSERT_TRUE(fs::exists(program)) << program << " is missing: build the tabulink target first";
    tabulink::test::TempDir dir;
    const fs::path home = dir.path() / "home";
    // The legacy database lies in Documents/.database under the run's home, where the first start
    // reads it.
    const fs::path legacy = home / "Documents" / ".database";
    fs::create_directories(legacy);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((legacy / "tabulink.db").c_str(), &db), SQLITE_OK);
    // The legacy table holds two templates; the first contains a {FirstName} placeholder.
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE smstemplates (templateid INTEGER, template TEXT);"
                           "INSERT INTO smstemplates VALUES (1, 'See you at the harbour, {FirstName}');"
                           "INSERT INTO smstemplates VALUES (2, 'Thanks a lot');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    const fs::path script = dir.path() / "script.txt";
    // The script lists both rows, then searches for "harb", which leaves only #1. It then edits
    // #2's subject to "Thanks", which the last expect reads back as the row "[0.1] Thanks | Thanks
    // a lot".
    tabulink::test::writeFileBytes(script,
                                   "tab Settings\n"
                                   "tap-row \"Templates\"\n"
                                   "expect \"Navigation: [< Settings] Templates [Edit]\"\n"
                                   "expect \"[0.0] #1 | See you at the harbour, {FirstName}\"\n"
                                   "expect \"[0.1] #2 | Thanks a lot\"\n"
                                   "tap \"Search\"\n"
                                   "type \"harb\"\n"
                                   "wait 1\n"
                                   "expect \"[0.0] #1 | See you at the harbour, {FirstName}\"\n"
                                   "expect-not \"Thanks a lot\"\n"
                                   "tap \"Cancel\"\n"
                                   "tap \"Edit\"\n"
                                   "tap-row \"#2\"\n"
                                   "tap-row 0 0\n"
                                   "clear\n"
                                   "type \"Thanks\"\n"
                                   "tap \"Done\"\n"
                                   "tap \"Done\"\n"
                                   "expect \"[0.1] Thanks | Thanks a lot\"\n");
    // The script's waits on the virtual clock: they cost no time.
    using tabulink::test::ProgramRun;
    const auto outcome =
        ProgramRun::run({.arguments = ProgramRun::scriptArguments(home, script), .virtualClock = true});
    // The program's output is shown when the exit status is not 0.
    EXPECT_EQ(outcome.status, 0) << outcome.output;

    // The saved store is a property list whose root is an array of keyed-archived templates. Index
    // 1 is template #2, which should hold the edited subject and the content from the legacy row.
    auto stored = pf::PropertyList::readFile(home / "Library" / "MessageTemplates" / "templates.plist");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->arrayValue().size(), 2u);
    auto second = std::dynamic_pointer_cast<VTMessageTemplate>(
        pf::KeyedUnarchiver::objectFromValue(stored->arrayValue()[1]));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->templateSubject, "Thanks");
    EXPECT_EQ(second->templateContent, "Thanks a lot");
}

}  // namespace
