/*
 * Checks the tab bar show/hide step on a two-tab controller shown in a window. Hiding puts the
 * bar's top at the screen's bottom edge and gives the content the full height. Showing brings both
 * back, and the last of several calls made in one turn wins. spin() runs the loop so that
 * animation and layout can finish.
 */
#include <gtest/gtest.h>

#include "ShellUiTest.h"
#include "platform/ui/Application.h"
#include "platform/ui/TabBarController.h"
#include "shell/ui/RotationNavigationController.h"
#include "shell/ui/TabBarShowHideBar.h"

using pf::ui::InterfaceOrientation;
using tabulink::test::ShellUiTest;

namespace {

class TabBarHidingTest : public ShellUiTest {
protected:
    void SetUp() override {
        ShellUiTest::SetUp();
        tabs->setViewControllers({std::make_shared<RotationNavigationController>(std::make_shared<pf::ui::ViewController>()),
                                  std::make_shared<pf::ui::ViewController>()});
        window = show(tabs);
    }

    std::shared_ptr<pf::ui::TabBarController> tabs = std::make_shared<pf::ui::TabBarController>();
    std::shared_ptr<pf::ui::Window> window;
};

}  // namespace

TEST_F(TabBarHidingTest, HidingGivesTheContentTheScreenAndShowingGivesItBack) {
    // The screen is 375 by 667 in portrait; the bar 49 high.
    const struct {
        const char* name;
        InterfaceOrientation orientation;
        double screenHeight;
    } cases[] = {
        {"portrait", InterfaceOrientation::Portrait, 667},
        {"landscape: the screen's short side", InterfaceOrientation::LandscapeLeft, 375},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The orientation is set first and given a second to settle, so the hide acts on the
        // rotated screen.
        pf::ui::Application::shared().setDeviceOrientation(c.orientation);
        spin(1);
        setHidden(*tabs, true);
        spin();
        // When hidden, the bar begins where the screen ends: y is 667 in portrait and 375 in
        // landscape.
        EXPECT_DOUBLE_EQ(tabs->tabBar()->frame().y(), c.screenHeight);
        EXPECT_DOUBLE_EQ(tabs->contentView()->frame().height(), c.screenHeight);

        setHidden(*tabs, false);
        // The bar's place is already back before any spin: 667 − 49 = 618 in portrait, 375 − 49 =
        // 326 in landscape.
        EXPECT_DOUBLE_EQ(tabs->tabBar()->frame().y(), c.screenHeight - 49);
        spin();
        EXPECT_DOUBLE_EQ(tabs->contentView()->frame().height(), c.screenHeight - 49);
        EXPECT_DOUBLE_EQ(tabs->tabBar()->frame().height(), 49);
    }
}

TEST_F(TabBarHidingTest, AHideRightAfterAShowHolds) {
    setHidden(*tabs, true);
    spin();
    setHidden(*tabs, false);  // a tab's root appeared...
    setHidden(*tabs, true);   // ...and pushed a screen in the same turn
    // After both calls in one turn, the hide holds: the bar sits at 667 and the content is full
    // height.
    spin(1);
    EXPECT_DOUBLE_EQ(tabs->tabBar()->frame().y(), 667);
    EXPECT_DOUBLE_EQ(tabs->contentView()->frame().height(), 667);
}
