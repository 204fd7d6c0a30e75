// The main of every test program: quiet logging, then GoogleTest.
#include <gtest/gtest.h>

#include "platform/foundation/Log.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    pf::setLogThreshold(pf::LogLevel::Warning);
    return RUN_ALL_TESTS();
}
