// One program per home: the lock file taken with flock, whose holder other
// processes can name, and which the kernel lets go when the holder dies.
// The other processes are this test program run again for the child case
// below alone, so nothing runs between a fork and an exec.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/HomeLock.h"
#include "platform/foundation/UniqueFd.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLibraryVariable = "TABULINK_LOCK_LIBRARY";
constexpr const char* kAnswerFdVariable = "TABULINK_LOCK_ANSWER_FD";
constexpr const char* kHoldVariable = "TABULINK_LOCK_HOLD";

// The child: tries the lock of the library it is given and writes what it
// found to the descriptor it is given: -1 when it got it, else the holder it
// names (0: none named). With kHoldVariable it then keeps the lock until it
// is killed.
TEST(HomeLock, DISABLED_ChildTakesTheLock) {
    const char* library = std::getenv(kLibraryVariable);
    const char* fd = std::getenv(kAnswerFdVariable);
    if (!library || !fd) GTEST_SKIP() << "runs only as the child of the cases below";
    pid_t holder = 0;
    std::optional<pf::HomeLock> lock = pf::HomeLock::acquire(library, &holder, nullptr);
    const long answer = lock ? -1 : static_cast<long>(holder);
    ASSERT_EQ(::write(std::atoi(fd), &answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
    if (std::getenv(kHoldVariable))
        for (;;) ::pause();
}

// Starts the child on `library`; the run, and the child's answer once it
// has one.
struct Child {
    std::unique_ptr<tabulink::test::ProgramRun> run;
    long answer = -2;
    pid_t pid() const { return run->pid(); }
};

Child startChild(const fs::path& library, bool hold) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);  // inherited by the child through exec
    pf::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    std::map<std::string, std::string> variables{{kLibraryVariable, library.string()},
                                                 {kAnswerFdVariable, std::to_string(writeEnd.get())}};
    if (hold) variables[kHoldVariable] = "1";
    Child child;
    child.run = std::make_unique<tabulink::test::ProgramRun>(tabulink::test::ProgramRun::Options{
        .arguments = {"--gtest_filter=HomeLock.DISABLED_ChildTakesTheLock", "--gtest_also_run_disabled_tests"},
        .variables = std::move(variables),
        .program = fs::read_symlink("/proc/self/exe")});
    child.run->start();
    writeEnd.reset();
    EXPECT_EQ(::read(readEnd.get(), &child.answer, sizeof child.answer), static_cast<ssize_t>(sizeof child.answer));
    return child;
}

// A child that tries once and ends: -1 when it got the lock, else the holder.
long tryInChild(const fs::path& library) {
    Child child = startChild(library, false);
    child.run->wait();
    return child.answer;
}

TEST(HomeLock, AHeldHomeIsRefusedNamingItsHolderAndFreedWithTheHolder) {
    tabulink::test::TempDir dir;
    const fs::path library = dir.path() / "Library";
    fs::create_directories(library);

    // Free: another process takes it (and lets it go when it ends).
    EXPECT_EQ(tryInChild(library), -1);
    {
        pid_t holder = -1;
        pf::Error error;
        std::optional<pf::HomeLock> lock = pf::HomeLock::acquire(library, &holder, &error);
        ASSERT_TRUE(lock) << error.localizedDescription;
        EXPECT_EQ(pf::HomeLock::holderOf(library), ::getpid());
        EXPECT_EQ(tryInChild(library), ::getpid());
    }
    // Let go with the object.
    EXPECT_EQ(tryInChild(library), -1);

    // A holder that is killed keeps nothing locked.
    Child holder = startChild(library, true);
    ASSERT_EQ(holder.answer, -1);
    EXPECT_EQ(tryInChild(library), holder.pid());
    pid_t named = 0;
    EXPECT_FALSE(pf::HomeLock::acquire(library, &named, nullptr));
    EXPECT_EQ(named, holder.pid());
    ::kill(holder.pid(), SIGKILL);
    holder.run->wait();
    EXPECT_TRUE(pf::HomeLock::acquire(library, &named, nullptr));
}

TEST(HomeLock, DeletingTheLockFileDoesNotFreeAHeldHome) {
    tabulink::test::TempDir dir;
    const fs::path library = dir.path() / "Library";
    fs::create_directories(library);
    {
        std::optional<pf::HomeLock> lock = pf::HomeLock::acquire(library, nullptr, nullptr);
        ASSERT_TRUE(lock);
        // Taken for a stale one by a user told that the home is in use.
        ASSERT_TRUE(fs::remove(library / pf::HomeLock::kFileName));
        EXPECT_NE(tryInChild(library), -1) << "a second program took a home that is still held";
        // It made no new lock file either, that a third would take.
        EXPECT_FALSE(fs::exists(library / pf::HomeLock::kFileName));
        EXPECT_NE(tryInChild(library), -1);
    }
    // Let go with the object, the home is free again.
    EXPECT_EQ(tryInChild(library), -1);
}

TEST(HomeLock, OnlyARegularFileIsTakenForTheLock) {
    tabulink::test::TempDir dir;
    const fs::path library = dir.path() / "Library";
    fs::create_directories(library);
    const struct {
        const char* name;
        void (*place)(const fs::path& at, const fs::path& dir);
    } cases[] = {
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
        {"a link", [](const fs::path& at, const fs::path& d) {
             tabulink::test::writeFileBytes(d / "elsewhere", "");
             fs::create_symlink(d / "elsewhere", at);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path at = library / pf::HomeLock::kFileName;
        fs::remove_all(at);
        c.place(at, dir.path());
        pid_t holder = -1;
        pf::Error error;
        EXPECT_FALSE(pf::HomeLock::acquire(library, &holder, &error));
        EXPECT_TRUE(error);
        EXPECT_EQ(holder, 0);
    }
}

}  // namespace
