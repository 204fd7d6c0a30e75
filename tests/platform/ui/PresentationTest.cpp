/*
 * Checks presenting one controller over another: the order of appearance callbacks, when
 * completions run, that the topmost container does the presenting, and that a presenter off screen
 * still gets its completions. Each test starts with root A shown in the window and the log
 * emptied. note(text) makes a completion that adds text to the same log, so its place among the
 * callbacks can be checked. Presenting sets presentedViewController at once, while callbacks and
 * completions come only when spin() turns the run loop.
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

class PresentationTest : public LoggedUiTest {
protected:
    void SetUp() override {
        LoggedUiTest::SetUp();
        root = std::make_shared<Probe>("A", log);
        showAndClearLog(root);
    }
    std::function<void()> note(const std::string& text) {
        // Captures a copy of the log's shared_ptr and the text, so the completion does not use the
        // fixture's members.
        return [log = log, text] { log->push_back(text); };
    }

    std::shared_ptr<Probe> root;
};

}  // namespace

TEST_F(PresentationTest, AppearanceOrderOfPresentAndDismiss) {
    const struct {
        const char* name;
        bool animated;
    } cases[] = {{"without animation", false}, {"animated", true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        log->clear();
        auto m = std::make_shared<Probe>("M", log);
        root->presentViewController(m, k.animated, note("presented"));
        EXPECT_EQ(root->presentedViewController(), m);
        EXPECT_EQ(m->presentingViewController(), root.get());
        EXPECT_TRUE(log->empty());
        spin(1);
        // The presented screen has appeared before the one beneath has gone.
        EXPECT_EQ(*log, (Log{"M.viewDidLoad", "A.willDisappear", "M.willAppear", "M.willLayout", "M.didLayout",
                             "M.didAppear", "A.didDisappear", "presented"}));
        EXPECT_EQ(window->topPresentedController(), m);
        // The presented screen fills the window's bounds.
        EXPECT_EQ(m->view()->frame(), window->bounds());
        EXPECT_EQ(root->view()->window(), nullptr);  // covered screens leave the window

        log->clear();
        m->dismissViewController(k.animated, note("dismissed"));
        EXPECT_EQ(root->presentedViewController(), nullptr);
        spin(1);
        // The reverse of presenting: A has appeared before M is logged as gone, and the completion
        // comes last.
        EXPECT_EQ(*log, (Log{"M.willDisappear", "A.willAppear", "A.willLayout", "A.didLayout", "A.didAppear",
                             "M.didDisappear", "dismissed"}));
        // The uncovered screen is back in the window.
        EXPECT_EQ(root->view()->window(), window.get());
        EXPECT_EQ(m->presentingViewController(), nullptr);
        EXPECT_EQ(m->view()->superview(), nullptr);
    }
}

TEST_F(PresentationTest, TheCompletionWaitsForTheAnimation) {
    auto m = std::make_shared<Probe>("M", log);
    root->presentViewController(m, true, note("presented"));
    spin(0.1);
    // Partway through the animation the presented screen has laid out, but the completion has not
    // run.
    EXPECT_EQ(log->back(), "M.didLayout");
    spin(ViewController::kTransitionSeconds);
    // Once the transition's time has passed, the completion is the last entry.
    EXPECT_EQ(log->back(), "presented");
}

TEST_F(PresentationTest, TheTopmostContainerPresentsAndAChildCanDismiss) {
    auto tabs = std::make_shared<TabBarController>();
    auto screen = std::make_shared<Probe>("S", log);
    auto nav = std::make_shared<NavigationController>(screen);
    tabs->setViewControllers({nav});
    window->setRootViewController(tabs);
    spin();

    auto composer = std::make_shared<Probe>("composer", log);
    auto presentedNav = std::make_shared<NavigationController>(composer);
    screen->presentViewController(presentedNav, true);
    // The presentation goes to the tab controller, the topmost container that holds screen.
    EXPECT_EQ(presentedNav->presentingViewController(), tabs.get());
    EXPECT_EQ(screen->presentedViewController(), presentedNav);  // seen from inside the container too
    spin(1);
    // The visible controller is the top of the presented stack, not the stack itself.
    EXPECT_EQ(window->visibleViewController(), composer);

    auto other = std::make_shared<Probe>("other", log);
    screen->presentViewController(other, false, note("never"));  // presenting already: refused
    EXPECT_EQ(other->presentingViewController(), nullptr);

    log->clear();
    composer->dismissViewController(false, note("dismissed"));  // from inside the presentation
    spin(1);
    // S, inside the tabs, comes back before composer is logged as gone.
    EXPECT_EQ(*log, (Log{"composer.willDisappear", "S.willAppear", "S.willLayout", "S.didLayout", "S.didAppear",
                         "composer.didDisappear", "dismissed"}));
    EXPECT_EQ(window->visibleViewController(), screen);
}

TEST_F(PresentationTest, APresenterThatIsNotOnScreenStillGetsItsCompletionsInALaterTurn) {
    auto offscreen = std::make_shared<Probe>("O", log);
    auto m = std::make_shared<Probe>("M", log);
    // The presenter is in no window, so no appearance callbacks are logged, only the completion.
    offscreen->presentViewController(m, true, note("presented"));
    EXPECT_TRUE(log->empty());
    spin();
    EXPECT_EQ(*log, (Log{"presented"}));
    EXPECT_EQ(offscreen->presentedViewController(), m);

    offscreen->dismissViewController(true, note("dismissed"));
    // Dismissing from the presenter detaches M at once.
    EXPECT_EQ(m->presentingViewController(), nullptr);
    // Root presents nothing, yet its completion still runs.
    root->dismissViewController(false, note("nothing to dismiss"));
    spin();
    // Completions run in the order they were given, one turn later.
    EXPECT_EQ(*log, (Log{"presented", "dismissed", "nothing to dismiss"}));
}
