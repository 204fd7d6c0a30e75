// The popover: where it lies beside the place it points at, the appearance
// of its content, and closing it by a tap outside or in code.
#include "platform/ui/PopoverController.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScreenDescriber.h"

using namespace pf::ui;
using tabulink::test::Log;
using tabulink::test::Probe;

namespace {

// Logs each delegate call and answers whether to dismiss with allow, so a test can keep the
// popover open.
class Closing : public PopoverControllerDelegate {
public:
    explicit Closing(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    bool popoverControllerShouldDismissPopover(PopoverController&) override {
        log_->push_back("should");
        return allow;
    }
    void popoverControllerDidDismissPopover(PopoverController&) override { log_->push_back("did"); }
    bool allow = true;

private:
    std::shared_ptr<Log> log_;
};

// Says what it is, so the screen reader finds it.
class Content : public Probe {
public:
    using Probe::Probe;
    void viewDidLoad() override {
        Probe::viewDidLoad();
        auto label = std::make_shared<Label>(Rect{0, 0, 200, 30});
        label->setText("Pick a photo");
        view()->addSubview(label);
    }
};

// Base is on screen with the log cleared; the popover wraps Content and reports to closing.
class PopoverControllerTest : public tabulink::test::LoggedUiTest {
protected:
    void SetUp() override {
        LoggedUiTest::SetUp();
        base = std::make_shared<Probe>("Base", log);
        showAndClearLog(base);
        content = std::make_shared<Content>("Content", log);
        popover = std::make_shared<PopoverController>(content);
        closing = std::make_shared<Closing>(log);
        popover->setDelegate(closing);
    }

    std::shared_ptr<Probe> base;
    std::shared_ptr<Content> content;
    std::shared_ptr<PopoverController> popover;
    std::shared_ptr<Closing> closing;
};

}  // namespace

TEST_F(PopoverControllerTest, ItLiesOnTheFirstAllowedSideWhereItFits) {
    const Rect screen = Application::shared().screenBounds();  // 375 x 667
    popover->setPopoverContentSize({200, 300});
    const double m = PopoverController::kScreenMargin;
    const struct {
        const char* name;
        Rect anchor;
        unsigned arrows;
        // The side is the arrow's direction: Up means the popover hangs below the anchor, and Left
        // that it lies to its right.
        unsigned side;
        // In "fits nowhere" 300 does not fit below y 400 or above y 300 within the margin, so the
        // first allowed side, Up, is kept and the frame is moved up until its bottom sits a margin
        // above the screen's bottom.
        Rect frame;
    } cases[] = {
        {"below, centred", {100, 50, 100, 20}, popoverarrow::Any, popoverarrow::Up, {50, 70, 200, 300}},
        {"no room below: above", {100, 500, 100, 20}, popoverarrow::Any, popoverarrow::Down, {50, 200, 200, 300}},
        {"slid onto the screen", {0, 0, 20, 20}, popoverarrow::Up, popoverarrow::Up, {m, 20, 200, 300}},
        {"only sideways", {10, 300, 20, 20}, popoverarrow::Left | popoverarrow::Right, popoverarrow::Left,
         {30, 160, 200, 300}},
        {"fits nowhere: the first allowed, kept on screen", {150, 300, 20, 100}, popoverarrow::Up | popoverarrow::Down,
         popoverarrow::Up, {60, screen.height() - m - 300, 200, 300}},
        {"the 300 by 300 square at the origin", {0, 0, 300, 300}, popoverarrow::Any, popoverarrow::Up,
         {50, 300, 200, 300}},
    };
    // Traced from the table: the first anchor's middle is x 150, so x = 150 - 100 = 50 and y = 50
    // + 20 = 70. At y 500 only 147 points lie below, so the popover goes above, at 500 - 300 =
    // 200. Up at the origin would start at x -90 and is slid to the margin. Sideways it lies at 10
    // + 20 = 30, centred at 310 - 150 = 160.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        popover->presentPopoverFromRect(c.anchor, *base->view(), c.arrows, false);
        EXPECT_EQ(popover->popoverArrowDirection(), c.side);
        EXPECT_EQ(popover->popoverFrame(), c.frame);
    }
    // Larger than the screen: cut to it.
    popover->setPopoverContentSize({1000, 1000});
    popover->presentPopoverFromRect({0, 0, 10, 10}, *base->view(), popoverarrow::Any, false);
    // 1000 by 1000 is cut to the screen less one margin on each side.
    EXPECT_EQ(popover->popoverFrame(), (Rect{m, m, screen.width() - 2 * m, screen.height() - 2 * m}));
}

TEST_F(PopoverControllerTest, TheContentAppearsInFrontAndATapOutsideClosesIt) {
    popover->presentPopoverFromRect({0, 0, 300, 300}, *base->view(), popoverarrow::Any, true);
    spin(1);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(*log, (Log{"Content.viewDidLoad", "Content.willAppear", "Content.willLayout", "Content.didLayout",
                         "Content.didAppear"}));
    std::string screen = ScreenDescriber::describe();
    // The describer lists the content's label under the overlay, which shows the content is on
    // screen in front.
    EXPECT_NE(screen.find("Overlay:\nPick a photo"), std::string::npos) << screen;
    // The screen beneath stays where it was.
    EXPECT_TRUE(base->isVisible());

    // The delegate may keep it up.
    log->clear();
    closing->allow = false;
    // The tap asks the delegate; a refusal leaves the popover up and nothing disappears.
    EXPECT_TRUE(Driver().execute("tap-outside").ok);
    EXPECT_EQ(*log, (Log{"should"}));
    EXPECT_TRUE(popover->isPopoverVisible());

    log->clear();
    closing->allow = true;
    EXPECT_TRUE(Driver().execute("tap-outside").ok);
    // The delegate is asked first and told last, with the content's disappearance in between.
    EXPECT_EQ(*log, (Log{"should", "Content.willDisappear", "Content.didDisappear", "did"}));
    EXPECT_FALSE(popover->isPopoverVisible());
    // A closed popover has no arrow side any more.
    EXPECT_EQ(popover->popoverArrowDirection(), popoverarrow::Unknown);
    screen = ScreenDescriber::describe();
    EXPECT_EQ(screen.find("Pick a photo"), std::string::npos) << screen;

    // With nothing open the command fails, and its output says why.
    Driver::Result none = Driver().execute("tap-outside");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.output, "no popover is open");
}

TEST_F(PopoverControllerTest, ClosedInCodeOrLetGoTheDelegateIsNotTold) {
    popover->presentPopoverFromRect({0, 0, 10, 10}, *base->view(), popoverarrow::Any, false);
    spin();
    log->clear();
    popover->dismissPopoverAnimated(true);
    spin(1);
    // Closing in code neither asks the delegate nor tells it, so the log has no "should" or "did".
    EXPECT_EQ(*log, (Log{"Content.willDisappear", "Content.didDisappear"}));
    EXPECT_FALSE(popover->isPopoverVisible());
    popover->dismissPopoverAnimated(true);  // twice: nothing more
    EXPECT_EQ(log->size(), 2u);

    // Shown again, then let go of: it leaves the screen.
    popover->presentPopoverFromRect({0, 0, 10, 10}, *base->view(), popoverarrow::Any, false);
    spin();
    EXPECT_NE(ScreenDescriber::describe().find("Pick a photo"), std::string::npos);
    // Releasing the last reference closes it; its content is gone after the next turn.
    popover.reset();
    spin();
    EXPECT_EQ(ScreenDescriber::describe().find("Pick a photo"), std::string::npos);
    EXPECT_FALSE(Driver().execute("tap-outside").ok);
}
