// The program's command line as a Linux user meets it: the help, a new or
// broken home, and the program installed under a prefix.
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::CommandOutcome;
using tabulink::test::ProgramRun;
using tabulink::test::programPath;
using Arguments = std::vector<std::string>;

namespace {

// Wraps a path in single quotes so that a path with a space stays one word in the shell command
// that runCommand builds.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Each test gets a fresh TempDir in `dir`, which holds that test's homes, script files and install
// prefix.
class CommandLineTest : public testing::Test {
protected:
    void SetUp() override {
        // Failing here stops the test with a hint to build first, instead of letting every later
        // run fail for the same reason.
        ASSERT_TRUE(fs::exists(programPath())) << programPath() << " is missing: build the tabulink target first";
    }

    // `program` with these arguments, in English, without a terminal, on the
    // virtual clock, and without the test's own resources folder unless
    // `resources` is set.
    static ProgramRun::Ended run(const fs::path& program, Arguments arguments, bool resources = true) {
        // Every run sets the passphrase variable. With `resources` false, TABULINK_RESOURCES is
        // removed from the environment, so the program has to find its resources on its own, as an
        // installed copy would.
        return ProgramRun::run({.arguments = std::move(arguments),
                                .variables = {{"TABULINK_KEYCHAIN_PASSPHRASE", "x"}},
                                .virtualClock = true,
                                .program = program,
                                .removedVariables = resources ? Arguments{} : Arguments{"TABULINK_RESOURCES"}});
    }
    // Every call writes to the same script.txt, so a later call replaces the earlier script. The
    // returned path is what --script is given.
    fs::path script(const std::string& text) {
        const fs::path p = dir.path() / "script.txt";
        tabulink::test::writeFileBytes(p, text);
        return p;
    }

    tabulink::test::TempDir dir;
};

// The TABULINK_ variables the program's sources read (tests and benchmarks
// aside), found in the sources themselves so that a new one cannot go
// unmentioned.
std::set<std::string> variablesInSources() {
    // Folders missing under this root are skipped, so a wrong root gives an empty set, and the
    // size check in the help test catches that.
    const fs::path root = std::getenv("TABULINK_SOURCE_DIR");
    // Only quoted literals of capitals and underscores match. For example, the literal
    // "TABULINK_RESOURCES" puts TABULINK_RESOURCES in group 1, while a name with a digit or lower
    // case would not match.
    const std::regex name("\"(TABULINK_[A-Z_]+)\"");
    std::set<std::string> found;
    for (const char* folder : {"platform", "core", "shell", "http", "sms", "compose", "contacts", "upload",
                               "crashreporter"}) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto ext = entry.path().extension();
            // Only regular .cpp and .h files are read; any other file is skipped.
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const auto bytes = tabulink::test::readFileBytes(entry.path());
            const std::string text(bytes.begin(), bytes.end());
            // The set keeps each name once, however many files mention it.
            for (std::sregex_iterator m(text.begin(), text.end(), name), end; m != end; ++m) found.insert((*m)[1]);
        }
    }
    return found;
}

}  // namespace

TEST_F(CommandLineTest, HelpListsTheOptionsEveryVariableAndWhereThingsAre) {
    const fs::path home = dir.path() / "my home";
    const auto variables = variablesInSources();
    // Fewer than eight names means the search went wrong, so the checks below would prove nothing.
    ASSERT_GE(variables.size(), 8u);  // the search found the sources
    // The home is named wherever it stands among the options.
    for (const Arguments& arguments : {Arguments{"--home", home.string(), "--help"},
                                       Arguments{"--home", home.string(), "-h"},
                                       Arguments{"--help", "--home", home.string()}}) {
        // Labels a failure with the first argument of the case that failed.
        SCOPED_TRACE(arguments.front());
        const auto r = run(programPath(), arguments);
        EXPECT_EQ(r.status, 0) << r.output;
        // Every variable found in the sources must be named in the help output, so adding one
        // without documenting it fails here.
        for (const std::string& v : variables) EXPECT_NE(r.output.find(v), std::string::npos) << v << "\n" << r.output;
        // The home paths contain "my home" with its space, so the help has to print them whole,
        // and the Documents and Outbox paths must be shown under the home that was given.
        for (const std::string& text :
             {std::string("--home DIR"), std::string("--open FILE"), std::string("--script FILE"),
              std::string("--import-contacts FILE.vcf"), std::string("--container NAME"),
              std::string("--groups-from-categories"), std::string("--crash-log FILE"), std::string("--version"), std::string("SSL_CERT_FILE"), std::string("LANG"), std::string("http_proxy"),
              home.string(), (home / "Documents").string(), (home / "Library" / "Outbox").string(),
              std::string("standard error"), std::string("[S.R]"), std::string("type-secret")}) {
            EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
        }
        // Help makes nothing.
        EXPECT_FALSE(fs::exists(home));
    }
}

