/*
 * Checks the stack of screens that NavigationController keeps: the order of appearance callbacks
 * on push and pop, how changes made in one turn merge, which controllers it refuses, where the top
 * screen's view lies under the bar, and the back button. Every fixture starts with root A already
 * on screen and the shared log empty, so entries such as "A.willDisappear" come only from the test
 * itself. A call changes the stack at once, but callbacks run only when spin() turns the run loop.
 * So each test makes its calls, checks the stack, spins, and then compares the log.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"

using namespace pf::ui;
using tabulink::test::Log;
using tabulink::test::LoggedUiTest;
using tabulink::test::Probe;

namespace {

// Shows a stack whose root is a. Probes b and c are for the tests to push, pop or have refused.
class NavigationTest : public LoggedUiTest {
protected:
    void SetUp() override {
        LoggedUiTest::SetUp();
        a = std::make_shared<Probe>("A", log);
        b = std::make_shared<Probe>("B", log);
        c = std::make_shared<Probe>("C", log);
        nav = std::make_shared<NavigationController>(a);
        // Puts nav on screen and empties the log, so A's own first appearance is not part of any
        // test's expected log.
        showAndClearLog(nav);
    }

    std::shared_ptr<Probe> a, b, c;
    std::shared_ptr<NavigationController> nav;
};

}  // namespace

TEST_F(NavigationTest, TheRootAppearsAtTheFirstLayoutPassAfterTheWindowIsShown) {
    auto log2 = std::make_shared<Log>();
    auto root = std::make_shared<Probe>("R", log2);
    auto nav2 = std::make_shared<NavigationController>(root);
    auto window2 = std::make_shared<Window>(window->bounds());
    window2->setRootViewController(nav2);
    window2->makeKeyAndVisible();
    EXPECT_TRUE(log2->empty());  // the launch finishes first
    // One turn of the run loop is enough for the root to load, appear and lay out, in exactly this
    // order.
    spin();
    EXPECT_EQ(*log2, (Log{"R.viewDidLoad", "R.willAppear", "R.willLayout", "R.didLayout", "R.didAppear"}));
}

TEST_F(NavigationTest, AppearanceOrderOfPushAndPop) {
    const struct {
        const char* name;
        bool animated;
    } cases[] = {{"without animation", false}, {"animated", true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto x = std::make_shared<Probe>("X", log);
        log->clear();
        // A fresh X is made for each case, so viewDidLoad is expected again in the animated run.
        nav->pushViewController(x, k.animated);
        EXPECT_EQ(nav->topViewController(), x);  // the stack changes at once...
        EXPECT_TRUE(log->empty());               // ...the screen at the end of the turn
        // After 0.1 s an animated push has logged only up to X.didLayout; A.didDisappear and
        // X.didAppear wait for the transition's end. Without animation all seven entries are
        // already there.
        spin(0.1);
        Log pushWill{"X.viewDidLoad", "A.willDisappear", "X.willAppear", "X.willLayout", "X.didLayout"};
        Log pushAll = pushWill;
        pushAll.insert(pushAll.end(), {"A.didDisappear", "X.didAppear"});
        EXPECT_EQ(*log, k.animated ? pushWill : pushAll);
        // One more second is longer than the transition, so the animated case has caught up with
        // the other.
        spin(1);
        EXPECT_EQ(*log, pushAll);

        log->clear();
        EXPECT_EQ(nav->popViewController(k.animated), x);
        EXPECT_EQ(nav->topViewController(), a);
        EXPECT_EQ(x->navigationController(), nav.get());  // until it has disappeared
        spin(1);
        // In a pop the leaving X ends before A.didAppear, just as in a push A.didDisappear comes
        // before X.didAppear.
        EXPECT_EQ(*log, (Log{"X.willDisappear", "A.willAppear", "A.willLayout", "A.didLayout", "X.didDisappear",
                             "A.didAppear"}));
        // Once the transition is done, X is wholly detached: no stack, no parent, and its view out
        // of the hierarchy.
        EXPECT_EQ(x->navigationController(), nullptr);
        EXPECT_EQ(x->parentViewController(), nullptr);
        EXPECT_EQ(x->view()->superview(), nullptr);
    }
}

TEST_F(NavigationTest, ChangesInOneTurnMakeOneTransition) {
    // Both pushes come before any spin, so the screen goes from A straight to C in one transition
    // and B is only passed over.
    nav->pushViewController(b, true);
    nav->pushViewController(c, true);
    spin(1);
    EXPECT_EQ(*log, (Log{"C.viewDidLoad", "A.willDisappear", "C.willAppear", "C.willLayout", "C.didLayout",
                         "A.didDisappear", "C.didAppear"}));
    EXPECT_FALSE(b->isViewLoaded());  // never on screen

    log->clear();
    nav->popToRootViewController(false);
    EXPECT_EQ(b->parentViewController(), nullptr);  // was not on screen: let go at once
    // C is still on screen, so it stays a child until the next pass takes it off.
    EXPECT_EQ(c->parentViewController(), nav.get());
    spin();
    EXPECT_EQ(c->parentViewController(), nullptr);
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{a}));
}

TEST_F(NavigationTest, AChangeDuringAnAnimatedTransitionEndsItFirst) {
    nav->pushViewController(b, true);
    // After 0.1 s the animated A-to-B transition is still running.
    spin(0.1);
    // This push first ends the running transition at once, which is why A.didDisappear and
    // B.didAppear appear before C.viewDidLoad.
    nav->pushViewController(c, true);
    spin(1);
    EXPECT_EQ(*log, (Log{"B.viewDidLoad", "A.willDisappear", "B.willAppear", "B.willLayout", "B.didLayout",
                         "A.didDisappear", "B.didAppear",  // ended early by the next push
                         "C.viewDidLoad", "B.willDisappear", "C.willAppear", "C.willLayout", "C.didLayout",
                         "B.didDisappear", "C.didAppear"}));
}

TEST_F(NavigationTest, RefusesControllersThatBelongElsewhere) {
    // b becomes the root of another stack, so nav must refuse it.
    auto other = std::make_shared<NavigationController>(b);
    nav->pushViewController(b, false);                                     // in another stack
    nav->pushViewController(a, false);                                     // already here
    nav->pushViewController(std::make_shared<NavigationController>(), false);  // a stack on a stack
    // All three pushes were refused, so only the root remains.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(b->navigationController(), other.get());

    // c is kept, the null is dropped, b is refused as it belongs to other, and the second c is
    // dropped as a duplicate, leaving {c}.
    nav->setViewControllers({c, nullptr, b, c}, false);
    EXPECT_EQ(nav->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{c}));
    EXPECT_EQ(a->parentViewController(), nav.get());  // on screen until the pass
    spin();
    EXPECT_EQ(a->parentViewController(), nullptr);
}

TEST_F(NavigationTest, TheTopScreenStartsBelowAnOpaqueBarUnlessItExtendsUnderIt) {
    const struct {
        const char* name;
        bool translucent;
        unsigned edges;
        bool barHidden;
        // An opaque bar over a screen without the top edge pushes the view down to the bar's
        // bottom, 20 + 44 = 64, leaving 667 - 64 = 603 of height. The other three cases get the
        // whole 375 by 667.
        Rect frame;
    } cases[] = {
        {"translucent bar", true, rectedge::All, false, {0, 0, 375, 667}},
        {"opaque bar", false, rectedge::Left | rectedge::Bottom | rectedge::Right, false, {0, 64, 375, 603}},
        {"opaque bar, extended under it", false, rectedge::All, false, {0, 0, 375, 667}},
        {"hidden bar", false, rectedge::None, true, {0, 0, 375, 667}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        nav->navigationBar()->setTranslucent(k.translucent);
        nav->setNavigationBarHidden(k.barHidden);
        a->setEdgesForExtendedLayout(k.edges);
        // The bar and edge settings take effect only at the layout pass, so frames are read after
        // the spin.
        spin();
        // The bar's frame is the same in all four cases, the hidden one included.
        EXPECT_EQ(nav->navigationBar()->frame(), (Rect{0, 20, 375, 44}));
        EXPECT_EQ(a->view()->frame(), k.frame);
    }
}

TEST_F(NavigationTest, BackButton) {
    const struct {
        const char* name;
        // Captureless lambdas convert to this plain function pointer; each one arranges the lower
        // and the upper screen of its case.
        void (*setUp)(Probe& below, Probe& top);
        // nullopt means no back button is shown.
        std::optional<std::string> title;
    } cases[] = {
        {"title of the screen below", [](Probe& below, Probe&) { below.setTitle("Settings"); }, "Settings"},
        {"its back item's title wins",
         [](Probe& below, Probe&) {
             below.setTitle("Settings");
             below.navigationItem().backBarButtonItem = BarButtonItem::create("Done", BarButtonItemStyle::Plain);
         },
         "Done"},
        {"untitled screen below", [](Probe&, Probe&) {}, "Back"},
        {"hidden by the top screen", [](Probe&, Probe& top) { top.navigationItem().hidesBackButton = true; },
         std::nullopt},
        {"replaced by a left item",
         [](Probe&, Probe& top) {
             top.navigationItem().leftBarButtonItem = BarButtonItem::create(BarButtonSystemItem::Cancel);
         },
         std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto below = std::make_shared<Probe>("below", log);
        auto top = std::make_shared<Probe>("top", log);
        // A local stack off screen is enough, since the back button needs no appearance.
        NavigationController stack(below);
        stack.pushViewController(top, false);
        k.setUp(*below, *top);
        EXPECT_EQ(stack.backButtonTitle(), k.title);
        // Tapping pops only when there is a button, so the stack is left with 1 screen when there
        // is a title and 2 when there is none.
        EXPECT_EQ(stack.tapBackButton(), k.title.has_value());
        EXPECT_EQ(stack.viewControllers().size(), k.title ? 1u : 2u);
    }
    EXPECT_EQ(nav->backButtonTitle(), std::nullopt);  // the root has none
}
