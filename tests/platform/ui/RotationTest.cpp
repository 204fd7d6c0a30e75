/*
 * Checks how a change of device orientation reaches tab and stack screens. Only view controllers
 * actually on screen are told of the rotation. The status bar and window follow the device when
 * the visible screens allow it. A stack whose top screen refuses an orientation holds the
 * interface in portrait until a freer screen is on top. The fixture logs Probe callbacks, and the
 * first test also watches the default notification center for device and status-bar notifications.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

using namespace pf::ui;
using tabulink::test::Log;
using tabulink::test::LoggedUiTest;
using tabulink::test::Probe;

namespace {

// A stack that turns as its top screen allows (how the application's
// stacks answer).
class TopRulesNavigation : public NavigationController {
public:
    using NavigationController::NavigationController;
    // Defers to the top view controller's mask; an empty stack falls back to the base class's
    // answer.
    unsigned supportedInterfaceOrientations() const override {
        auto top = topViewController();
        return top ? top->supportedInterfaceOrientations() : NavigationController::supportedInterfaceOrientations();
    }
};

class RotationTest : public LoggedUiTest {
protected:
    // Shows Contacts once and then returns to Files, so both tabs have loaded views and the log
    // starts empty; the tests then show that a loaded but hidden tab is still skipped.
    void SetUp() override {
        LoggedUiTest::SetUp();
        files = std::make_shared<Probe>("Files", log);
        contacts = std::make_shared<Probe>("Contacts", log);
        // Only the Files stack is kept as a field, since the second test pushes and pops on it;
        // the Contacts stack is reached only through the tab bar controller.
        filesNav = std::make_shared<TopRulesNavigation>(files);
        tabs = std::make_shared<TabBarController>();
        tabs->setViewControllers({filesNav, std::make_shared<TopRulesNavigation>(contacts)});
        window = show(tabs);
        tabs->setSelectedIndex(1);
        spin();
        tabs->setSelectedIndex(0);  // both tabs have been on screen
        spin();
        log->clear();
    }

    std::shared_ptr<Probe> files, contacts;
    std::shared_ptr<TopRulesNavigation> filesNav;
    std::shared_ptr<TabBarController> tabs;
};

}  // namespace

TEST_F(RotationTest, TheVisibleScreensAloneAreToldAndTheWindowTurns) {
    Log notes;
    auto& center = pf::NotificationCenter::defaultCenter();
    // The observers capture notes by reference, so both tokens are removed at the end of the test
    // before notes goes out of scope.
    auto t1 = center.addObserver(kDeviceOrientationDidChangeNotification,
                                 [&](const pf::Notification&) { notes.push_back("device"); });
    // The user info carries the new status-bar frame; its width, 667, is the landscape width of
    // the 375 by 667 window.
    auto t2 = center.addObserver(kStatusBarFrameWillChangeNotification, [&](const pf::Notification& n) {
        notes.push_back("status bar " + std::to_string(static_cast<int>(
                                            n.userInfo[kStatusBarFrameUserInfoKey]["width"].doubleValue())));
    });

    Application::shared().setDeviceOrientation(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(*log, (Log{"Files.rotate4"}));  // not the hidden Contacts tab
    // The rotation is logged and the status bar turns synchronously, before any spin.
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
    // The window swaps its width and height at once: 375 by 667 becomes 667 by 375.
    EXPECT_EQ(window->frame(), (Rect{0, 0, 667, 375}));
    EXPECT_EQ(notes, (Log{"device", "status bar 667"}));
    // Child views are resized only in the layout pass that spin runs.
    spin();
    EXPECT_EQ(files->view()->frame().width(), 667);
    EXPECT_EQ(filesNav->navigationBar()->frame().height(), 32);  // a phone's landscape bar
    // The 49-point tab bar sits at the bottom of the landscape window: 375 - 49 = 326.
    EXPECT_EQ(tabs->tabBar()->frame(), (Rect{0, 326, 667, 49}));

    log->clear();
    auto modal = std::make_shared<Probe>("Modal", log);
    // After spin the modal covers the tabs, so only it hears the next rotation.
    tabs->presentViewController(modal, false);
    spin();
    log->clear();
    Application::shared().setDeviceOrientation(InterfaceOrientation::Portrait);
    EXPECT_EQ(*log, (Log{"Modal.rotate1"}));  // the screen beneath is not visible
    center.removeObserver(t1);
    center.removeObserver(t2);
}

TEST_F(RotationTest, AScreenThatDoesNotTurnKeepsThePortraitAndTheStackTurnsBackForIt) {
    auto settings = std::make_shared<Probe>("Settings", log);
    // Settings accepts only portrait and is the stack's only screen, so the whole stack answers
    // portrait.
    settings->orientations = orientationmask::Portrait;
    auto base = std::make_shared<Probe>("Base", log);
    filesNav->setViewControllers({settings}, false);
    spin();
    log->clear();

    Application::shared().setDeviceOrientation(InterfaceOrientation::LandscapeRight);
    // The device turns but the interface cannot, so the status bar stays portrait and no screen is
    // told.
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::Portrait);
    EXPECT_TRUE(log->empty());

    filesNav->pushViewController(base, false);  // turns freely: follows the device
    spin();
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::LandscapeRight);
    // Told once it has appeared, then laid out at its new size.
    EXPECT_EQ(Log(log->end() - 3, log->end()), (Log{"Base.rotate3", "Base.willLayout", "Base.didLayout"}));

    // Popping brings Settings back on top, so the interface turns back to portrait and Settings is
    // told and then laid out at portrait size.
    filesNav->popViewController(false);
    spin();
    EXPECT_EQ(Application::shared().statusBarOrientation(), InterfaceOrientation::Portrait);
    EXPECT_EQ(Log(log->end() - 3, log->end()), (Log{"Settings.rotate1", "Settings.willLayout", "Settings.didLayout"}));
    // The window returns to its portrait size.
    EXPECT_EQ(window->frame(), (Rect{0, 0, 375, 667}));
    EXPECT_EQ(pf::Device::shared().orientation(), pf::Device::Orientation::LandscapeRight);  // the device stays
}
