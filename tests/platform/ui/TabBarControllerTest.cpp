/*
 * Tests a tab bar controller over two navigation stacks, each with a logging Probe at its root.
 * The tests cover which tab loads and appears, the order of appearance callbacks when the
 * selection changes, a stack changed while its tab is hidden, and the orientation mask the
 * controller reports. SetUp shows the tabs with Files selected and does not clear the log, so the
 * first test can check the initial callbacks.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

using namespace pf::ui;
using tabulink::test::Log;
using tabulink::test::LoggedUiTest;
using tabulink::test::Probe;

namespace {

class TabsTest : public LoggedUiTest {
protected:
    void SetUp() override {
        LoggedUiTest::SetUp();
        files = std::make_shared<Probe>("Files", log);
        contacts = std::make_shared<Probe>("Contacts", log);
        files->setTitle("Files");
        contacts->setTitle("Contacts");
        filesNav = std::make_shared<NavigationController>(files);
        contactsNav = std::make_shared<NavigationController>(contacts);
        tabs = std::make_shared<TabBarController>();
        tabs->setViewControllers({filesNav, contactsNav});
        window = show(tabs);
    }

    std::shared_ptr<Probe> files, contacts;
    std::shared_ptr<NavigationController> filesNav, contactsNav;
    std::shared_ptr<TabBarController> tabs;
};

}  // namespace

TEST_F(TabsTest, OnlyTheSelectedTabLoadsAndAppears) {
    EXPECT_EQ(*log, (Log{"Files.viewDidLoad", "Files.willAppear", "Files.willLayout", "Files.didLayout",
                         "Files.didAppear"}));
    EXPECT_FALSE(contacts->isViewLoaded());
    EXPECT_EQ(tabs->selectedIndex(), 0);
    ASSERT_EQ(tabs->tabBar()->items().size(), 2u);
    EXPECT_EQ(tabs->tabBar()->items()[1].title, "Contacts");
    EXPECT_EQ(files->tabBarController(), tabs.get());
    // The 49-point bar sits at the bottom of the 667-point portrait window: 667 - 49 = 618.
    EXPECT_EQ(tabs->tabBar()->frame(), (Rect{0, 618, 375, 49}));
}

TEST_F(TabsTest, AppearanceOrderOfATabSwitch) {
    log->clear();
    // The index changes at once, but the swap of views waits for spin, so nothing is logged yet.
    tabs->setSelectedIndex(1);
    EXPECT_EQ(tabs->selectedViewController(), contactsNav);
    EXPECT_TRUE(log->empty());
    spin();
    // The incoming tab loads first, then will callbacks come before layout and the did callbacks,
    // with the outgoing screen's callback ahead of the incoming one's.
    EXPECT_EQ(*log, (Log{"Contacts.viewDidLoad", "Files.willDisappear", "Contacts.willAppear", "Contacts.willLayout",
                         "Contacts.didLayout", "Files.didDisappear", "Contacts.didAppear"}));
    EXPECT_EQ(tabs->tabBar()->selectedIndex(), 1);
    // The hidden tab's view is taken out of the window.
    EXPECT_EQ(files->view()->window(), nullptr);

    tabs->setSelectedIndex(5);  // out of range: ignored
    EXPECT_EQ(tabs->selectedIndex(), 1);
}

TEST_F(TabsTest, AStackChangedWhileItsTabIsHiddenShowsItsNewTopWithoutTransition) {
    auto detail = std::make_shared<Probe>("Detail", log);
    tabs->setSelectedIndex(1);
    spin();
    filesNav->pushViewController(detail, true);
    // Files is hidden, so the animated push neither loads Detail nor runs a transition.
    spin(1);
    EXPECT_FALSE(detail->isViewLoaded());  // not on screen: nothing happens yet

    log->clear();
    tabs->setSelectedIndex(0);
    spin(1);
    EXPECT_EQ(*log, (Log{"Detail.viewDidLoad", "Contacts.willDisappear", "Detail.willAppear", "Detail.willLayout",
                         "Detail.didLayout", "Contacts.didDisappear", "Detail.didAppear"}));
    EXPECT_EQ(window->visibleViewController(), detail);
}

TEST_F(TabsTest, RotationAnswersAreTheSelectedScreens) {
    auto portraitOnly = std::make_shared<Probe>("P", log);
    portraitOnly->orientations = orientationmask::Portrait;
    TabBarController single;
    single.setViewControllers({portraitOnly});
    // With one tab, the controller reports its selected screen's portrait-only mask.
    EXPECT_EQ(single.supportedInterfaceOrientations(), orientationmask::Portrait);
}
