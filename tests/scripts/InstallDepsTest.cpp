// scripts/install-deps installs what is asked for and no more: what `make
// run` and `make install` need comes without node, npm or the npm registry;
// only --tests (make test) reaches for the browser tests' tools. The script
// runs with stand-ins for the package tools on a PATH of their own
// (dpkg-query answers from a list of what is missing, apt-get and sudo write
// down what they were asked), so nothing is installed, and the npm registry
// is one that cannot be reached.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::ProgramRun;

namespace {

class InstallDepsTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bin());
        // The few commands the script runs, and no node or npm among them.
        for (const char* tool : {"bash", "grep", "sed", "id", "dirname", "printf"}) {
            for (const char* folder : {"/usr/bin", "/bin"}) {
                const fs::path real = fs::path(folder) / tool;
                if (fs::exists(real)) {
                    fs::create_symlink(real, bin() / tool);
                    break;
                }
            }
        }
        stub("dpkg-query",
             "package=\"${@: -1}\"\n"
             "echo \"$package\" >> \"$STUB_QUERIED\"\n"
             "if grep -qx -- \"$package\" \"$STUB_MISSING\"; then\n"
             "  echo \"dpkg-query: no packages found matching $package\" >&2\n"
             "  exit 1\n"
             "fi\n"
             "printf 'install ok installed'\n");
        stub("apt-get", "echo \"apt-get $*\" >> \"$STUB_CALLS\"\n");
        stub("sudo", "exec \"$@\"\n");
        for (const char* untouchable : {"node", "npm", "npx", "curl", "wget"})
            stub(untouchable, "echo \"" + std::string(untouchable) + " $*\" >> \"$STUB_CALLS\"\nexit 1\n");
    }

    fs::path bin() const { return dir_.path() / "bin"; }

    void stub(const std::string& name, const std::string& body) {
        tabulink::test::writeFileBytes(bin() / name, "#!/bin/bash\n" + body);
        fs::permissions(bin() / name, fs::perms::owner_all);
    }

    std::string text(const fs::path& path) const {
        if (!fs::exists(path)) return "";
        const auto bytes = tabulink::test::readFileBytes(path);
        return std::string(bytes.begin(), bytes.end());
    }

    // Runs `script` with `arguments`, the packages in `missing` absent.
    ProgramRun::Ended run(const fs::path& script, const std::vector<std::string>& arguments,
                          const std::string& missing) {
        tabulink::test::writeFileBytes(dir_.path() / "missing", missing);
        fs::remove(dir_.path() / "calls");
        fs::remove(dir_.path() / "queried");
        std::vector<std::string> all = {script.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return ProgramRun::run({.arguments = all,
                                .variables = {{"PATH", bin().string()},
                                              {"STUB_MISSING", (dir_.path() / "missing").string()},
                                              {"STUB_CALLS", (dir_.path() / "calls").string()},
                                              {"STUB_QUERIED", (dir_.path() / "queried").string()},
                                              {"npm_config_registry", "http://127.0.0.1:9/"}},
                                .program = bin() / "bash",
                                .secondsLimit = 60});
    }

    static fs::path theScript() { return fs::path(std::getenv("TABULINK_SOURCE_DIR")) / "scripts" / "install-deps"; }

    // A tree of its own for the script: its lock file `lock`, and the driver
    // of version `installed` in tests/node_modules (none when empty), so that
    // nothing the script does reaches the sources' own tests/node_modules.
    fs::path treeWith(const std::string& lock, const std::string& installed) {
        const fs::path tree = dir_.path() / "tree";
        fs::remove_all(tree);
        fs::create_directories(tree / "scripts");
        fs::create_directories(tree / "tests");
        fs::copy_file(theScript(), tree / "scripts" / "install-deps");
        tabulink::test::writeFileBytes(tree / "tests" / "package-lock.json", lock);
        if (!installed.empty()) {
            const fs::path driver = tree / "tests" / "node_modules" / "playwright-core";
            fs::create_directories(driver);
            tabulink::test::writeFileBytes(driver / "package.json", "{\"version\": \"" + installed + "\"}\n");
        }
        return tree / "scripts" / "install-deps";
    }

    tabulink::test::TempDir dir_;
};

}  // namespace

