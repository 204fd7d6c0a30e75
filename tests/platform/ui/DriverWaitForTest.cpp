// The driver's wait-for: scripts that follow a send wait for what the
// screen will show, on the program's clock and with a limit.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"

using namespace pf::ui;

namespace {

class DriverWaitForTest : public tabulink::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        auto screen = std::make_shared<ViewController>();
        window = show(screen);
        status = std::make_shared<Label>(Rect{0, 100, 300, 30});
        status->setText("Sending 1/3");
        screen->view()->addSubview(status);
        // The screen changes 30 seconds on, as a send's end would.
        timer = pf::Timer::scheduled(30, false, [label = status](pf::Timer&) { label->setText("Report written"); });
    }
    void TearDown() override {
        timer->invalidate();
        UiTest::TearDown();
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<Label> status;
    std::shared_ptr<pf::Timer> timer;
};

}  // namespace

TEST_F(DriverWaitForTest, ItWaitsUntilTheTextShowsAndNoLonger) {
    const double start = pf::Clock::now();
    Driver::Result r = Driver().execute("wait-for \"Report written\" 120");
    EXPECT_TRUE(r.ok) << r.output;
    EXPECT_GE(pf::Clock::now() - start, 30);
    EXPECT_LT(pf::Clock::now() - start, 31);

    // Shown already: no time passes.
    const double again = pf::Clock::now();
    EXPECT_TRUE(Driver().execute("wait-for \"Report\"").ok);
    EXPECT_EQ(pf::Clock::now(), again);
}

TEST_F(DriverWaitForTest, PastTheLimitItFailsAndSaysWhatTheScreenShows) {
    const double start = pf::Clock::now();
    Driver::Result r = Driver().execute("wait-for \"Report written\" 10");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.output.find("the screen did not show \"Report written\" within 10 seconds"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Sending 1/3"), std::string::npos) << r.output;
    EXPECT_GE(pf::Clock::now() - start, 10);
    EXPECT_LT(pf::Clock::now() - start, 30);

    // Without a limit it waits for the default one, which is enough here.
    EXPECT_TRUE(Driver().execute("wait-for \"Report written\"").ok);
}

TEST_F(DriverWaitForTest, ABadLimitIsNamed) {
    for (const char* line : {"wait-for", "wait-for \"a\" soon", "wait-for \"a\" -1", "wait-for \"a\" 1 2",
                             "wait-for \"a\" \"5\""}) {
        SCOPED_TRACE(line);
        Driver::Result r = Driver().execute(line);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.output.find("wait-for"), std::string::npos) << r.output;
    }
}
