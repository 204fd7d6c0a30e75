// The main of every test program: the folders tests read from, quiet logging,
// then GoogleTest.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"

int main(int argc, char** argv) {
    // Set unless the caller chose other folders.
    const std::string root = TABULINK_SOURCE_ROOT;
    ::setenv("TABULINK_SOURCE_DIR", root.c_str(), 0);
    ::setenv("TABULINK_FIXTURES", (root + "/tests/fixtures").c_str(), 0);
    ::setenv("TABULINK_RESOURCES", (root + "/resources").c_str(), 0);
    testing::InitGoogleTest(&argc, argv);
    pf::setLogThreshold(pf::LogLevel::Warning);
    return RUN_ALL_TESTS();
}
