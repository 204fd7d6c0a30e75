/*
 * Tests views in isolation and in windows: autoresizing, adding and removing subviews, tag search,
 * coordinate conversion, safe-area insets, the layout and drawing pass at the end of a loop turn,
 * whether a view is shown on screen, and main-thread checks in death tests. expectRectNear
 * compares frames with a tolerance, because proportional shares such as 100/7 are not exact.
 * LoggingView records each layout and draw into a shared log and fills its rect, so its recorded
 * drawing holds an AddRect to check.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "UiTestSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using namespace pf::ui;
using tabulink::test::UiTest;

namespace {

// Compares each component within 1e-9, since shares such as 100/7 cannot be represented exactly.
void expectRectNear(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

// Writes its own layout and drawing into a log.
class LoggingView : public View {
public:
    explicit LoggingView(std::shared_ptr<tabulink::test::Log> log, const Rect& frame = {})
        : View(frame), log_(std::move(log)) {}
    void layoutSubviews() override { log_->push_back("layoutSubviews"); }
    // Fills exactly the rect it is given. LayoutPass checks that the recorded AddRect equals the
    // view's bounds 0, 0, 10, 20.
    void draw(GraphicsContext& context, const Rect& rect) override {
        log_->push_back("draw");
        context.setFillColor(Color::black());
        context.addRect(rect);
        context.fillPath();
    }

private:
    std::shared_ptr<tabulink::test::Log> log_;
};

}  // namespace

// The growth is 100 across and 50 down, split among the flexible parts in proportion to their
// sizes. Both margins flexible (10 and 60): the left gets 100 * 10 / 70 = 100/7. All three across
// (10, 30, 60): each doubles, giving x 20 and width 60. Four margins down (20 and 40): the top
// gets 50 * 20 / 60 = 50/3.
TEST(ViewAutoresizing, SharesTheSuperviewsGrowthAmongFlexibleParts) {
    using namespace autoresizing;
    // The superview grows from 100 x 100 to 200 x 150; the child starts at
    // (10, 20, 30, 40), so its margins are 10 / 60 across and 20 / 40 down.
    const struct {
        const char* name;
        unsigned mask;
        Rect expected;
    } cases[] = {
        {"fixed", None, {10, 20, 30, 40}},
        {"width", FlexibleWidth, {10, 20, 130, 40}},
        {"left margin", FlexibleLeftMargin, {110, 20, 30, 40}},
        {"both margins, in proportion", FlexibleLeftMargin | FlexibleRightMargin, {10 + 100.0 / 7, 20, 30, 40}},
        {"all across", FlexibleLeftMargin | FlexibleWidth | FlexibleRightMargin, {20, 20, 60, 40}},
        {"width and height", FlexibleWidth | FlexibleHeight, {10, 20, 130, 90}},
        {"four margins (centred)", FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin,
         {10 + 100.0 / 7, 20 + 50.0 / 3, 30, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
        auto child = std::make_shared<View>(Rect{10, 20, 30, 40});
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // Resizing the parent is what resizes the child according to its mask.
        parent->setFrame({0, 0, 200, 150});
        expectRectNear(child->frame(), c.expected);
    }
}

// The flexible left margin and width are both 0, so the 100 of growth is split evenly: 50 each,
// giving x 50 and width 50. The grandchild's flexible width then takes the whole growth of its
// superview, from 0 to 50.
TEST(ViewAutoresizing, SplitsEvenlyWhenTheFlexiblePartsAreEmptyAndStopsWhenTold) {
    auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto empty = std::make_shared<View>(Rect{0, 0, 0, 0});
    empty->setAutoresizingMask(autoresizing::FlexibleLeftMargin | autoresizing::FlexibleWidth);
    auto grandchild = std::make_shared<View>(Rect{0, 0, 0, 10});
    grandchild->setAutoresizingMask(autoresizing::FlexibleWidth);
    parent->addSubview(empty);
    empty->addSubview(grandchild);
    parent->setFrame({0, 0, 200, 100});
    expectRectNear(empty->frame(), {50, 0, 50, 0});
    expectRectNear(grandchild->frame(), {0, 0, 50, 10});  // follows its own superview in turn

    // With autoresizing off, growing the parent to 300 leaves the child exactly as it was.
    parent->setAutoresizesSubviews(false);
    parent->setFrame({0, 0, 300, 100});
    expectRectNear(empty->frame(), {50, 0, 50, 0});
}

TEST(ViewHierarchy, AddMoveRemoveAndRefuseLoops) {
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    auto child = std::make_shared<View>();
    a->addSubview(child);
    EXPECT_EQ(child->superview(), a.get());

    // Adding to a second superview takes the child out of the first.
    b->addSubview(child);  // moves
    EXPECT_EQ(child->superview(), b.get());
    EXPECT_TRUE(a->subviews().empty());
    ASSERT_EQ(b->subviews().size(), 1u);

    // Refused because b is an ancestor of child; adding a view to itself is refused the same way.
    child->addSubview(b);  // b contains child: refused
    EXPECT_EQ(b->superview(), nullptr);
    child->addSubview(child);
    EXPECT_TRUE(child->subviews().empty());

    std::weak_ptr<View> weak = child;
    child->removeFromSuperview();
    EXPECT_EQ(child->superview(), nullptr);
    EXPECT_TRUE(b->subviews().empty());
    child.reset();
    EXPECT_TRUE(weak.expired());  // the superview held the only other reference

    auto parent = std::make_shared<View>();
    auto orphan = std::make_shared<View>();
    parent->addSubview(orphan);
    parent.reset();
    // Once the parent's only reference is released, the child reports no superview.
    EXPECT_EQ(orphan->superview(), nullptr);  // a superview that goes lets go
}

TEST(ViewHierarchy, ViewWithTagSearchesItselfThenDepthFirst) {
    auto root = std::make_shared<View>();
    auto first = std::make_shared<View>();
    auto inner = std::make_shared<View>();
    auto second = std::make_shared<View>();
    root->setTag(1);
    first->setTag(2);
    inner->setTag(3);
    second->setTag(3);
    root->addSubview(first);
    first->addSubview(inner);
    root->addSubview(second);
    EXPECT_EQ(root->viewWithTag(1), root);
    // The search checks the view itself, then goes depth-first, so inner (under first) is found
    // before second.
    EXPECT_EQ(root->viewWithTag(3), inner);  // inside the first subview before the second subview
    EXPECT_EQ(second->viewWithTag(3), second);
    EXPECT_EQ(root->viewWithTag(4), nullptr);
}

TEST(ViewGeometry, ConvertsThroughFramesAndBoundsOrigins) {
    auto root = std::make_shared<View>(Rect{0, 0, 300, 300});
    auto scrolled = std::make_shared<View>(Rect{10, 20, 100, 100});
    scrolled->setBounds({0, 50, 100, 100});  // content moved up by 50
    auto leaf = std::make_shared<View>(Rect{5, 60, 10, 10});
    root->addSubview(scrolled);
    scrolled->addSubview(leaf);
    // Leaf's origin (5, 60) in scrolled, less the bounds origin (0, 50), plus scrolled's frame
    // origin (10, 20), gives (15, 30) in the window.
    EXPECT_EQ(leaf->convertRect(leaf->bounds(), nullptr), (Rect{15, 30, 10, 10}));
    EXPECT_EQ(root->convertPoint({15, 30}, leaf.get()), (Point{0, 0}));
    // The centre comes from the frame alone: (10 + 50, 20 + 50).
    EXPECT_EQ(scrolled->center(), (Point{60, 70}));  // the bounds origin does not move the frame
}

class SafeArea : public UiTest {};

// Insets are given as top, left, bottom, right. Full screen: the status and navigation bars cover
// 0-64, so top is 64, and the tab bar covers 618-667, so bottom is 49. A frame from 64 to 618
// overlaps neither. A view added straight to the window, outside the bars' layer, counts only the
// status bar's 20.
TEST_F(SafeArea, CountsTheStatusBarAndTheVisibleBarsOfTheSameLayer) {
    // 375 x 667 screen: status bar 0-20, navigation bar 20-64, tab bar 618-667.
    const struct {
        const char* name;
        Rect frame;
        bool tabBarHidden;
        bool ownLayer;  // in a layer of its own, as a presented screen is
        bool statusBarHidden;
        EdgeInsets expected;
    } cases[] = {
        {"full screen under both bars", {0, 0, 375, 667}, false, false, false, {64, 0, 49, 0}},
        {"below the navigation bar", {0, 64, 375, 603}, false, false, false, {0, 0, 49, 0}},
        {"tab bar hidden", {0, 0, 375, 667}, true, false, false, {64, 0, 0, 0}},
        {"ends above the tab bar", {0, 64, 375, 554}, false, false, false, {0, 0, 0, 0}},
        {"another layer sees only the status bar", {0, 0, 375, 667}, false, true, false, {20, 0, 0, 0}},
        {"no status bar", {0, 0, 375, 667}, false, true, true, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The status bar setting belongs to the application, so it is set on every row rather than
        // carried over from the previous one.
        Application::shared().setStatusBarHidden(c.statusBarHidden);
        auto window = std::make_shared<Window>(Rect{0, 0, 375, 667});
        window->makeKeyAndVisible();
        auto layer = std::make_shared<View>(window->bounds());
        auto navBar = std::make_shared<NavigationBar>(Rect{0, 20, 375, 44});
        auto tabBar = std::make_shared<TabBar>(Rect{0, 618, 375, 49});
        tabBar->setHidden(c.tabBarHidden);
        window->addSubview(layer);
        layer->addSubview(navBar);
        layer->addSubview(tabBar);
        auto view = std::make_shared<View>(c.frame);
        if (c.ownLayer) window->addSubview(view);
        else layer->addSubview(view);
        EXPECT_EQ(view->safeAreaInsets(), c.expected);
    }
}

TEST_F(SafeArea, IsZeroOutsideAWindow) {
    auto view = std::make_shared<View>(Rect{0, 0, 375, 667});
    // A view with no window has zero insets, even with a frame covering the screen.
    EXPECT_EQ(view->safeAreaInsets(), EdgeInsets{});
}

class LayoutPass : public UiTest {};

TEST_F(LayoutPass, LaysOutMarkedViewsOnceBetweenTheControllersHooks) {
    auto log = std::make_shared<tabulink::test::Log>();
    auto screen = std::make_shared<tabulink::test::Probe>("screen", log);
    auto window = show(screen);
    auto view = std::make_shared<LoggingView>(log, Rect{0, 0, 10, 10});
    screen->view()->addSubview(view);
    // This spin runs the layout caused by adding the view, and the log is then cleared, so only
    // the marks below count.
    spin();
    log->clear();

    screen->view()->setNeedsLayout();
    view->setNeedsLayout();
    // Marking the same view twice still gives a single layoutSubviews.
    view->setNeedsLayout();
    EXPECT_TRUE(log->empty());  // nothing before the end of the turn
    spin();
    // The controller's will and did hooks come first for its own view's layout; the marked
    // subview's layoutSubviews follows them.
    EXPECT_EQ(*log, (tabulink::test::Log{"screen.willLayout", "screen.didLayout", "layoutSubviews"}));

    log->clear();
    spin();
    EXPECT_TRUE(log->empty());  // nothing marked, nothing done
}

TEST_F(LayoutPass, DrawsMarkedViewsOfVisibleWindowsOnly) {
    auto log = std::make_shared<tabulink::test::Log>();
    auto window = std::make_shared<Window>(Rect{0, 0, 375, 667});
    auto view = std::make_shared<LoggingView>(log, Rect{0, 0, 10, 20});
    window->addSubview(view);
    spin();
    // No drawing is recorded for a view whose window has not been made visible.
    EXPECT_EQ(view->lastDrawing(), nullptr);  // the window is hidden

    window->makeKeyAndVisible();
    spin();
    ASSERT_NE(view->lastDrawing(), nullptr);
    EXPECT_EQ(view->lastDrawing()->all<draw::AddRect>().front().rect, (Rect{0, 0, 10, 20}));

    log->clear();
    spin();
    // A view that has drawn is not drawn again until it is marked with setNeedsDisplay.
    EXPECT_TRUE(log->empty());
    view->setNeedsDisplay();
    spin();
    EXPECT_EQ(*log, (tabulink::test::Log{"draw"}));
}

class ShownOnScreen : public UiTest {};

TEST_F(ShownOnScreen, NeedsAVisibleWindowAndNoHiddenOrTransparentAncestor) {
    const struct {
        const char* name;
        void (*change)(Window& window, View& parent, View& leaf);
        bool shown;
    } cases[] = {
        {"everything visible", [](Window&, View&, View&) {}, true},
        {"hidden window", [](Window& w, View&, View&) { w.setHidden(true); }, false},
        {"hidden parent", [](Window&, View& p, View&) { p.setHidden(true); }, false},
        {"transparent parent", [](Window&, View& p, View&) { p.setAlpha(0.01); }, false},
        {"faint but visible", [](Window&, View& p, View&) { p.setAlpha(0.02); }, true},
        {"taken out of the window", [](Window&, View& p, View&) { p.removeFromSuperview(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_shared<Window>(Rect{0, 0, 375, 667});
        window->makeKeyAndVisible();
        auto parent = std::make_shared<View>(Rect{0, 0, 100, 100});
        auto leaf = std::make_shared<View>(Rect{0, 0, 10, 10});
        window->addSubview(parent);
        parent->addSubview(leaf);
        c.change(*window, *parent, *leaf);
        EXPECT_EQ(leaf->isShownOnScreen(), c.shown);
    }
}

// --- Main thread only --------------------------------------------------------------

// Every view and every screen's controller derive from View or
// ViewController, whose constructors assert the main thread; a bar item is
// neither and checks for itself.
TEST(MainThreadOnly, ViewsControllersAndBarItemsAreNotBuiltOnAnotherThread) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    // The threadsafe style runs each death test in a freshly started process, which matters here
    // because the statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a view", [] { View view; }},
        {"a controller", [] { ViewController controller; }},
        {"a bar item", [] { BarButtonItem::create("Done", BarButtonItemStyle::Done); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The assertion's message must mention isMainThread. Building the same object on the main
        // thread right after must still succeed.
        EXPECT_DEATH(std::thread(c.make).join(), "isMainThread");
        // The main thread builds the same as ever.
        c.make();
    }
#endif
}

// Letting the last reference go runs the destructor, which unlinks the
// subviews: that too is for the main thread.
TEST(MainThreadOnly, ViewsAndControllersAreNotLetGoOnAnotherThread) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The lambda takes the only reference by move, so the last release, and with it the
    // destructor, happens on the other thread.
    EXPECT_DEATH(
        {
            auto view = std::make_shared<View>();
            std::thread([view = std::move(view)]() mutable { view.reset(); }).join();
        },
        "isMainThread");
    EXPECT_DEATH(
        {
            auto controller = std::make_shared<ViewController>();
            std::thread([controller = std::move(controller)]() mutable { controller.reset(); }).join();
        },
        "isMainThread");
#endif
}