TEST_F(InstallDepsTest, WhatTheProgramNeedsComesWithoutNodeOrTheNpmRegistry) {
    const struct {
        const char* name;
        const char* missing;    // one package a line
        const char* installed;  // what apt-get is asked to install, or "" for nothing
    } cases[] = {
        {"everything there", "", ""},
        {"a library missing, and the tests' tools too", "libedit-dev\nchromium\nnodejs\nnpm\nclang\n",
         "apt-get install -y -qq --no-install-recommends libedit-dev\n"},
        {"the tests' tools alone missing", "chromium\nnodejs\nnpm\nlibgtest-dev\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ended = run(theScript(), {}, c.missing);
        EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;
        const std::string calls = text(dir_.path() / "calls");
        if (*c.installed) {
            EXPECT_NE(calls.find("apt-get update"), std::string::npos) << calls;
            EXPECT_NE(calls.find(c.installed), std::string::npos) << calls;
        } else {
            EXPECT_EQ(calls, "");
        }
        for (const char* never : {"node", "npm", "chromium", "clang", "libgtest-dev"})
            EXPECT_EQ(calls.find(never), std::string::npos) << never << "\n" << calls;
        // What the tests need is not even looked for.
        const std::string queried = text(dir_.path() / "queried");
        EXPECT_NE(queried.find("libsqlite3-dev\n"), std::string::npos) << queried;
        for (const char* forTests : {"nodejs", "chromium", "clang", "libgtest-dev", "khard", "python3-vobject"})
            EXPECT_EQ(queried.find(std::string(forTests) + "\n"), std::string::npos) << forTests << "\n" << queried;
    }
}

TEST_F(InstallDepsTest, TheTestsToolsComeWithTestsAndAnUnknownOptionIsRefused) {
    // Everything there but chromium: with --tests it is installed, and the
    // driver pinned is found in place.
    const fs::path script = treeWith("{\"packages\": {\"node_modules/playwright-core\": "
                                     "{\"version\": \"1.2.3\", \"engines\": {\"node\": \">=18\"}}}}\n",
                                     "1.2.3");
    auto ended = run(script, {"--tests"}, "chromium\n");
    const std::string calls = text(dir_.path() / "calls");
    EXPECT_NE(calls.find("apt-get install -y -qq --no-install-recommends chromium"), std::string::npos)
        << calls << ended.output;
    if (fs::exists("/usr/bin/node") && fs::exists("/usr/bin/npm"))
        EXPECT_TRUE(ended.exited && ended.status == 0) << ended.output;

    ended = run(theScript(), {"--everything"}, "");
    EXPECT_TRUE(ended.exited && ended.status == 2) << ended.output;
    EXPECT_NE(ended.output.find("usage: scripts/install-deps [--tests]"), std::string::npos) << ended.output;
    EXPECT_EQ(text(dir_.path() / "calls"), "");
}

// The browser tests' node is looked at before npm runs: when what it is asked
// cannot be answered, the script says what failed instead of taking it for a
// missing driver and reaching for the npm registry.
TEST_F(InstallDepsTest, AProbeThatFailsSaysWhatFailed) {
    if (!fs::exists("/usr/bin/node")) GTEST_SKIP() << "no /usr/bin/node: make test installs it first";
    const fs::path script = treeWith("{\"packages\": ", "");
    const auto ended = run(script, {"--tests"}, "");
    EXPECT_TRUE(ended.exited && ended.status == 1) << ended.output;
    const fs::path lock = script.parent_path().parent_path() / "tests" / "package-lock.json";
    EXPECT_NE(ended.output.find("could not be read from " + lock.string()), std::string::npos) << ended.output;
    const std::string calls = text(dir_.path() / "calls");
    EXPECT_EQ(calls.find("npm"), std::string::npos) << calls;
    EXPECT_EQ(ended.output.find("npm ci"), std::string::npos) << ended.output;
}
