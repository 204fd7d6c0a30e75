// Zip archives: what the packer writes is read back by Info-ZIP's unzip and
// Python's zipfile; what those (and Info-ZIP's zip) write is unpacked alike;
// hostile archives are refused with nothing written; passwords are refused.
#include "core/util/ZipPacker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using tabulink::test::readFileBytes;
using tabulink::test::runCommand;
using tabulink::test::TempDir;
using tabulink::test::writeFileBytes;

namespace {

// Wraps text in single quotes for /bin/sh. Each quote inside is written as '\'' (end quote,
// escaped quote, new quote), so a path or a JSON text reaches the command as one argument.
// Example: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// The helper script is found through TABULINK_SOURCE_DIR, or relative to the working directory
// when that is unset. This file uses its "make" and "read" commands.
std::string toolPath() {
    const char* source = std::getenv("TABULINK_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/core/util/zip_tool.py";
}

// Writes a file, making its folders.
void put(const fs::path& path, const std::string& bytes) {
    // The parent folders are made first, so an entry such as "src/attachments/deeper/b.txt" is
    // written in one call.
    fs::create_directories(path.parent_path());
    writeFileBytes(path, bytes);
}

std::string contents(const fs::path& path) {
    auto bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Every entry below `root`: relative path -> contents, "<folder>" for a
// folder, "<link>" for a symbolic link.
std::map<std::string, std::string> tree(const fs::path& root) {
    // Keys come in std::map order, so two trees compare with a single ==. A missing root gives an
    // empty map, which the refusal cases use to show that nothing was written.
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        // The link test comes first because is_directory follows links. The iterator does not
        // descend into a linked folder, so a link to somewhere outside is listed, not walked.
        if (e.is_symlink()) out[name] = "<link>";
        else if (e.is_directory()) out[name] = "<folder>";
        else out[name] = contents(e.path());
    }
    return out;
}

// Records what the packer reports: every error message and every path it asks about before
// replacing a file. It answers each such question with `allow`.
class Recorder : public ZipPackerDelegate {
public:
    void ErrorMessage(const std::string& message) override { messages.push_back(message); }
    bool OverWriteOperation(const std::string& filePath) override {
        asked.push_back(filePath);
        return allow;
    }
    std::vector<std::string> messages;
    std::vector<std::string> asked;
    bool allow = true;
};

class ZipPackerTest : public testing::Test {
protected:
    void SetUp() override {
        // These checks rely on the system tools, so when they are absent each test stops here with
        // a hint.
        ASSERT_TRUE(fs::exists("/usr/bin/python3")) << "/usr/bin/python3 is missing; run scripts/install-deps";
        ASSERT_TRUE(fs::exists("/usr/bin/zip") && fs::exists("/usr/bin/unzip"))
            << "zip and unzip are missing; run scripts/install-deps";
        // Every message a test causes lands in `recorder`, which the packer shares through
        // shared_ptr.
        packer.setDelegate(recorder);
    }

    fs::path at(const std::string& name) const { return dir_.path() / name; }

    // An archive made by Python's zipfile.
    std::string makeArchive(const std::string& name, const nlohmann::json& entries) {
        // The entries reach the script as one quoted JSON argument. The keys used here are name,
        // text, stored, folder, link and zeros. A failing script is reported, but the path is
        // still returned.
        const std::string path = at(name).string();
        auto r = runCommand("/usr/bin/python3 " + quoted(toolPath()) + " make " + quoted(path) + " " +
                            quoted(entries.dump()));
        EXPECT_EQ(r.status, 0) << r.output;
        return path;
    }

    // An archive as Python's zipfile reads it.
    nlohmann::json readArchive(const std::string& path) {
        // stderr is merged into the output, so a script error shows next to the failed parse.
        auto r = runCommand("/usr/bin/python3 " + quoted(toolPath()) + " read " + quoted(path) + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.output;
        // Parsing without exceptions turns bad output into a discarded value. The EXPECT below
        // reports it instead of an exception leaving the test.
        auto json = nlohmann::json::parse(r.output, nullptr, false);
        EXPECT_FALSE(json.is_discarded()) << r.output;
        return json;
    }

    // Opens, unpacks into `folder` and closes.
    bool unpack(const std::string& archive, const fs::path& folder, bool overwrite = false) {
        // A failed open returns before any close. Once an archive is open it is closed even when
        // unpacking fails, so the packer can open the next one.
        if (!packer.UnzipOpenFile(archive)) return false;
        const bool ok = packer.UnzipFileTo(folder.string(), overwrite);
        EXPECT_TRUE(packer.UnzipCloseFile());
        return ok;
    }

    TempDir dir_;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    ZipPacker packer;
};

// Packs four files, one with a chosen date and one with a non-ASCII name. The result is then
// checked with Python's reader, Info-ZIP's unzip and this packer's own unpacking.
TEST_F(ZipPackerTest, WhatItPacksOtherProgramsReadWhole) {
    std::string kPhoto;
    // Builds at least 30000 bytes of digit text that is the same on every run, so contents are
    // compared over one large entry.
    for (int i = 0; kPhoto.size() < 30000; ++i) kPhoto += std::to_string(i * 7919 % 1000);
    put(at("sheet.xls"), "workbook bytes");
    put(at("photo.jpg"), kPhoto);
    put(at("empty.txt"), "");
    put(at("gruss.txt"), "Grüße");
    // A known modification time, in the local time zone, on an even second
    // (zip dates count in two-second steps).
    std::tm local{};
    local.tm_year = 2022 - 1900;
    // tm_year counts from 1900 and tm_mon from 0, so this is 14 March 2022. tm_isdst -1 lets
    // mktime decide whether daylight time applies.
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = 9;
    local.tm_min = 26;
    local.tm_sec = 54;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    // Access and modification times are both set. The modification time is expected back as the
    // entry's date.
    ASSERT_EQ(::utimensat(AT_FDCWD, at("sheet.xls").c_str(), times, 0), 0);

    const std::string archive = at("out.zip").string();
    ASSERT_TRUE(packer.CreateZipFile2(archive));
    EXPECT_TRUE(packer.addFileToZip(at("sheet.xls").string(), "sheet.xls"));
    EXPECT_TRUE(packer.addFileToZip(at("photo.jpg").string(), "attachments/photo.jpg"));
    EXPECT_TRUE(packer.addFileToZip(at("empty.txt").string(), "attachments/empty.txt"));
    EXPECT_TRUE(packer.addFileToZip(at("gruss.txt").string(), "attachments/Grüße.txt"));
    // Closing writes the archive's central directory, so the archive is only read after this.
    ASSERT_TRUE(packer.CloseZipFile2());

    const auto json = readArchive(archive);
    EXPECT_TRUE(json["bad"].is_null());
    const struct {
        const char* name;
        std::string text;
        bool utf8;
    } expected[] = {
        {"sheet.xls", "workbook bytes", false},
        {"attachments/photo.jpg", kPhoto, false},
        {"attachments/empty.txt", "", false},
        {"attachments/Grüße.txt", "Grüße", true},
    };
    ASSERT_EQ(json["entries"].size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const auto& e = json["entries"][i];
        EXPECT_EQ(e["name"], expected[i].name);
        EXPECT_EQ(e["text"], expected[i].text);
        // Only the entry with a non-ASCII name is expected to carry the UTF-8 name flag.
        EXPECT_EQ(e["utf8"], expected[i].utf8);
    }
    // The date is read back in local time as year, month counted from 1, day, hour, minute and
    // second, matching the fields set above.
    EXPECT_EQ(json["entries"][0]["date"], (std::vector<int>{2022, 3, 14, 9, 26, 54}));

    // Info-ZIP's unzip checks every entry and finds the same files.
    auto tested = runCommand("/usr/bin/unzip -t " + quoted(archive) + " 2>&1");
    EXPECT_EQ(tested.status, 0) << tested.output;
    // unzip runs under a UTF-8 locale so that it writes the non-ASCII name as UTF-8.
    auto extracted = runCommand("cd " + quoted(dir_.path().string()) + " && LC_ALL=C.UTF-8 /usr/bin/unzip -q " + quoted(archive) +
                                " -d byunzip 2>&1");
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_EQ(contents(at("byunzip/attachments/Grüße.txt")), "Grüße");

    // And this packer unpacks it to the same tree, with the entry's date.
    ASSERT_TRUE(unpack(archive, at("back")));
    // Comparing with unzip's result shows the same entries, folders included, without listing them
    // again.
    EXPECT_EQ(tree(at("back")), tree(at("byunzip")));
    struct stat st{};
    ASSERT_EQ(::stat(at("back/sheet.xls").c_str(), &st), 0);
    // Unpacking gives the file the entry's date back, which is the time set above.
    EXPECT_EQ(st.st_mtime, when);
    EXPECT_TRUE(recorder->messages.empty());
}

TEST_F(ZipPackerTest, ArchivesOfZipAndOfPythonUnpackAlike) {
    // The same files packed by Info-ZIP's zip (with its folder entries) and
    // by Python's zipfile (one entry stored, one with backslashes).
    put(at("src/mails.xls"), "sheet");
    put(at("src/attachments/a.png"), std::string(5000, 'a'));
    put(at("src/attachments/deeper/b.txt"), "b");
    // zip -r, run from inside src, stores paths relative to src and adds an entry for each folder.
    auto zipped = runCommand("cd " + quoted(at("src").string()) + " && /usr/bin/zip -q -r ../byzip.zip . 2>&1");
    ASSERT_EQ(zipped.status, 0) << zipped.output;
    const std::string byPython =
        makeArchive("bypython.zip", nlohmann::json::array({
                                        {{"name", "mails.xls"}, {"text", "sheet"}, {"stored", true}},
                                        {{"name", "attachments/"}, {"folder", true}},
                                        {{"name", "attachments/a.png"}, {"text", std::string(5000, 'a')}},
                                        {{"name", "attachments\\deeper\\b.txt"}, {"text", "b"}},
                                    }));
    ASSERT_TRUE(unpack(at("byzip.zip").string(), at("fromzip")));
    ASSERT_TRUE(unpack(byPython, at("frompython")));
    // Both archives must produce folders even where the archive has no entry for them, as with
    // attachments/deeper in Python's archive, which only appears inside a backslash path;
    // backslashes act as separators.
    const std::map<std::string, std::string> expected = {
        {"mails.xls", "sheet"},
        {"attachments", "<folder>"},
        {"attachments/a.png", std::string(5000, 'a')},
        {"attachments/deeper", "<folder>"},
        {"attachments/deeper/b.txt", "b"},
    };
    EXPECT_EQ(tree(at("fromzip")), expected);
    EXPECT_EQ(tree(at("frompython")), expected);
    EXPECT_TRUE(recorder->messages.empty());
}

// Each case unpacks onto a folder whose a.txt holds "old". The overwrite flag alone replaces it
// without asking, and with no delegate it is also replaced. Otherwise the delegate is asked once
// with the full path, and its answer decides. A refused file is kept, and the folder entry is made
// all the same.
TEST_F(ZipPackerTest, ExistingFilesAreReplacedAsTheFlagAndTheDelegateSay) {
    const std::string archive = makeArchive("one.zip", nlohmann::json::array({
                                                           {{"name", "a.txt"}, {"text", "new"}},
                                                           {{"name", "dir/"}, {"folder", true}},
                                                       }));
    const struct {
        const char* name;
        bool overwrite;
        bool hasDelegate;
        bool allow;
        const char* expected;
        bool asked;
    } cases[] = {
        {"overwrite flag", true, true, false, "new", false},
        {"no delegate", false, false, false, "new", false},
        {"delegate allows", false, true, true, "new", true},
        {"delegate refuses", false, true, false, "old", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = at(std::string("case-") + c.name);
        put(folder / "a.txt", "old");
        auto delegate = std::make_shared<Recorder>();
        delegate->allow = c.allow;
        // A fresh packer for each case, so a delegate left from an earlier case cannot be asked.
        ZipPacker p;
        if (c.hasDelegate) p.setDelegate(delegate);
        ASSERT_TRUE(p.UnzipOpenFile(archive));
        EXPECT_TRUE(p.UnzipFileTo(folder.string(), c.overwrite));  // a refused file is no failure
        EXPECT_EQ(contents(folder / "a.txt"), c.expected);
        EXPECT_TRUE(fs::is_directory(folder / "dir"));
        if (c.asked) EXPECT_EQ(delegate->asked, std::vector<std::string>{(folder / "a.txt").string()});
        else EXPECT_TRUE(delegate->asked.empty());
    }
}

TEST_F(ZipPackerTest, HostileArchivesAreRefusedWithNothingWritten) {
    // Where an escape would land, beside the folder the archive goes to.
    const fs::path outside = at("outside");
    // `outside` sits beside each target folder, so an escaping entry would land there and leave
    // its tree non-empty.
    fs::create_directories(outside);
    const std::string absolute = (outside / "absolute.txt").string();
    const struct {
        const char* name;
        nlohmann::json entries;
        const char* message;
    } cases[] = {
        {"dot dot", {{{"name", "ok.txt"}, {"text", "x"}}, {{"name", "../outside/up.txt"}, {"text", "x"}}},
         "The entry '../outside/up.txt' would be written outside the folder."},
        {"dot dot inside", {{{"name", "a/../../outside/up.txt"}, {"text", "x"}}},
         "The entry 'a/../../outside/up.txt' would be written outside the folder."},
        {"backslash dot dot", {{{"name", "..\\outside\\up.txt"}, {"text", "x"}}},
         "The entry '../outside/up.txt' would be written outside the folder."},
        {"absolute", {{{"name", absolute}, {"text", "x"}}},
         nullptr},
        {"drive letter", {{{"name", "C:up.txt"}, {"text", "x"}}},
         "The entry 'C:up.txt' would be written outside the folder."},
        {"link then through it",
         {{{"name", "link"}, {"link", outside.string()}}, {{"name", "link/through.txt"}, {"text", "x"}}},
         "The entry 'link' is a symbolic link."},
        // 20 MiB of zeros packs about a thousand to one.
        {"bomb", {{{"name", "ok.txt"}, {"text", "x"}}, {{"name", "zeros.bin"}, {"zeros", 20 << 20}}},
         "The entry 'zeros.bin' unpacks to far more than it holds."},
    };
    // Each hostile archive must fail with exactly one message and leave both the target folder and
    // `outside` empty. This holds even where a harmless entry such as ok.txt comes first, so the
    // checks run before any writing. The bomb holds 20 << 20, that is 20971520, bytes of zeros.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->messages.clear();
        const std::string archive = makeArchive(std::string(c.name) + ".zip", c.entries);
        const fs::path folder = at(std::string("into-") + c.name);
        EXPECT_FALSE(unpack(archive, folder));
        ASSERT_EQ(recorder->messages.size(), 1u);
        // The message names the entry as the packer sees it, so the backslash case is reported
        // with slashes. For the absolute path, only the common phrase is checked.
        if (c.message) EXPECT_EQ(recorder->messages[0], c.message);
        else EXPECT_NE(recorder->messages[0].find("would be written outside the folder"), std::string::npos);
        EXPECT_TRUE(tree(folder).empty());
        EXPECT_TRUE(tree(outside).empty());
    }
}

TEST_F(ZipPackerTest, TheLimitsBoundEntriesAndSizeBeforeAnythingIsWritten) {
    // The limits allow at most 3 entries and 1000 bytes in all. So 3 entries pass and 4 fail; two
    // stored entries of 500 bytes make exactly 1000 and pass, while two of 501 make 1002 and fail.
    UnzipLimits limits;
    limits.maxEntries = 3;
    limits.maxTotalBytes = 1000;
    packer.setLimits(limits);
    const struct {
        const char* name;
        int entries;
        int size;
        bool ok;
    } cases[] = {
        {"at the entry limit", 3, 10, true},
        {"one entry past it", 4, 10, false},
        {"at the size limit", 2, 500, true},
        {"one byte past it", 2, 501, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json entries = nlohmann::json::array();
        for (int i = 0; i < c.entries; ++i)
            entries.push_back({{"name", "f" + std::to_string(i)}, {"text", std::string(c.size, 'x')}, {"stored", true}});
        const fs::path folder = at(std::string("into-") + c.name);
        EXPECT_EQ(unpack(makeArchive(std::string(c.name) + ".zip", entries), folder), c.ok);
        // A refused archive leaves no files at all, which shows the limits are checked before the
        // first entry is written.
        EXPECT_EQ(tree(folder).size(), c.ok ? static_cast<std::size_t>(c.entries) : 0u);
    }
}

TEST_F(ZipPackerTest, EdgesOfTheWalk) {
    // An archive without entries: minizip does not open it, and unpacking
    // with no archive open fails as unpacking no entry does.
    const std::string empty = makeArchive("empty.zip", nlohmann::json::array());
    // Opening the empty archive reports "Failed". Unpacking after that reports "Error occurs" and
    // makes no folder.
    EXPECT_FALSE(packer.UnzipOpenFile(empty));
    EXPECT_FALSE(packer.UnzipFileTo(at("e").string(), true));
    EXPECT_EQ(recorder->messages, (std::vector<std::string>{"Failed", "Error occurs"}));
    EXPECT_FALSE(fs::exists(at("e")));

    // A folder entry makes the folder and no file.
    const std::string folders = makeArchive("folders.zip", nlohmann::json::array({
                                                               {{"name", "only/"}, {"folder", true}},
                                                               {{"name", "only\\deeper\\"}, {"folder", true}},
                                                           }));
    // Backslashes in a folder entry act as separators, so only/deeper is made as a folder.
    ASSERT_TRUE(unpack(folders, at("f")));
    EXPECT_EQ(tree(at("f")), (std::map<std::string, std::string>{{"only", "<folder>"}, {"only/deeper", "<folder>"}}));

    // A link already in the folder is replaced, never written through.
    fs::create_directories(at("l"));
    // a.txt in the target folder is a link to a file outside it that holds "mine".
    fs::create_symlink(at("target.txt"), at("l/a.txt"));
    put(at("target.txt"), "mine");
    const std::string one = makeArchive("one.zip", nlohmann::json::array({{{"name", "a.txt"}, {"text", "new"}}}));
    // With overwrite on, the link itself is replaced by a regular file, and its target keeps
    // "mine".
    ASSERT_TRUE(unpack(one, at("l"), true));
    EXPECT_EQ(contents(at("target.txt")), "mine");
    EXPECT_EQ(tree(at("l")), (std::map<std::string, std::string>{{"a.txt", "new"}}));

    // No archive open.
    ZipPacker idle;
    // A packer with nothing open: closing an archive or adding to one fails, closing for unzip
    // succeeds, and no encryption is reported.
    EXPECT_FALSE(idle.CloseZipFile2());
    EXPECT_FALSE(idle.addFileToZip(at("target.txt").string(), "x"));
    EXPECT_TRUE(idle.UnzipCloseFile());
    EXPECT_FALSE(idle.UnzipIsEncrypted());
    EXPECT_FALSE(idle.UnzipOpenFile(at("target.txt").string()));  // no archive at all
}

// Each case unpacks with overwrite on and expects exactly one message. Write errors carry the
// system's error text, such as "Not a directory" when a path runs through a file the archive has
// just written.
TEST_F(ZipPackerTest, AnEntryThatCannotBeWrittenFailsTheUnpacking) {
    const struct {
        const char* name;
        nlohmann::json entries;
        const char* inTheFolder;  // a folder already there ("" for none)
        const char* message;
    } cases[] = {
        {"a file, then a folder of its name",
         {{{"name", "a"}, {"text", "x"}}, {{"name", "a/"}, {"folder", true}}}, "",
         "The entry 'a/' could not be written: Not a directory"},
        {"a file, then a file below it", {{{"name", "a"}, {"text", "x"}}, {{"name", "a/b.txt"}, {"text", "y"}}}, "",
         "The entry 'a/b.txt' could not be written: Not a directory"},
        {"a folder, then a file of its name", {{{"name", "a/"}, {"folder", true}}, {{"name", "a"}, {"text", "x"}}}, "",
         "The entry 'a' could not be written: Is a directory"},
        {"a folder already where the file goes", {{{"name", "sheet.csv"}, {"text", "x"}}}, "sheet.csv",
         "The entry 'sheet.csv' could not be written: Is a directory"},
        // Refused before anything is written.
        {"a file named \".\"", {{{"name", "ok.txt"}, {"text", "x"}}, {{"name", "."}, {"text", "x"}}}, "",
         "The entry '.' names no file."},
        {"a file named after its folder", {{{"name", "a/."}, {"text", "x"}}}, "", "The entry 'a/.' names no file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->messages.clear();
        const fs::path folder = at(std::string("into-") + c.name);
        // Only where a case names one: a folder at the file's path makes the write fail with "Is a
        // directory".
        if (*c.inTheFolder) fs::create_directories(folder / c.inTheFolder);
        EXPECT_FALSE(unpack(makeArchive(std::string(c.name) + ".zip", c.entries), folder, true));
        EXPECT_EQ(recorder->messages, std::vector<std::string>{c.message});
    }
    // A folder is never replaced, so the delegate is not asked, and its
    // declining would not make the entry written.
    recorder->messages.clear();
    // Overwrite is off and the delegate would decline, yet the delegate is not asked, and the
    // failure message is the same as with overwrite on.
    recorder->allow = false;
    const fs::path kept = at("kept");
    fs::create_directories(kept / "sheet.csv");
    const nlohmann::json sheet = {{{"name", "sheet.csv"}, {"text", "x"}}};
    EXPECT_FALSE(unpack(makeArchive("kept.zip", sheet), kept, false));
    EXPECT_TRUE(recorder->asked.empty());
    EXPECT_EQ(recorder->messages, std::vector<std::string>{"The entry 'sheet.csv' could not be written: Is a directory"});
}

TEST_F(ZipPackerTest, AFileThatCannotBeReadAddsNoEntry) {
    const std::string archive = at("out.zip").string();
    put(at("here.txt"), "here");
    fs::create_directories(at("folder"));
    ASSERT_TRUE(packer.CreateZipFile2(archive));
    // A missing path and a folder each return false and add nothing. The archive stays open for
    // the next file.
    EXPECT_FALSE(packer.addFileToZip(at("missing.txt").string(), "attachments/missing.txt"));
    EXPECT_FALSE(packer.addFileToZip(at("folder").string(), "attachments/folder"));
    EXPECT_TRUE(packer.addFileToZip(at("here.txt").string(), "here.txt"));
    ASSERT_TRUE(packer.CloseZipFile2());
    const auto json = readArchive(archive);
    ASSERT_EQ(json["entries"].size(), 1u);
    EXPECT_EQ(json["entries"][0]["name"], "here.txt");
}

TEST_F(ZipPackerTest, PasswordsAreRefusedAndNothingIsWritten) {
    // Info-ZIP's zip makes an encrypted archive.
    put(at("src/secret.txt"), "secret contents");
    auto zipped = runCommand("cd " + quoted(at("src").string()) + " && /usr/bin/zip -q -P pw ../locked.zip secret.txt");
    ASSERT_EQ(zipped.status, 0) << zipped.output;
    const std::string locked = at("locked.zip").string();

    // A password given at open is refused with kPasswordRefused, and the archive stays closed.
    EXPECT_FALSE(packer.UnzipOpenFile(locked, "pw"));
    EXPECT_EQ(recorder->messages, std::vector<std::string>{ZipPacker::kPasswordRefused});

    recorder->messages.clear();
    ASSERT_TRUE(packer.UnzipOpenFile(locked, ""));  // an empty password is none
    EXPECT_TRUE(packer.UnzipIsEncrypted());
    // Encryption is refused per entry: unpacking fails with a message naming secret.txt, and
    // nothing appears under "into".
    EXPECT_FALSE(packer.UnzipFileTo(at("into").string(), true));
    EXPECT_EQ(recorder->messages, std::vector<std::string>{
                                      "The entry 'secret.txt' is protected by a password, which is not supported."});
    EXPECT_TRUE(tree(at("into")).empty());
    EXPECT_TRUE(packer.UnzipCloseFile());

    // Nor is one ever written: no archive appears.
    recorder->messages.clear();
    // Creating an archive with a password fails before any file is made.
    EXPECT_FALSE(packer.CreateZipFile2(at("new.zip").string(), "pw"));
    EXPECT_FALSE(fs::exists(at("new.zip")));
    EXPECT_EQ(recorder->messages, std::vector<std::string>{ZipPacker::kPasswordRefused});
    // The refused create left nothing open, so closing fails.
    EXPECT_FALSE(packer.CloseZipFile2());

    // A plain archive is not encrypted.
    const std::string plain = makeArchive("plain.zip", nlohmann::json::array({{{"name", "a"}, {"text", "a"}}}));
    ASSERT_TRUE(packer.UnzipOpenFile(plain));
    EXPECT_FALSE(packer.UnzipIsEncrypted());
}

// Why passwords are refused: the minizip this system is built with can
// neither read what "zip -P" writes nor write an entry that "unzip -P" reads.
// Should this start to fail, minizip has gained encryption and passwords
// could be taken.
TEST_F(ZipPackerTest, TheSystemsMinizipCannotHandleZipPasswords) {
    put(at("src/secret.txt"), "secret contents");
    auto zipped = runCommand("cd " + quoted(at("src").string()) + " && /usr/bin/zip -q -P pw ../locked.zip secret.txt");
    ASSERT_EQ(zipped.status, 0) << zipped.output;
    // minizip opens the locked archive and goes to its first entry, but cannot open that entry's
    // data with the right password.
    unzFile reader = unzOpen64(at("locked.zip").c_str());
    ASSERT_TRUE(reader);
    ASSERT_EQ(unzGoToFirstFile(reader), UNZ_OK);
    EXPECT_NE(unzOpenCurrentFilePassword(reader, "pw"), UNZ_OK);
    unzClose(reader);

    const std::string data = "secret contents";
    // When a password is given, zipOpenNewFileInZip3 needs the CRC of the data in advance for the
    // encryption header it writes in front of the data.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    zipFile writer = zipOpen64(at("written.zip").c_str(), APPEND_STATUS_CREATE);
    ASSERT_TRUE(writer);
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip3(writer, "secret.txt", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_DEFAULT_COMPRESSION, 0, 15, 8, Z_DEFAULT_STRATEGY, "pw", crc),
              ZIP_OK);
    zipWriteInFileInZip(writer, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(writer);
    zipClose(writer, nullptr);
    auto unzipped = runCommand("/usr/bin/unzip -P pw -p " + quoted(at("written.zip").string()) + " 2>&1");
    // Success here means unzip -P does not print the data; its exit status is not checked.
    EXPECT_EQ(unzipped.output.find(data), std::string::npos) << unzipped.output;
}

TEST_F(ZipPackerTest, Date1980IsTheFirstOfJanuaryAtLocalMidnight) {
    // Converting back with localtime_r, in the same zone, must give 1980-01-01 00:00:00; tm_year
    // 80 is 1980.
    const std::time_t t = static_cast<std::time_t>(ZipPacker::Date1980().secondsSince1970);
    std::tm local{};
    ASSERT_TRUE(::localtime_r(&t, &local));
    EXPECT_EQ(local.tm_year, 80);
    EXPECT_EQ(local.tm_mon, 0);
    EXPECT_EQ(local.tm_mday, 1);
    EXPECT_EQ(local.tm_hour, 0);
    EXPECT_EQ(local.tm_min, 0);
    EXPECT_EQ(local.tm_sec, 0);
}

TEST_F(ZipPackerTest, DestroyingThePackerFinishesTheArchive) {
    put(at("a.txt"), "a");
    {
        ZipPacker p;
        // The packer goes out of scope with the archive open and one file added, without
        // CloseZipFile2.
        ASSERT_TRUE(p.CreateZipFile2(at("left.zip").string()));
        ASSERT_TRUE(p.addFileToZip(at("a.txt").string(), "a.txt"));
    }
    // The archive reads back complete, with its one entry, after the packer is gone.
    const auto json = readArchive(at("left.zip").string());
    ASSERT_EQ(json["entries"].size(), 1u);
    EXPECT_EQ(json["entries"][0]["text"], "a");
}

}  // namespace
