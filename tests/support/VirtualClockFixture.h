#pragma once

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Threads.h"

namespace tabulink::test {

// Each case runs on the virtual clock from a fixed date and leaves no thread
// of its own behind.
class VirtualClockTest : public testing::Test {
protected:
    static constexpr double kStart = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

    void SetUp() override { pf::Clock::useVirtual(kStart); }
    void TearDown() override {
        EXPECT_TRUE(pf::waitForDetachedWork(600)) << "a thread of this case is still running";
        pf::Clock::useReal();
    }

    // Clock time since the start of the case.
    static double elapsed() { return pf::Clock::now() - kStart; }
};

}  // namespace tabulink::test