TEST_F(CommandLineTest, ANewHomeIsAnnouncedOnceAndOneThatCannotBeMadeSaysWhy) {
    // The "typo" folder does not exist, so making this home also means making its parent.
    const fs::path home = dir.path() / "typo" / "home";
    const fs::path file = script("expect \"Files\"\n");
    auto r = run(programPath(), {"--home", home.string(), "--script", file.string()});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("created a new home at " + home.string()), std::string::npos) << r.output;
    // Creating the home also created Documents inside it.
    EXPECT_TRUE(fs::is_directory(home / "Documents"));

    // A second start on the same home must not announce it again.
    r = run(programPath(), {"--home", home.string(), "--script", file.string()});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("created a new home"), std::string::npos) << r.output;

    // A file where the home should be: the system's reason, and no start.
    const fs::path taken = dir.path() / "taken";
    // A regular file stands where the home should be. Making Documents under it then fails, and
    // the system's "Not a directory" text has to reach the output.
    tabulink::test::writeFileBytes(taken, "not a folder");
    r = run(programPath(), {"--home", taken.string(), "--script", file.string()});
    // Status 1 with no "created" message: the program gave up before starting.
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("cannot prepare the home folder " + taken.string() + ": create " +
                            (taken / "Documents").string() + ": Not a directory"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("created a new home"), std::string::npos) << r.output;
}

TEST_F(CommandLineTest, AnInstalledProgramFindsItsResourcesAndOneWithoutThemSaysWhereItLooked) {
    const fs::path prefix = dir.path() / "prefix";
    // The build folder is the one that holds the program, and cmake installs it into the temporary
    // prefix.
    const fs::path build = programPath().parent_path();
    // TABULINK_CMAKE_COMMAND is a macro supplied to the test build, naming the cmake to run.
    const CommandOutcome install = tabulink::test::runCommand(std::string(TABULINK_CMAKE_COMMAND) + " --install " +
                                                              quoted(build) + " --prefix " + quoted(prefix));
    ASSERT_EQ(install.status, 0) << install.output;
    const fs::path installed = prefix / "bin" / "tabulink";
    ASSERT_TRUE(fs::is_regular_file(installed)) << install.output;
    // The install has to place the resources under share/tabulink next to bin.
    EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "tabulink" / "en.lproj" / "Localizable.strings"));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "tabulink" / "sample.csv"));

    // Started from there, with nothing pointing at the source tree.
    const fs::path home = dir.path() / "home";
    // Passing false removes TABULINK_RESOURCES, so the installed binary must find share/tabulink
    // itself. The script then checks the Files tab, the sample file and the FAQ text read from
    // those resources.
    auto r = run(installed,
                 {"--home", home.string(), "--script",
                  script("expect \"Tabs: *Files* Contacts Settings\"\nexpect \"sample.csv\"\n"
                         "tab Settings\ntap-row \"FAQ\"\nexpect \"What does Tabulink do?\"\n")},
                 false);
    EXPECT_EQ(r.status, 0) << r.output;
    // A new home is seeded with sample.csv from the installed resources.
    EXPECT_TRUE(fs::is_regular_file(home / "Documents" / "sample.csv"));
    r = run(installed, {"--help"}, false);
    // Help names the resources folder it actually found.
    EXPECT_NE(r.output.find((prefix / "share" / "tabulink").string()), std::string::npos) << r.output;

    // Without its resources it starts nothing and says where it looked.
    fs::remove_all(prefix / "share");
    // With share removed, the run has to stop before the script does anything.
    r = run(installed, {"--home", home.string(), "--script", script("dump\n")}, false);
    EXPECT_EQ(r.status, 1) << r.output;
    // Both places are listed in the order searched: bin/resources beside the binary first, then
    // share/tabulink.
    EXPECT_NE(r.output.find("the resources folder is missing: looked for " + (prefix / "bin" / "resources").string() +
                            " and " + (prefix / "share" / "tabulink").string()),
              std::string::npos)
        << r.output;
}
