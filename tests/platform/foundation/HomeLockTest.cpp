// One program per home: the lock file taken with flock, whose holder other
// processes can name, and which the kernel lets go when the holder dies.
// The other processes are this test program run again for the child case
// below alone, so nothing runs between a fork and an exec.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/HomeLock.h"
#include "platform/foundation/UniqueFd.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
extern char** environ;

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

// Starts the child on `library`; its pid, and its answer once it has one.
struct Child {
    pid_t pid = -1;
    long answer = -2;
};

Child startChild(const fs::path& library, bool hold) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);  // inherited by the child through exec
    pf::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> env{std::string(kLibraryVariable) + "=" + library.string(),
                                 std::string(kAnswerFdVariable) + "=" + std::to_string(writeEnd.get())};
    if (hold) env.push_back(std::string(kHoldVariable) + "=1");
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=HomeLock.DISABLED_ChildTakesTheLock";
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::vector<char*> argv{exe.data(), filter.data(), disabled.data(), nullptr};
    Child child;
    child.pid = ::fork();
    if (child.pid == 0) {
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    writeEnd.reset();
    EXPECT_EQ(::read(readEnd.get(), &child.answer, sizeof child.answer), static_cast<ssize_t>(sizeof child.answer));
    return child;
}

// A child that tries once and ends: -1 when it got the lock, else the holder.
long tryInChild(const fs::path& library) {
    Child child = startChild(library, false);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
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
    EXPECT_EQ(tryInChild(library), holder.pid);
    pid_t named = 0;
    EXPECT_FALSE(pf::HomeLock::acquire(library, &named, nullptr));
    EXPECT_EQ(named, holder.pid);
    ::kill(holder.pid, SIGKILL);
    int status = 0;
    ::waitpid(holder.pid, &status, 0);
    EXPECT_TRUE(pf::HomeLock::acquire(library, &named, nullptr));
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
