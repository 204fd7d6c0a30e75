/*
 * Tests the custom status bar window, which is made visible above the system status bar level at
 * 375 by 20. Its message shows only when a fade-in of about half a second ends. hide clears the
 * text and hides the window only when the matching fade-out ends. A show during a fade-out keeps
 * the bar up, and the bar turns with the status bar on rotation.
 */
#include <numbers>

#include <gtest/gtest.h>

#include "ShellUiTest.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "shell/ui/VTCustomStatusBar.h"

using tabulink::test::ShellUiTest;

namespace {

using StatusBarTest = ShellUiTest;

}  // namespace

TEST_F(StatusBarTest, TheMessageAppearsOnlyAfterTheFadeIn) {
    auto bar = VTCustomStatusBar::create();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_GT(bar->windowLevel(), pf::ui::Window::kLevelStatusBar);
    EXPECT_EQ(bar->frame(), (pf::ui::Rect{0, 0, 375, 20}));
    bar->showStatusMessage("Updating...");
    EXPECT_EQ(bar->messageLabel()->text(), "");
    // The 0.49 and 0.02 steps bracket the half-second mark.
    spin(0.49);
    EXPECT_EQ(bar->messageLabel()->text(), "");
    spin(0.02);
    EXPECT_EQ(bar->messageLabel()->text(), "Updating...");

    bar->hide();
    spin(0.49);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->messageLabel()->text(), "Updating...");
    spin(0.02);
    EXPECT_EQ(bar->messageLabel()->text(), "");
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(StatusBarTest, AShowRightAfterAHideKeepsTheBarUp) {
    auto bar = VTCustomStatusBar::create();
    bar->showStatusMessage("Updating...");
    spin(1);
    bar->hide();
    spin(0.1);
    bar->showStatusMessage("Updating...");  // a new reload starts while the bar fades out
    spin(1);
    EXPECT_FALSE(bar->isHidden());
    // The interrupted fade-out leaves nothing behind: alpha is 1, the window is shown and the text
    // is kept.
    EXPECT_DOUBLE_EQ(bar->alpha(), 1);
    EXPECT_EQ(bar->messageLabel()->text(), "Updating...");
}

TEST_F(StatusBarTest, TurnsWithTheStatusBar) {
    auto bar = VTCustomStatusBar::create();
    auto root = std::make_shared<pf::ui::ViewController>();
    auto window = show(root);
    pf::ui::Application::shared().setDeviceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft);
    spin(2);
    // In landscape left the bar is rotated by −π/2.
    EXPECT_EQ(bar->transform(), pf::ui::AffineTransform::rotation(-std::numbers::pi / 2));
    // Laid out along the long side.
    EXPECT_EQ(bar->messageLabel()->frame(), (pf::ui::Rect{0, 0, 667, 20}));
    EXPECT_DOUBLE_EQ(bar->alpha(), 1);
}
