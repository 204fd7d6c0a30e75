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

TEST_F(LogTest, AFileAtItsBoundIsMovedAsideBeforeTheLineThatWouldPassIt) {
    fs::create_directories(file().parent_path());
    const struct {
        const char* name;
        std::uintmax_t size;
        bool movedAtStart;  // else at the first line
        bool movedAtFirstLine;
    } cases[] = {
        {"room for the line", pf::kLogFileKeptBytes - 200, false, false},
        {"at the bound", pf::kLogFileKeptBytes, false, true},
        {"one byte past it", pf::kLogFileKeptBytes + 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file());
        fs::remove(file().string() + ".1");
        tabulink::test::writeFileBytes(file(), std::string(c.size, 'x'));
        ASSERT_TRUE(pf::setLogFile(file(), pf::LogLevel::Warning));
        EXPECT_EQ(fs::exists(file().string() + ".1"), c.movedAtStart);
        onStandardError([] { pf::log("the new start"); });
        const bool moved = c.movedAtStart || c.movedAtFirstLine;
        EXPECT_EQ(fs::exists(file().string() + ".1"), moved);
        const std::uintmax_t kept = fs::file_size(file());
        if (moved) {
            EXPECT_EQ(fs::file_size(file().string() + ".1"), c.size);
            EXPECT_LT(kept, 200u);
            EXPECT_NE(readText(file()).find("the new start"), std::string::npos);
        } else {
            EXPECT_GT(kept, c.size);
            EXPECT_LE(kept, pf::kLogFileKeptBytes);
        }
    }
}

TEST_F(LogTest, AMillionLinesWhileRunningKeepBothFilesWithinTheBound) {
    fs::create_directories(file().parent_path());
    ASSERT_TRUE(pf::setLogFile(file(), pf::LogLevel::Warning));
    constexpr int kLines = 1'000'000;
    const std::string prefix = "HTTP Server: Error 404 - Not Found ";
    std::string line;
    for (int i = 0; i < kLines; ++i) {
        line.assign(prefix);
        line += std::to_string(i);
        pf::log(line);
    }
    // The newest lines are in the file, the ones just before them in ".1",
    // and no third file.
    const std::string kept = readText(file());
    const std::string previous = readText(file().string() + ".1");
    EXPECT_LE(kept.size(), pf::kLogFileKeptBytes);
    EXPECT_LE(previous.size(), pf::kLogFileKeptBytes);
    EXPECT_GT(previous.size(), pf::kLogFileKeptBytes - 200);  // filled before it was moved aside
    EXPECT_FALSE(fs::exists(file().string() + ".2"));
    const std::string last = "Not Found " + std::to_string(kLines - 1) + "\n";
    EXPECT_EQ(kept.compare(kept.size() - last.size(), last.size(), last), 0) << kept.substr(kept.size() - 100);
    // Whole lines only: each file starts with a line's time stamp and ends
    // with a line's end, and the lines run on from one file to the other.
    EXPECT_EQ(kept.find("Z tabulink[info]: "), 23u);
    EXPECT_EQ(previous.find("Z tabulink[info]: "), 23u);
    EXPECT_EQ(previous.back(), '\n');
    const auto numberOf = [](const std::string& line) {
        return std::stol(line.substr(line.rfind(' ') + 1));
    };
    const std::string lastBefore = previous.substr(previous.rfind('\n', previous.size() - 2) + 1);
    EXPECT_EQ(numberOf(kept.substr(0, kept.find('\n'))), numberOf(lastBefore) + 1);
}

TEST_F(LogTest, AnOverlongLineIsCutSoItCannotPassTheBound) {
    fs::create_directories(file().parent_path());
    ASSERT_TRUE(pf::setLogFile(file(), pf::LogLevel::Warning));
    pf::log(std::string(2 * pf::kLogFileKeptBytes, 'y'));
    pf::log("after");
    const std::string kept = readText(file()) + readText(file().string() + ".1");
    EXPECT_LT(kept.size(), 20'000u);
    EXPECT_NE(kept.find("yyy [cut]\n"), std::string::npos);
    EXPECT_NE(kept.find("tabulink[info]: after\n"), std::string::npos);
}
