// The built program, run twice on scripts in one fresh home: the first start
// (samples, templates, markers), the three tabs, a Settings edit, About and
// FAQ, then a restart that keeps the edit and starts nothing anew.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"
#include "shell/RowsenderAppDelegate.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::readFileBytes;

namespace {

using tabulink::test::ProgramRun;
using tabulink::test::programPath;
using Arguments = std::vector<std::string>;

class ShellProgramTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is missing: build the tabulink target first";
    }

    ProgramRun::Ended run(const std::string& script, const Arguments& moreArguments = {}) {
        const fs::path file = dir.path() / "script.txt";
        tabulink::test::writeFileBytes(file, script);
        Arguments arguments = ProgramRun::scriptArguments(home(), file);
        arguments.insert(arguments.end(), moreArguments.begin(), moreArguments.end());
        return program(arguments);
    }
    // The program with these arguments and variables, `input` on its
    // standard input. English whatever the machine's language; no home of
    // the user's. The scripts' waits on the virtual clock: they cost no time.
    ProgramRun::Ended program(Arguments arguments, std::map<std::string, std::string> variables = {},
                              std::string input = {}) {
        return ProgramRun::run({.arguments = std::move(arguments),
                                .variables = std::move(variables),
                                .virtualClock = true,
                                .input = std::move(input)});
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
    ProgramRun::Ended first = run(
        "expect \"Tabs: *Files* Contacts Settings\"\n"
        "expect \"sample.csv\"\n"
        "tab Contacts\n"
        "expect \"Navigation: [Refresh] Contacts [Compose]\"\n"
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
    // The crash reporter is enabled without a word, and the start warns of
    // nothing.
    EXPECT_EQ(first.output.find("crash reporter"), std::string::npos) << first.output;
    EXPECT_EQ(first.output.find("[warning]"), std::string::npos) << first.output;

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
    ProgramRun::Ended second = run(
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
    const Arguments open = {"--open", offered.string()};

    ProgramRun::Ended first = run("expect \"Tabs: *Files* Contacts Settings\"\n", open);
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(text(home() / "Documents" / "my list.csv"), "Mobile\n555\n");
    // Copied, as the help says: the user's own file stays where it was.
    EXPECT_EQ(text(offered), "Mobile\n555\n");

    tabulink::test::writeFileBytes(offered, "Mobile\n777\n");
    ProgramRun::Ended no = run("expect \"already exists\"\nalert \"No\"\n", open);
    ASSERT_EQ(no.status, 0) << no.output;
    EXPECT_EQ(text(home() / "Documents" / "my list.csv"), "Mobile\n555\n");

    ProgramRun::Ended yes = run("expect \"already exists\"\nalert \"Yes\"\n", open);
    ASSERT_EQ(yes.status, 0) << yes.output;
    EXPECT_EQ(text(home() / "Documents" / "my list.csv"), "Mobile\n777\n");
    EXPECT_EQ(text(offered), "Mobile\n777\n");
}

// A file that cannot be handed over says why on the screen, and nothing is
// taken in; a name the program keeps for itself is refused.
TEST_F(ShellProgramTest, ABadOpenSaysWhyOnTheScreen) {
    fs::create_directories(dir.path() / "folder.csv");
    tabulink::test::writeFileBytes(dir.path() / ".param", "<plist><dict/></plist>");
    const struct {
        fs::path file;
        const char* shown;
    } cases[] = {
        {dir.path() / "missing.csv", "could not be opened: there is no such file"},
        {dir.path() / "folder.csv", "could not be opened: it is a folder"},
        {dir.path() / ".param", "The name .param is kept for the app's own files."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        ProgramRun::Ended outcome =
            run(std::string("expect \"") + c.shown + "\"\nalert \"OK\"\n", {"--open", c.file.string()});
        EXPECT_EQ(outcome.status, 0) << outcome.output;
    }
    EXPECT_TRUE(fs::is_directory(home() / "Documents" / ".param"));
    EXPECT_TRUE(fs::exists(home() / "Documents" / ".param" / "globalparams.plist"));
    EXPECT_FALSE(fs::exists(home() / "Documents" / "folder.csv"));
}

// What a user mistypes on the command line gets a message naming it.
TEST_F(ShellProgramTest, MistakesOnTheCommandLineAreNamed) {
    fs::create_directories(dir.path() / "scripts");
    const struct {
        Arguments arguments;
        const char* message;
    } cases[] = {
        {.arguments = {"--home"}, .message = "tabulink: --home needs a folder"},
        {.arguments = {"--home", ""}, .message = "tabulink: --home needs a folder"},
        {.arguments = {"--open"}, .message = "tabulink: --open needs a file"},
        {.arguments = {"--home", home().string(), "--script"}, .message = "tabulink: --script needs a file"},
        {.arguments = {"--home", home().string(), "--script", (dir.path() / "scripts").string()},
         .message = "is a folder"},
        {.arguments = {"--home", home().string(), "--script", (dir.path() / "none.txt").string()},
         .message = "cannot read the script"},
        {.arguments = {"--colour"}, .message = "tabulink: unknown argument \"--colour\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " ... " + c.arguments.back() : ""));
        ProgramRun::Ended outcome = program(c.arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
    }
}

TEST_F(ShellProgramTest, WithoutItsResourcesTheProgramSaysWhereItLooked) {
    const fs::path missing = dir.path() / "no-resources";
    ProgramRun::Ended outcome =
        program({"--home", home().string(), "--script", "-"}, {{"TABULINK_RESOURCES", missing.string()}});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.output.find("resources folder is missing: looked for " + missing.string()), std::string::npos)
        << outcome.output;
    EXPECT_FALSE(fs::exists(home()));
}

// The system's own bar buttons and the search field speak the device's
// language; scripts still name them in English.
TEST_F(ShellProgramTest, TheSystemsOwnButtonsSpeakTheDevicesLanguage) {
    const struct {
        const char* language;
        const char* refresh;  // the Files tab's system button
        const char* search;   // its search field, which has no placeholder
        const char* save;     // the sheet screen's system button
        const char* cancel;   // the value editor's system button
    } languages[] = {
        {"C", "[Refresh]", "Field \"Search\"", "[Save]", "[Cancel]"},
        {"de_DE.UTF-8", "[Aktualisieren]", "Field \"Suchen\"", "[Sichern]", "[Abbrechen]"},
        {"ja_JP.UTF-8", "[\u66F4\u65B0]", "Field \"\u691C\u7D22\"", "[\u4FDD\u5B58]",
         "[\u30AD\u30E3\u30F3\u30BB\u30EB]"},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        fs::remove_all(home());
        const ProgramRun::Ended outcome = program({"--home", home().string()},
                                                  {{"LANG", l.language}, {"LC_ALL", l.language}},
                                                  "dump\n"
                                                  "tap \"Refresh\"\n"
                                                  "tap \"Search\"\n"
                                                  "type \"sample3\"\n"
                                                  "tap-row \"sample3.xls\"\n"
                                                  "dump\n"
                                                  "tab Settings\n"
                                                  "tap-row \"Send Interval\"\n"
                                                  "dump\n"
                                                  "tap \"Cancel\"\n"
                                                  "expect-not \"" + std::string(l.cancel) + "\"\n");
        EXPECT_EQ(outcome.status, 0) << outcome.output;
        for (const char* shown : {l.refresh, l.search, l.save, l.cancel})
            EXPECT_NE(outcome.output.find(shown), std::string::npos) << shown << "\n" << outcome.output;
    }
}

// The example in the README runs as written, piped into the program, and
// quit ends a script as it ends the prompt.
TEST_F(ShellProgramTest, TheReadmeExampleRunsAsWritten) {
    const char* source = std::getenv("TABULINK_SOURCE_DIR");
    ASSERT_TRUE(source);
    std::istringstream readme(text(fs::path(source) / "README.md"));
    std::string line, example;
    bool inExample = false;
    while (std::getline(readme, line)) {
        if (line.find("For example:") != std::string::npos) {
            inExample = true;
            continue;
        }
        if (!inExample) continue;
        if (line.rfind("    ", 0) == 0) {
            example += line.substr(4) + "\n";
        } else if (!line.empty()) {
            break;
        }
    }
    ASSERT_NE(example.find("quit"), std::string::npos) << example;
    // The example names tabs, rows and buttons in English; it runs as well
    // where the screens speak German.
    const struct {
        const char* language;
        const char* interval;  // the Send Interval row as that language shows it
        const char* tabs;
    } languages[] = {
        {"C", "Send Interval | 5 seconds", "Tabs: Files Contacts *Settings*"},
        {"de_DE.UTF-8", "Sendeintervall | 5 Sekunden", "Tabs: Dateien Kontakte *Einstellungen*"},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        fs::remove_all(home());
        // After quit nothing runs: this line would fail.
        ProgramRun::Ended outcome = program({"--home", home().string()}, {{"LANG", l.language}, {"LC_ALL", l.language}},
                                            example + "tap \"No such button\"\n");
        EXPECT_EQ(outcome.status, 0) << outcome.output;
        EXPECT_NE(outcome.output.find(l.interval), std::string::npos) << outcome.output;
        EXPECT_NE(outcome.output.find(l.tabs), std::string::npos) << outcome.output;
        // A script writes the screen only where it says dump: once.
        std::size_t shown = 0;
        for (std::size_t at = outcome.output.find("Tabs: "); at != std::string::npos;
             at = outcome.output.find("Tabs: ", at + 1))
            ++shown;
        EXPECT_EQ(shown, 1u) << outcome.output;
    }
}

}  // namespace
