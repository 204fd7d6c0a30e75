/*
 * Exercises FileManager's static file operations in a fresh temporary folder for each test. It
 * covers copying and moving that refuse to replace an existing target, tree removal that deletes
 * links rather than what they point to, and atomic writes that leave the old file whole on
 * failure. It also covers reading, listing and attributes. Failures are checked through the
 * pf::Error filled in: its POSIX code, and a description that names the path. Every path comes
 * from at() under dir_, so a test reaches outside its folder only through links it makes itself.
 */
#include "platform/foundation/FileManager.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using pf::FileManager;
using tabulink::test::readFileBytes;
using tabulink::test::writeFileBytes;

// Reads the raw bytes, so contents holding a NUL compare in full.
std::string contents(const fs::path& p) {
    auto b = readFileBytes(p);
    return std::string(b.begin(), b.end());
}

class FileManagerTest : public testing::Test {
protected:
    // gtest builds a new fixture for each test, so each test gets its own TempDir and starts from
    // an empty folder.
    fs::path at(const std::string& rel) const { return dir_.path() / rel; }
    tabulink::test::TempDir dir_;
};

// Each case puts a different kind of thing at the target name. The copy must fail with EEXIST
// naming the target, and leave the target's type, and a regular file's bytes, as they were.
// symlink_status is used rather than status so the dangling link reads as a link and not as
// missing.
TEST_F(FileManagerTest, CopyNeverReplacesWhatIsAlreadyThere) {
    writeFileBytes(at("source.txt"), "new");
    fs::create_directory(at("folder"));
    writeFileBytes(at("folder/inside.txt"), "kept");
    const struct {
        const char* name;
        std::function<void(const fs::path&)> makeTarget;
        std::string from;
    } cases[] = {
        {"file onto file", [](const fs::path& t) { writeFileBytes(t, "old"); }, "source.txt"},
        {"file onto folder", [](const fs::path& t) { fs::create_directory(t); }, "source.txt"},
        {"file onto dangling link", [](const fs::path& t) { fs::create_symlink("/nonexistent/x", t); }, "source.txt"},
        {"folder onto file", [](const fs::path& t) { writeFileBytes(t, "old"); }, "folder"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case its own target name, so one case's target cannot affect the
        // next.
        const fs::path target = at("target" + std::to_string(n++));
        c.makeTarget(target);
        const auto before = fs::symlink_status(target).type();
        pf::Error error;
        EXPECT_FALSE(FileManager::copyItem(at(c.from), target, &error));
        EXPECT_EQ(error.domain, pf::kPOSIXErrorDomain);
        EXPECT_EQ(error.code, EEXIST);
        EXPECT_NE(error.localizedDescription.find(target.string()), std::string::npos);
        EXPECT_EQ(fs::symlink_status(target).type(), before);
        if (before == fs::file_type::regular) {
            EXPECT_EQ(contents(target), "old");
        }
    }
}

// The link inside the tree must arrive as a link with the same absolute target, not as a copy of
// outside.txt. A missing source fails with ENOENT and leaves nothing at the destination.
TEST_F(FileManagerTest, CopyOfATreeKeepsLinksAsLinks) {
    fs::create_directories(at("tree/sub"));
    writeFileBytes(at("tree/sub/a.txt"), "A");
    writeFileBytes(at("outside.txt"), "O");
    fs::create_symlink(at("outside.txt"), at("tree/link"));
    ASSERT_TRUE(FileManager::copyItem(at("tree"), at("copy")));
    EXPECT_EQ(contents(at("copy/sub/a.txt")), "A");
    EXPECT_TRUE(fs::is_symlink(at("copy/link")));
    EXPECT_EQ(fs::read_symlink(at("copy/link")), at("outside.txt"));

    pf::Error error;
    EXPECT_FALSE(FileManager::copyItem(at("missing"), at("copy2"), &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(fs::exists(at("copy2")));
}

// A move onto an existing name fails with EEXIST and leaves both files as they were. A move to a
// free name succeeds and removes the source name.
TEST_F(FileManagerTest, MoveRefusesAnExistingTarget) {
    writeFileBytes(at("a"), "A");
    writeFileBytes(at("b"), "B");
    pf::Error error;
    EXPECT_FALSE(FileManager::moveItem(at("a"), at("b"), &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(contents(at("a")), "A");
    EXPECT_EQ(contents(at("b")), "B");
    ASSERT_TRUE(FileManager::moveItem(at("a"), at("c")));
    EXPECT_FALSE(fs::exists(at("a")));
    EXPECT_EQ(contents(at("c")), "A");
}

// Links to a file and to a folder outside victim sit at two depths inside it. If removal followed
// either link, the precious files would be gone. symlink_status confirms that not even a link is
// left at the removed name.
TEST_F(FileManagerTest, TreeRemovalNeverFollowsLinks) {
    fs::create_directories(at("outside/dir"));
    writeFileBytes(at("outside/file.txt"), "precious");
    writeFileBytes(at("outside/dir/deep.txt"), "precious too");
    fs::create_directories(at("victim/sub/subsub"));
    writeFileBytes(at("victim/sub/subsub/x.txt"), "x");
    fs::create_symlink(at("outside/file.txt"), at("victim/link-to-file"));
    fs::create_symlink(at("outside/dir"), at("victim/sub/link-to-dir"));
    fs::create_symlink(at("outside"), at("link-to-outside"));

    ASSERT_TRUE(FileManager::removeItem(at("victim")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("victim"))));
    EXPECT_EQ(contents(at("outside/file.txt")), "precious");
    EXPECT_EQ(contents(at("outside/dir/deep.txt")), "precious too");

    // A link given directly is removed as a link.
    ASSERT_TRUE(FileManager::removeItem(at("link-to-outside")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(at("link-to-outside"))));
    EXPECT_EQ(contents(at("outside/file.txt")), "precious");

    fs::create_directories(at("slashed/inner"));
    EXPECT_TRUE(FileManager::removeItem(at("slashed") / ""));  // "slashed/" names the folder
    EXPECT_FALSE(fs::exists(at("slashed")));

    pf::Error error;
    // A missing path is reported as ENOENT, not as a successful removal of nothing.
    EXPECT_FALSE(FileManager::removeItem(at("never-there"), &error));
    EXPECT_EQ(error.code, ENOENT);
}

// The first write is expected to create a file readable by all and writable by its owner. After
// chmod to 0600, a replacement must keep 0600 rather than fall back to the default. The directory
// listing then holding only f.txt shows that no side file stays behind.
TEST_F(FileManagerTest, AtomicWriteReplacesWholeAndKeepsTheMode) {
    ASSERT_TRUE(FileManager::writeAtomically(at("f.txt"), "first"));
    EXPECT_EQ(contents(at("f.txt")), "first");
    EXPECT_EQ(fs::status(at("f.txt")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    ::chmod(at("f.txt").c_str(), 0600);
    // The length is given as 15 because the literal's NUL would otherwise end the string after
    // "second".
    ASSERT_TRUE(FileManager::writeAtomically(at("f.txt"), std::string("second\0with nul", 15)));
    EXPECT_EQ(contents(at("f.txt")), std::string("second\0with nul", 15));
    EXPECT_EQ(fs::status(at("f.txt")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    auto names = FileManager::contentsOfDirectory(dir_.path());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string>{"f.txt"});  // no temporary file left
}

// With the size limit at 1000 bytes, writing 5000 fails part-way with EFBIG. SIGXFSZ is ignored
// first because its default action would end the test process. Both the limit and the handler are
// restored before any expectation, so the rest of this test and later tests run without the limit.
TEST_F(FileManagerTest, AFailedAtomicWriteLeavesTheOldFileWhole) {
    const std::string old(3000, 'o');
    writeFileBytes(at("f.txt"), old);
    // A file size limit makes the write fail part-way, as a full disk would.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    pf::Error error;
    const bool written = FileManager::writeAtomically(at("f.txt"), std::string(5000, 'n'), &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(error.code, EFBIG);
    EXPECT_EQ(contents(at("f.txt")), old);
    auto names = FileManager::contentsOfDirectory(dir_.path());
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string>{"f.txt"});

    // A missing parent folder makes the write fail with ENOENT rather than create the folder.
    EXPECT_FALSE(FileManager::writeAtomically(at("no-such-folder/f.txt"), "x", &error));
    EXPECT_EQ(error.code, ENOENT);
}

// With intermediates, createDirectory succeeds again on a folder that exists. Without them, a
// missing parent gives ENOENT and an existing folder gives EEXIST. The listing is expected in byte
// order: "B.txt" before "b" because upper case comes first, and "b" before "b.txt" as its prefix.
TEST_F(FileManagerTest, FoldersListingReadingAndAttributes) {
    EXPECT_TRUE(FileManager::createDirectory(at("a/b/c"), true));
    EXPECT_TRUE(FileManager::createDirectory(at("a/b/c"), true));  // existing is fine
    pf::Error error;
    EXPECT_FALSE(FileManager::createDirectory(at("x/y"), false, &error));
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_FALSE(FileManager::createDirectory(at("a"), false, &error));
    EXPECT_EQ(error.code, EEXIST);
    writeFileBytes(at("a/b.txt"), "12345");
    writeFileBytes(at("a/B.txt"), "");
    fs::create_symlink("a/b.txt", at("a/link"));
    EXPECT_TRUE(FileManager::isDirectory(at("a/b")));
    EXPECT_FALSE(FileManager::isDirectory(at("a/b.txt")));
    EXPECT_TRUE(FileManager::fileExists(at("a/link")));
    EXPECT_FALSE(FileManager::fileExists(at("a/none")));

    auto names = FileManager::contentsOfDirectory(at("a"));
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"B.txt", "b", "b.txt", "link"}));
    EXPECT_FALSE(FileManager::contentsOfDirectory(at("none"), &error));
    EXPECT_EQ(error.code, ENOENT);

    EXPECT_EQ(FileManager::readFile(at("a/b.txt")), std::optional<std::string>("12345"));
    EXPECT_FALSE(FileManager::readFile(at("a/b"), &error));
    EXPECT_EQ(error.code, EISDIR);

    // Access time is whole seconds, and modification time adds 500000000 ns. The 1700000000.5 read
    // back shows that attributes keeps sub-second precision. For the link, attributes reports the
    // link itself rather than its target.
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at("a/b.txt").c_str(), times, 0), 0);
    auto attrs = FileManager::attributes(at("a/b.txt"));
    ASSERT_TRUE(attrs);
    EXPECT_EQ(attrs->size, 5u);
    EXPECT_EQ(attrs->modificationDate.secondsSince1970, 1700000000.5);
    EXPECT_FALSE(attrs->isDirectory);
    auto linkAttrs = FileManager::attributes(at("a/link"));
    ASSERT_TRUE(linkAttrs);
    EXPECT_TRUE(linkAttrs->isSymbolicLink);
    EXPECT_FALSE(FileManager::attributes(at("none"), &error));
    EXPECT_EQ(error.code, ENOENT);
}

// Only regular files are read: a FIFO would make the reader wait for a
// writer, a device read without end.
TEST_F(FileManagerTest, ReadingTakesOnlyRegularFiles) {
    // Refuse rejects a link with ELOOP even when it points at a regular file. The FIFO, and
    // /dev/zero reached by following a link, give EINVAL, so neither read can block or run without
    // end. A code of 0 in the table means a successful read must leave error.code at zero.
    writeFileBytes(at("file.txt"), "text");
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    fs::create_directory(at("folder"));
    fs::create_symlink(at("file.txt"), at("link"));
    fs::create_symlink("/dev/zero", at("device"));
    const struct {
        const char* name;
        FileManager::Links links;
        std::optional<std::string> expected;
        int code;
    } cases[] = {
        {"file.txt", FileManager::Links::Follow, "text", 0},
        {"file.txt", FileManager::Links::Refuse, "text", 0},
        {"link", FileManager::Links::Follow, "text", 0},
        {"link", FileManager::Links::Refuse, std::nullopt, ELOOP},
        {"fifo", FileManager::Links::Follow, std::nullopt, EINVAL},
        {"device", FileManager::Links::Follow, std::nullopt, EINVAL},
        {"folder", FileManager::Links::Follow, std::nullopt, EISDIR},
        {"none", FileManager::Links::Follow, std::nullopt, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.links == FileManager::Links::Refuse ? " refusing links" : ""));
        pf::Error error;
        EXPECT_EQ(FileManager::readFile(at(c.name), &error, c.links), c.expected);
        EXPECT_EQ(error.code, c.code);
        if (c.code) {
            EXPECT_NE(error.localizedDescription.find(at(c.name).string()), std::string::npos);
        }
    }
}

// A file's date is for other programs: the system's present, even while the
// program runs on a clock of its own.
TEST_F(FileManagerTest, AFileIsDatedByTheSystemsClock) {
    // If setModificationDateToNow used the virtual clock, old.txt would stay at 1e9 seconds, far
    // outside the 600 seconds of slack around reference.txt, which was just written using the
    // system's time. Setting old.txt back first means a date near now can only come from the call.
    pf::ScopedVirtualClock clock(1'000'000'000);  // 2001
    writeFileBytes(at("old.txt"), "x");
    struct timespec longAgo[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at("old.txt").c_str(), longAgo, 0), 0);
    writeFileBytes(at("reference.txt"), "made now");

    ASSERT_TRUE(FileManager::setModificationDateToNow(at("old.txt")));
    auto dated = FileManager::attributes(at("old.txt"));
    auto reference = FileManager::attributes(at("reference.txt"));
    ASSERT_TRUE(dated && reference);
    EXPECT_NEAR(dated->modificationDate.secondsSince1970, reference->modificationDate.secondsSince1970, 600);
    pf::Error error;
    EXPECT_FALSE(FileManager::setModificationDateToNow(at("none"), &error));
    EXPECT_EQ(error.code, ENOENT);
}

}  // namespace
