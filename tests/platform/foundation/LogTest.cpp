// The log: with a log file, the terminal keeps only what the user must see,
// the file keeps every line, and the file neither follows a link nor grows
// without end; a terminal that stops taking text holds nothing up.
#include "platform/foundation/Log.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/UniqueFd.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using tabulink::test::occurrences;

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

namespace {

// Standard error put somewhere that stops taking text, for as long as the
// object lives: the test reads what it finally shows.
class StoppedStandardError {
public:
    enum class Kind { PipeNobodyReads, StoppedTerminal };

    explicit StoppedStandardError(Kind kind) : kind_(kind) {
        saved_.reset(::dup(STDERR_FILENO));
        int write = -1;
        if (kind == Kind::PipeNobodyReads) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) return;
            reader_.reset(fds[0]);
            write = fds[1];
        } else {
            int leader = -1, follower = -1;
            if (::openpty(&leader, &follower, nullptr, nullptr, nullptr) != 0) return;
            reader_.reset(leader);
            write = follower;
            // What Ctrl-S does: the terminal's output stops.
            ::tcflow(follower, TCOOFF);
        }
        pf::UniqueFd writeEnd(write);
        ::fflush(stderr);
        ok_ = ::dup2(writeEnd.get(), STDERR_FILENO) == STDERR_FILENO;
    }
    ~StoppedStandardError() {
        ::fflush(stderr);
        ::dup2(saved_.get(), STDERR_FILENO);
    }
    bool ok() const { return ok_ && reader_; }

    // Lets it take text again and reads what it holds, until nothing more
    // comes for a moment.
    std::string readAll() {
        if (kind_ == Kind::StoppedTerminal) ::tcflow(STDERR_FILENO, TCOON);
        std::string all = tabulink::test::readUntilQuiet(reader_.get(), 200);
        std::erase(all, '\r');
        return all;
    }

private:
    Kind kind_;
    pf::UniqueFd saved_;
    pf::UniqueFd reader_;
    bool ok_ = false;
};

}  // namespace

// A terminal stopped with Ctrl-S, or a pipe whose reader does not read,
// holds up no thread that logs: the file gets every line, the terminal what
// it took, and once it takes text again it is told how many it missed.
TEST_F(LogTest, AStandardErrorThatTakesNothingHoldsUpNoThreadAndIsToldWhatItMissed) {
    fs::create_directories(file().parent_path());
    const struct {
        const char* name;
        StoppedStandardError::Kind kind;
    } cases[] = {
        {"a pipe nobody reads", StoppedStandardError::Kind::PipeNobodyReads},
        {"a terminal stopped with Ctrl-S", StoppedStandardError::Kind::StoppedTerminal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file());
        fs::remove(file().string() + ".1");
        ASSERT_TRUE(pf::setLogFile(file(), pf::LogLevel::Warning));
        StoppedStandardError stopped(c.kind);
        ASSERT_TRUE(stopped.ok());
        // Two threads at once, far more than a pipe holds between them.
        constexpr int kLinesEach = 2000;
        const std::string padding(80, '.');
        auto logLines = [&](const char* who) {
            for (int i = 0; i < kLinesEach; ++i)
                pf::log(pf::LogLevel::Warning, std::string(who) + " " + std::to_string(i) + " " + padding);
        };
        auto first = std::async(std::launch::async, logLines, "first");
        auto second = std::async(std::launch::async, logLines, "second");
        // No timing asserted: that they end at all (a generous limit).
        const bool ended = first.wait_for(std::chrono::minutes(2)) == std::future_status::ready &&
                           second.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
        std::string shown = stopped.readAll();
        if (!ended) {
            // Unblock them before failing, so the case ends.
            while (first.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready ||
                   second.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                stopped.readAll();
        }
        ASSERT_TRUE(ended) << "a line waited for standard error";

        // The file has every line.
        const std::string kept = readText(file()) + readText(file().string() + ".1");
        EXPECT_EQ(occurrences(kept, "tabulink[warning]: first "), static_cast<std::size_t>(kLinesEach));
        EXPECT_EQ(occurrences(kept, "tabulink[warning]: second "), static_cast<std::size_t>(kLinesEach));

        // The next line says how many were not shown, then shows itself.
        pf::log(pf::LogLevel::Warning, "after the pause");
        shown += stopped.readAll();
        const std::size_t wholeLines = occurrences(shown, padding + "\n");
        EXPECT_LT(wholeLines, static_cast<std::size_t>(2 * kLinesEach));
        const std::string note = "tabulink[warning]: " + std::to_string(2 * kLinesEach - wholeLines) +
                                 " warnings not shown (the terminal did not take them); see the log " +
                                 file().string() + "\ntabulink[warning]: after the pause\n";
        EXPECT_NE(shown.find(note), std::string::npos) << shown.substr(shown.size() > 2000 ? shown.size() - 2000 : 0);
        // Whole lines only, none run into another.
        for (std::size_t start = 0; start < shown.size();) {
            const std::size_t end = shown.find('\n', start);
            ASSERT_NE(end, std::string::npos) << "an unfinished last line";
            EXPECT_EQ(shown.compare(start, 19, "tabulink[warning]: "), 0) << shown.substr(start, end - start);
            start = end + 1;
        }
    }
}
