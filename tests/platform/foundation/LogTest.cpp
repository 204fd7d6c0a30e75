// The log: with a log file, the terminal keeps only what the user must see,
// the file keeps every line, and the file neither follows a link nor grows
// without end.
#include "platform/foundation/Log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& p) {
    const auto bytes = tabulink::test::readFileBytes(p);
    return std::string(bytes.begin(), bytes.end());
}

class LogTest : public testing::Test {
protected:
    void SetUp() override { pf::setLogThreshold(pf::LogLevel::Info); }
    void TearDown() override {
        pf::setLogFile({}, pf::LogLevel::Debug);
        pf::setLogThreshold(pf::LogLevel::Warning);
    }
    // What standard error showed while `lines` were logged.
    static std::string onStandardError(const std::function<void()>& lines) {
        testing::internal::CaptureStderr();
        lines();
        return testing::internal::GetCapturedStderr();
    }
    fs::path file() const { return dir.path() / "Logs" / "tabulink.log"; }

    tabulink::test::TempDir dir;
};

}  // namespace

TEST_F(LogTest, TheFileKeepsEveryLineAndStandardErrorTheOnesAtItsLevel) {
    fs::create_directories(file().parent_path());
    const struct {
        const char* name;
        pf::LogLevel standardError;
        bool infoShown;
    } cases[] = {
        {"warnings and errors", pf::LogLevel::Warning, false},
        {"every line (-v)", pf::LogLevel::Debug, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file());
        ASSERT_TRUE(pf::setLogFile(file(), c.standardError));
        const std::string shown = onStandardError([] {
            pf::log(pf::LogLevel::Info, "portrait width=375");
            pf::log(pf::LogLevel::Warning, "the history could not be kept");
            pf::log(pf::LogLevel::Debug, "below the threshold");
        });
        EXPECT_EQ(shown.find("portrait") != std::string::npos, c.infoShown) << shown;
        EXPECT_NE(shown.find("tabulink[warning]: the history could not be kept\n"), std::string::npos) << shown;
        const std::string kept = readText(file());
        EXPECT_NE(kept.find("Z tabulink[info]: portrait width=375\n"), std::string::npos) << kept;
        EXPECT_NE(kept.find("Z tabulink[warning]: the history could not be kept\n"), std::string::npos) << kept;
        EXPECT_EQ(kept.find("below the threshold"), std::string::npos) << kept;
        struct stat st {};
        ASSERT_EQ(::stat(file().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << "readable by the user alone";
    }
    // Without a file, standard error has them all again.
    ASSERT_TRUE(pf::setLogFile({}, pf::LogLevel::Warning));
    EXPECT_NE(onStandardError([] { pf::log("after"); }).find("tabulink[info]: after"), std::string::npos);
}

TEST_F(LogTest, ALinkOrAFolderInItsPlaceIsRefusedAndStandardErrorKeepsEveryLine) {
    fs::create_directories(file().parent_path());
    const fs::path elsewhere = dir.path() / "elsewhere.txt";
    tabulink::test::writeFileBytes(elsewhere, "mine\n");
    const struct {
        const char* name;
        std::function<void()> put;
    } cases[] = {
        {"a link", [&] { fs::create_symlink(elsewhere, file()); }},
        {"a folder", [&] { fs::create_directory(file()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file());
        c.put();
        pf::Error error;
        EXPECT_FALSE(pf::setLogFile(file(), pf::LogLevel::Warning, &error));
        EXPECT_NE(error.localizedDescription.find(file().string()), std::string::npos) << error.localizedDescription;
        EXPECT_NE(onStandardError([] { pf::log("still shown"); }).find("still shown"), std::string::npos);
        EXPECT_EQ(readText(elsewhere), "mine\n");
    }
}

TEST_F(LogTest, AFileGrownPastItsBoundIsMovedAsideAtTheStart) {
    fs::create_directories(file().parent_path());
    const struct {
        const char* name;
        std::uintmax_t size;
        bool movedAside;
    } cases[] = {
        {"at the bound", pf::kLogFileKeptBytes, false},
        {"one byte past it", pf::kLogFileKeptBytes + 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file());
        fs::remove(file().string() + ".1");
        tabulink::test::writeFileBytes(file(), std::string(c.size, 'x'));
        ASSERT_TRUE(pf::setLogFile(file(), pf::LogLevel::Warning));
        onStandardError([] { pf::log("the new start"); });
        EXPECT_EQ(fs::exists(file().string() + ".1"), c.movedAside);
        const std::uintmax_t kept = fs::file_size(file());
        if (c.movedAside) {
            EXPECT_EQ(fs::file_size(file().string() + ".1"), c.size);
            EXPECT_LT(kept, 200u);
        } else {
            EXPECT_GT(kept, c.size);
        }
    }
}
