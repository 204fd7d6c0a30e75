// The home's folders as the program prepares them.
#include "platform/foundation/Sandbox.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// The private folder loses the rights of group and others, but the program
// never gives the owner rights the user took away: a read-only home stays
// read-only.
using Sandbox = tabulink::test::TempHomeTest;

TEST_F(Sandbox, PreparingTheHomeNeverWidensARight) {
    const struct {
        const char* name;
        mode_t tmpBefore;  // 0: tmp/ does not exist yet
        mode_t tmpAfter;
    } cases[] = {
        {"a new tmp", 0, 0700},
        {"open to others", 0777, 0700},
        {"private already", 0700, 0700},
        {"read-only", 0500, 0500},
        {"read-only for all", 0555, 0500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tabulink::test::TempDir home;
        for (const char* sub : {"Documents", "Library/Preferences", "Library/Caches"})
            fs::create_directories(home.path() / sub);
        if (c.tmpBefore) {
            fs::create_directory(home.path() / "tmp");
            ASSERT_EQ(::chmod((home.path() / "tmp").c_str(), c.tmpBefore), 0);
        }
        ASSERT_EQ(::chmod(home.path().c_str(), 0555), 0);
        const bool prepared = pf::Sandbox::setHome(home.path());
        EXPECT_EQ(modeOf(home.path()), 0555u);
        if (c.tmpBefore || prepared) {
            EXPECT_EQ(modeOf(home.path() / "tmp"), c.tmpAfter);
        }
        // Let the temporary folder go.
        ::chmod(home.path().c_str(), 0700);
        if (fs::exists(home.path() / "tmp")) ::chmod((home.path() / "tmp").c_str(), 0700);
    }
    ASSERT_TRUE(pf::Sandbox::setHome(home()));
}

}  // namespace
