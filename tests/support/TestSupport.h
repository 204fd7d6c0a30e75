#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace tabulink::test {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Gives each test case its own application home (Documents/, Library/, tmp/),
// made the sandbox's home for the length of the case.
class TempHomeTest : public testing::Test {
protected:
    void SetUp() override;
    const std::filesystem::path& home() const { return home_.path(); }

private:
    TempDir home_;
};

// Path of a committed test file under tests/fixtures/.
std::filesystem::path fixturePath(const std::string& relative);

// The bundle folder (resources/).
std::filesystem::path resourcesPath();

// The shipped Localizable.strings of `language` (a folder name such as "de"
// or "zh-Hans") as key -> text; empty when it is missing or cannot be read.
std::map<std::string, std::string> shippedStrings(const std::string& language);

// `text` decomposed (NFD), as some programs write text back: "é" as "e" and
// a combining acute, a Hangul syllable as its jamo, "が" as "か" and a
// combining voiced sound mark.
std::string nfd(const std::string& text);

// Whole file as bytes; empty when it cannot be read.
std::vector<unsigned char> readFileBytes(const std::filesystem::path& path);
// The same as a string.
std::string readFileText(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::string& bytes);

// The built program: $TABULINK_PROGRAM, else the build tree's tabulink.
std::filesystem::path programPath();

// Runs a shell command; its exit status (-1 when it did not exit) and what it
// wrote to standard output and standard error.
struct CommandOutcome {
    int status = -1;
    std::string output;
};
CommandOutcome runCommand(const std::string& command);

// The first sheet of a workbook as python3-xlrd reads it (exit code 2 when
// xlrd is not installed): its rows of cells as text.
struct XlrdSheet {
    int exitCode = -1;
    std::vector<std::vector<std::string>> cells;
};
XlrdSheet readWithXlrd(const std::filesystem::path& file);
// UTF-16 units of a UTF-8 text (how a workbook's cell counts it), counted
// apart from the code under test.
std::size_t utf16UnitsOf(const std::string& utf8);

// How many times `what` stands in `text` (overlapping ones counted).
std::size_t occurrences(std::string_view text, std::string_view what);
// What `fd` gives until nothing more comes for `quietMilliseconds` (or it
// ends): a pipe or terminal a program writes to, read to its pause.
std::string readUntilQuiet(int fd, int quietMilliseconds);

// Caps the size of any file this process writes (as a full disk would), for
// the life of the object. Process-wide: only for a case that writes no other
// file meanwhile.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes);
    ~FileSizeCap();
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    sighandler_t oldHandler_{};
    bool ok_ = false;
};

// Has the calling thread's file access obey permission bits, for the life of
// the object, also when the tests run as the superuser (whose rights to
// read and write past them are dropped from the thread's effective set and
// given back at the end): a file made unreadable then cannot be read.
// Per thread: only the code run on this thread meanwhile is held to them.
class PermissionsObeyed {
public:
    PermissionsObeyed();
    ~PermissionsObeyed();
    PermissionsObeyed(const PermissionsObeyed&) = delete;
    PermissionsObeyed& operator=(const PermissionsObeyed&) = delete;
    bool ok() const { return ok_; }

private:
    std::uint32_t savedEffective_ = 0;  // the first word of the effective set
    bool ok_ = false;
};

}  // namespace tabulink::test
