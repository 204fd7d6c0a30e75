/*
 * Tests VTBaseViewController through Screen, a subclass that sets its title in its constructor and
 * observes a notification on each appearance. Each Screen is shown on a
 * RotationNavigationController in a window. The cases cover the centred one- or two-line title
 * view and a subtitle applied only on refreshView. They also cover the table, footer and bar look
 * set at load, and top and bottom heights in and out of tabs. The rest covers the timed notice HUD
 * and the pop that may follow it, observers that follow appearance, and rotation reloading the
 * table.
 */
#include <gtest/gtest.h>

#include "ShellUiTest.h"
#include "platform/foundation/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "shell/ui/NTNotifyHUD.h"
#include "shell/ui/RotationNavigationController.h"
#include "shell/ui/VTBaseViewController.h"

using pf::ui::InterfaceOrientation;
using pf::ui::Rect;
using tabulink::test::ShellUiTest;

namespace {

// A screen as the later subsystems write them: its title set before it
// loads, an observer registered each time it is about to appear.
class Screen : public VTBaseViewController {
public:
    // The title has to be set here, before the view loads; a screen without one gets no title
    // view, as WithoutATitleBeforeLoadingThereIsNoTitleView shows.
    explicit Screen(std::optional<std::string> title) { setNavTitle(std::move(title)); }

    void viewWillAppear(bool animated) override {
        VTBaseViewController::viewWillAppear(animated);
        // This registers again on every appearance, yet each post raises heard by at most one, so
        // a disappearance drops the earlier registration.
        observeNotification("TestNotification", [this](const pf::Notification&) { ++heard; });
    }

    int heard = 0;
};

class BaseScreenTest : public ShellUiTest {
protected:
    // `screen` on top of a navigation stack in a window.
    void showOnStack(const std::shared_ptr<Screen>& screen) {
        // Each call replaces nav and window, so a loop can show a fresh stack for every case.
        nav = std::make_shared<RotationNavigationController>(screen);
        window = show(nav);
    }

    std::vector<std::shared_ptr<NTNotifyHUD>> notices(Screen& screen) {
        std::vector<std::shared_ptr<NTNotifyHUD>> out;
        // Only direct subviews of the screen's view are searched, so a HUD counts until it is
        // taken out of that view.
        for (const auto& v : screen.view()->subviews())
            if (auto n = std::dynamic_pointer_cast<NTNotifyHUD>(v)) out.push_back(n);
        return out;
    }

    std::shared_ptr<RotationNavigationController> nav;
    std::shared_ptr<pf::ui::Window> window;
};

}  // namespace

TEST_F(BaseScreenTest, TwoLineTitleLayout) {
    // Bold text advances 0.55 of its size a character; a line is 1.2 times
    // the size. "Files" and "3 files" at 17 and 13 points (16 and 11 on a
    // phone in landscape).
    const struct {
        const char* name = {};
        pf::Device::Idiom idiom = {};
        bool landscape = {};
        std::optional<std::string> subTitle = {};
        double titleSize = {};
        double subTitleSize = {};
        double height = {};  // of the title view
        // A 17-point line is 20.4 high and a 13-point one 15.6, together 36. On the tablet they
        // are centred in 44 at (44 − 36) / 2 = 4, with the second line at 4 + 20.4 = 24.4. A lone
        // line is centred: (44 − 20.4) / 2 = 11.8, or (32 − 19.2) / 2 = 6.4 on a landscape phone.
        double titleY = {};
        double subTitleY = {};
        // "Files" bold at 17 is 5 × 0.55 × 17 = 46.75 wide, and "3 files" at 13 is 7 × 0.55 × 13 =
        // 50.05; the wider line sets the width. At 16 and 11 they are 44 and 42.35, so the width
        // is 44.
        double width = {};  // of the title view and both labels
        bool twoLines = {};
    } cases[] = {
        {.name = "phone, portrait, two lines", .idiom = pf::Device::Idiom::Phone, .subTitle = "3 files",
         .titleSize = 17, .subTitleSize = 13, .height = 44, .titleY = 1, .subTitleY = 24.4, .width = 50.05,
         .twoLines = true},
        {.name = "phone, landscape, two lines", .idiom = pf::Device::Idiom::Phone, .landscape = true,
         .subTitle = "3 files", .titleSize = 16, .subTitleSize = 11, .height = 32, .titleY = 0, .subTitleY = 19.2,
         .width = 44, .twoLines = true},
        {.name = "tablet, landscape, two lines", .idiom = pf::Device::Idiom::Tablet, .landscape = true,
         .subTitle = "3 files", .titleSize = 17, .subTitleSize = 13, .height = 44, .titleY = 4, .subTitleY = 24.4,
         .width = 50.05, .twoLines = true},
        {.name = "phone, portrait, one line", .idiom = pf::Device::Idiom::Phone, .subTitle = std::nullopt,
         .titleSize = 17, .subTitleSize = 13, .height = 44, .titleY = 11.8, .subTitleY = 0, .width = 46.75},
        {.name = "phone, landscape, one line", .idiom = pf::Device::Idiom::Phone, .landscape = true, .subTitle = "",
         .titleSize = 16, .subTitleSize = 11, .height = 32, .titleY = 6.4, .subTitleY = 0, .width = 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The idiom is set on the shared device before the screen is made, so it governs this
        // case's layout.
        pf::Device::shared().setIdiom(c.idiom);
        auto screen = std::make_shared<Screen>("Files");
        // An empty subtitle acts like std::nullopt: the title stays on one line and the second
        // label is hidden.
        screen->setNavSubTitle(c.subTitle);
        showOnStack(screen);
        if (c.landscape) {
            pf::ui::Application::shared().setDeviceOrientation(InterfaceOrientation::LandscapeLeft);
            // Rotation comes after showing, and spin(1) lets the title view lay out again for the
            // shorter landscape bar.
            spin(1);
        }
        ASSERT_TRUE(screen->navigationItem().titleView);
        const Rect container = screen->navigationItem().titleView->frame();
        const auto& title = screen->navTitleView();
        const auto& subTitle = screen->navSubTitleView();
        const double viewWidth = screen->view()->frame().width();
        EXPECT_NEAR(container.width(), c.width, 1e-9);
        // The title view is centred across the screen's view.
        EXPECT_NEAR(container.x(), (viewWidth - c.width) / 2, 1e-9);
        EXPECT_DOUBLE_EQ(container.height(), c.height);
        EXPECT_NEAR(title->frame().y(), c.titleY, 1e-9);
        EXPECT_DOUBLE_EQ(title->font().pointSize, c.titleSize);
        EXPECT_TRUE(title->font().bold);
        EXPECT_EQ(title->text(), "Files");
        EXPECT_FALSE(title->isHidden());
        EXPECT_EQ(subTitle->isHidden(), !c.twoLines);
        if (c.twoLines) {
            EXPECT_NEAR(subTitle->frame().y(), c.subTitleY, 1e-9);
            EXPECT_DOUBLE_EQ(subTitle->font().pointSize, c.subTitleSize);
            EXPECT_EQ(subTitle->text(), "3 files");
        }
        // The orientation goes back to portrait and the stack is dropped, each followed by a spin,
        // so the next case starts upright with a new screen.
        pf::ui::Application::shared().setDeviceOrientation(InterfaceOrientation::Portrait);
        spin(1);
        window.reset();
        nav.reset();
        spin(1);
    }
}

TEST_F(BaseScreenTest, ASecondLineSetLaterShowsAtTheNextRefresh) {
    auto screen = std::make_shared<Screen>("Files");
    screen->setNavSubTitle("");
    showOnStack(screen);
    EXPECT_TRUE(screen->navSubTitleView()->isHidden());
    screen->setNavSubTitle("3 files");
    EXPECT_TRUE(screen->navSubTitleView()->isHidden());  // not laid out yet
    // refreshView is the step that applies the stored subtitle; clearing it also needs another
    // refresh before the line hides.
    screen->refreshView();
    EXPECT_FALSE(screen->navSubTitleView()->isHidden());
    EXPECT_EQ(screen->navSubTitleView()->text(), "3 files");
    screen->setNavSubTitle(std::nullopt);
    screen->refreshView();
    EXPECT_TRUE(screen->navSubTitleView()->isHidden());
}

TEST_F(BaseScreenTest, WithoutATitleBeforeLoadingThereIsNoTitleView) {
    auto screen = std::make_shared<Screen>(std::nullopt);
    screen->setTitle("Plain");
    showOnStack(screen);
    EXPECT_EQ(screen->navigationItem().titleView, nullptr);
    screen->setNavTitle("Later");
    screen->refreshView();
    // A title set after loading, even with a refresh, still makes no title view, and the item
    // keeps the plain title from setTitle.
    EXPECT_EQ(screen->navigationItem().titleView, nullptr);
    EXPECT_EQ(screen->navigationItem().title, "Plain");
}

TEST_F(BaseScreenTest, LoadingAndAppearance) {
    auto screen = std::make_shared<Screen>("Files");
    showOnStack(screen);
    ASSERT_TRUE(screen->myTableView());
    // The table's data source is the screen itself, compared as a raw pointer through the
    // data-source base.
    EXPECT_EQ(screen->myTableView()->dataSource().get(), static_cast<pf::ui::TableViewDataSource*>(screen.get()));
    EXPECT_EQ(screen->myTableView()->frame().size, screen->view()->frame().size);
    EXPECT_EQ(screen->view()->backgroundColor(), pf::ui::Color::white());
    EXPECT_EQ(screen->edgesForExtendedLayout(), 14u);
    ASSERT_TRUE(screen->myTableView()->tableFooterView());
    EXPECT_DOUBLE_EQ(screen->myTableView()->tableFooterView()->frame().height(), 120);
    // The common bar look.
    const auto& bar = *nav->navigationBar();
    EXPECT_FALSE(bar.isTranslucent());
    EXPECT_EQ(bar.tintColor(), pf::ui::Color::rgb(0, 122.0 / 255, 1));
    EXPECT_EQ(bar.standardAppearance().backgroundColor, pf::ui::Color::grey(248.0 / 255));
    EXPECT_EQ(pf::ui::Application::shared().statusBarStyle(), pf::ui::StatusBarStyle::LightContent);
    EXPECT_EQ(screen->supportedInterfaceOrientations(), 30u);
}

TEST_F(BaseScreenTest, LayoutHeightsForBottomToolbars) {
    const struct {
        const char* name;
        bool inTabs;
        // These are the expected topHeight, bottomHeight and bottomMargin; in both cases the
        // margin equals the bottom height minus 49.
        float top, bottom, margin;
    } cases[] = {
        {"a stack alone", false, 64, 0, -49},
        {"a stack in a tab", true, 64, 49, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::make_shared<Screen>("Files");
        auto stack = std::make_shared<RotationNavigationController>(screen);
        std::shared_ptr<pf::ui::ViewController> root = stack;
        if (c.inTabs) {
            auto tabs = std::make_shared<pf::ui::TabBarController>();
            tabs->setViewControllers({stack});
            root = tabs;
        }
        // The window is held for the whole case, and spin(1) lets layout settle before the heights
        // are read.
        auto w = show(root);
        spin(1);
        EXPECT_FLOAT_EQ(screen->topHeight(), c.top);
        EXPECT_FLOAT_EQ(screen->bottomHeight(), c.bottom);
        EXPECT_FLOAT_EQ(screen->bottomMargin(), c.margin);
    }
}

TEST_F(BaseScreenTest, ANoticeShowsForThreeSecondsAndGoes) {
    auto screen = std::make_shared<Screen>("Files");
    showOnStack(screen);
    const double start = now();
    screen->NotifyWithErrorMessage("Import failed");
    auto shown = notices(*screen);
    ASSERT_EQ(shown.size(), 1u);
    const auto& hud = shown[0];
    EXPECT_EQ(screen->notifyHUD(), hud);
    EXPECT_EQ(hud->image().name, "vt_attention_white.png");
    EXPECT_EQ(hud->text(), "Import failed");
    // The HUD spans the view less 40 on each side (295 on a 375-wide view), is 80 high, and sits
    // 80 above the view's centre.
    EXPECT_DOUBLE_EQ(hud->frame().width(), screen->view()->frame().width() - 80);
    EXPECT_DOUBLE_EQ(hud->frame().height(), 80);
    EXPECT_EQ(hud->center(), (pf::ui::Point{screen->view()->center().x, screen->view()->center().y - 80}));

    // The HUD is still up at 3.9 s; runUntil then finds it gone 4.0 s after the call.
    spin(3.9);
    EXPECT_EQ(notices(*screen).size(), 1u);
    ASSERT_TRUE(runUntil([&] { return notices(*screen).empty(); }));
    EXPECT_NEAR(now() - start, 4.0, 1e-5);

    // A success notice uses the success image in the same place.
    screen->NotifyWithSuccessMessage("Saved");
    ASSERT_EQ(notices(*screen).size(), 1u);
    EXPECT_EQ(notices(*screen)[0]->image().name, "vt_success_white.png");
}

TEST_F(BaseScreenTest, ANoticeThatReplacesAnotherLeavesNothingBehind) {
    auto screen = std::make_shared<Screen>("Files");
    showOnStack(screen);
    screen->NotifyWithErrorMessage("First");
    // notifyHUD() names the newest HUD; the first is kept here to check that it ends on its own
    // timer.
    auto first = screen->notifyHUD();
    spin(1);
    screen->NotifyWithSuccessMessage("Second");
    auto second = screen->notifyHUD();
    spin(3.1);  // the first has ended
    // The first HUD ended at its own 4 s mark, 1 + 3.1 = 4.1 s after it appeared, while the
    // 3.1-second-old second one stays; one more second leaves neither.
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(second->superview(), screen->view().get());  // the later one runs its course
    spin(1);
    EXPECT_TRUE(notices(*screen).empty());
}

TEST_F(BaseScreenTest, ThePopComesAfterTheNotice) {
    auto root = std::make_shared<Screen>("Root");
    showOnStack(root);
    const struct {
        const char* name;
        // Both pop variants share one signature, so the cases loop over member pointers.
        void (VTBaseViewController::*notify)(const std::string&);
    } cases[] = {
        {"error", &VTBaseViewController::NotifyWithErrorMessageAndPopViewController},
        {"success", &VTBaseViewController::NotifyWithSuccessMessageAndPopViewController},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::make_shared<Screen>("Account");
        nav->pushViewController(screen, false);
        spin();
        const double start = now();
        ((*screen).*c.notify)("Done");
        spin(3.9);
        EXPECT_EQ(nav->topViewController(), screen);
        // The screen stays on top through 3.9 s and root is back on top 4.0 s after the call, so
        // the pop waits for the notice to end.
        ASSERT_TRUE(runUntil([&] { return nav->topViewController() == root; }));
        EXPECT_NEAR(now() - start, 4.0, 1e-5);
        // A further second lets the pop finish before the next case pushes.
        spin(1);
    }
}

TEST_F(BaseScreenTest, TheNoticesPopLeavesAScreenPushedMeanwhileAlone) {
    auto root = std::make_shared<Screen>("Root");
    showOnStack(root);
    auto screen = std::make_shared<Screen>("Account");
    auto next = std::make_shared<Screen>("Next");
    nav->pushViewController(screen, false);
    spin();
    screen->NotifyWithSuccessMessageAndPopViewController("Saved");
    spin(1);
    // A screen is pushed 1 s into the notice. After 5 s it is still on top with three on the
    // stack, so the pending pop leaves the stack alone once the notifying screen is covered, while
    // the notice still ends.
    nav->pushViewController(next, false);
    spin(5);
    EXPECT_EQ(nav->topViewController(), next);
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    EXPECT_TRUE(notices(*screen).empty());
}

TEST_F(BaseScreenTest, ObserversEndWhenTheScreenDisappearsAndReturnWithIt) {
    auto screen = std::make_shared<Screen>("Files");
    showOnStack(screen);
    pf::NotificationCenter::defaultCenter().post("TestNotification");
    EXPECT_EQ(screen->heard, 1);

    nav->pushViewController(std::make_shared<Screen>("Other"), false);
    spin();
    pf::NotificationCenter::defaultCenter().post("TestNotification");
    // While covered by another screen, this one no longer hears the notification.
    EXPECT_EQ(screen->heard, 1);

    nav->popViewController(false);
    spin();
    pf::NotificationCenter::defaultCenter().post("TestNotification");
    EXPECT_EQ(screen->heard, 2);  // registered anew, once
}

TEST_F(BaseScreenTest, RotationResizesAndReloadsTheTable) {
    auto screen = std::make_shared<Screen>("Files");
    showOnStack(screen);
    pf::ui::Application::shared().setDeviceOrientation(InterfaceOrientation::LandscapeRight);
    // The reload is requested as soon as the orientation changes, before any spin; the table's new
    // frame follows the next layout pass.
    EXPECT_TRUE(screen->myTableView()->needsReload());
    spin(1);
    EXPECT_EQ(screen->myTableView()->frame(), (Rect{0, 0, screen->view()->frame().width(),
                                                     screen->view()->frame().height()}));
    EXPECT_GT(screen->view()->frame().width(), screen->view()->frame().height());
}
