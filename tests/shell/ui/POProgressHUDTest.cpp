/*
 * Tests the progress overlay box: showing it while a task runs on a worker thread, the grace and
 * minimum show times that delay and hold it, a single delegate call however hiding ends, the
 * indicator each mode makes, the layout of its label and details, and its drawing. The fixture
 * shows a bare screen, and makeHud adds an overlay over that screen's view with a recording
 * delegate. Worker tasks write mode, text and progress through a raw pointer while the main loop
 * is driven by runUntil and spin. pf::waitForDetachedWork lets each case's worker end before the
 * next case starts.
 */
#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "ShellUiTest.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "shell/ui/POProgressHUD.h"
#include "shell/ui/POProgressHUDDelegate.h"
#include "shell/ui/PORoundProgressView.h"

using pf::ui::View;
using tabulink::test::ShellUiTest;

namespace {

// Counts the hides it is told of; only ever touched on the main thread.
class RecordingDelegate : public POProgressHUDDelegate {
public:
    // Notes the thread, time and overlay of every call, so tests can check that the call came
    // once, on the main thread, at the expected moment.
    void hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) override {
        ++calls;
        allOnMain = allOnMain && pf::isMainThread();
        at = pf::Clock::now();
        last = hud.get();
    }
    int calls = 0;
    bool allOnMain = true;
    double at = 0;
    POProgressHUD* last = nullptr;
};

// A delegate that has only the form without the overlay.
class PlainDelegate : public POProgressHUDDelegate {
public:
    // The overlay calls this form of hudWasHidden as well, as a later test checks.
    void hudWasHidden() override { ++calls; }
    int calls = 0;
};

class ProgressOverlayTest : public ShellUiTest {
protected:
    void SetUp() override {
        ShellUiTest::SetUp();
        screen = std::make_shared<pf::ui::ViewController>();
        window = show(screen);
    }

    // The way every screen makes one: over its view, added to it.
    std::shared_ptr<POProgressHUD> makeHud() {
        auto hud = POProgressHUD::create(screen->view());
        screen->view()->addSubview(hud);
        hud->setDelegate(delegate);
        return hud;
    }

    std::shared_ptr<pf::ui::ViewController> screen;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

}  // namespace

TEST_F(ProgressOverlayTest, ATaskReportsModeTextAndProgressFromItsWorker) {
    auto hud = makeHud();
    std::atomic<bool> taskOnMain{true};
    POProgressHUD* raw = hud.get();  // the worker holds the overlay while the task runs
    hud->showWhileExecuting(
        [raw, &taskOnMain] {
            taskOnMain = pf::isMainThread();
            raw->setMode(POProgressHUD::kModeDeterminate);
            raw->setLabelText("Importing...");
            for (int i = 1; i <= 4; ++i) {
                pf::Clock::sleepFor(0.25);
                raw->setProgress(i / 4.0f);
            }
        },
        true);
    EXPECT_TRUE(hud->taskInProgress());

    // What the pie shows, each time the main thread has handled something.
    std::shared_ptr<PORoundProgressView> pie;
    std::vector<float> shown;
    ASSERT_TRUE(runUntil([&] {
        // The pie exists only after the worker's mode change, so it is looked up until found, and
        // a value is kept only when it differs from the last one seen.
        if (!pie) pie = std::dynamic_pointer_cast<PORoundProgressView>(hud->indicator());
        if (pie && (shown.empty() || shown.back() != pie->progress())) shown.push_back(pie->progress());
        return delegate->calls > 0;
    }));
    // The task ran off the main thread, while the delegate, checked below, was called only on it.
    EXPECT_FALSE(taskOnMain);
    EXPECT_EQ(shown, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(hud->mode(), POProgressHUD::kModeDeterminate);
    EXPECT_FLOAT_EQ(hud->progress(), 1);
    ASSERT_TRUE(hud->labelText());
    EXPECT_EQ(*hud->labelText(), "Importing...");
    EXPECT_EQ(hud->label()->text(), "Importing...");
    // Ended: the task flag is down, the indicator let go, the box hidden.
    EXPECT_FALSE(hud->taskInProgress());
    EXPECT_EQ(hud->indicator(), nullptr);
    EXPECT_TRUE(hud->isFinished());
    EXPECT_DOUBLE_EQ(hud->alpha(), 0);
    EXPECT_TRUE(delegate->allOnMain);
    EXPECT_EQ(delegate->last, hud.get());
    // Five more seconds show that no later timer calls the delegate again.
    spin(5);
    EXPECT_EQ(delegate->calls, 1);
}

// The worker writes mode and progress while the main thread reads them for
// the updates it was sent: run under ThreadSanitizer, this catches any
// unguarded sharing.
TEST_F(ProgressOverlayTest, AWorkerThatNeverPausesSharesModeAndProgressSafely) {
    auto hud = makeHud();
    POProgressHUD* raw = hud.get();
    // 2000 updates with no pause, far more than the main thread can show one at a time.
    constexpr int kSteps = 2000;
    hud->showWhileExecuting(
        [raw] {
            raw->setMode(POProgressHUD::kModeDeterminate);
            for (int i = 1; i <= kSteps; ++i) raw->setProgress(float(i) / kSteps);
        },
        false);
    ASSERT_TRUE(runUntil([&] { return delegate->calls > 0; }));
    // The pie stays on screen until the overlay goes.
    std::shared_ptr<PORoundProgressView> pie;
    for (const auto& v : hud->subviews())
        if (auto p = std::dynamic_pointer_cast<PORoundProgressView>(v)) pie = p;
    ASSERT_TRUE(pie);
    // However many updates were skipped, the last one reaches the pie.
    EXPECT_FLOAT_EQ(pie->progress(), 1);
    EXPECT_FLOAT_EQ(hud->progress(), 1);
}

TEST_F(ProgressOverlayTest, ATaskThatEndsWithinTheGraceTimeNeverShowsTheBox) {
    auto hud = makeHud();
    // With a 0.5 grace time and a 0.1-second task, the task ends before the box would appear, so
    // showStarted is never set.
    hud->setGraceTime(0.5);
    hud->showWhileExecuting([] { pf::Clock::sleepFor(0.1); }, true);
    double mostVisible = hud->alpha();
    ASSERT_TRUE(runUntil([&] {
        mostVisible = std::max(mostVisible, hud->alpha());
        return delegate->calls > 0;
    }));
    EXPECT_FALSE(hud->showStarted());
    EXPECT_LE(mostVisible, 0.02);  // at most the start of the fade-out, which is no showing
    spin(2);                       // past the grace time: the box stays away
    EXPECT_FALSE(hud->showStarted());
    EXPECT_DOUBLE_EQ(hud->alpha(), 0);
    EXPECT_EQ(delegate->calls, 1);
}

TEST_F(ProgressOverlayTest, TheBoxStaysUpForTheMinimumShowTime) {
    const struct {
        const char* name;
        bool animated;
        double taskSeconds;
        double minShowTime;
        double hiddenAfter;  // from the moment the box appeared to the delegate call
    } cases[] = {
        {"short task, no animation", false, 0.2, 1.0, 1.0},
        {"short task, animated: the fade-out follows the minimum", true, 0.2, 1.0, 1.3},
        {"task longer than the minimum", false, 1.5, 1.0, 1.5},
        {"no minimum", false, 0.2, 0, 0.2},
    };
    // The hide time is the later of task end and minimum show time, plus 0.3 when animated: a 0.2
    // task with a minimum of 1 gives 1.0, or 1.3 animated, a 1.5 task gives 1.5, and no minimum
    // gives 0.2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->calls = 0;
        auto hud = makeHud();
        hud->setMinShowTime(c.minShowTime);
        const double taskSeconds = c.taskSeconds;
        hud->showWhileExecuting([taskSeconds] { pf::Clock::sleepFor(taskSeconds); }, c.animated);
        // With no grace time the show starts at once, so showStarted is set before the loop runs.
        ASSERT_TRUE(hud->showStarted());
        ASSERT_TRUE(runUntil([&] { return delegate->calls > 0; }));
        EXPECT_NEAR(delegate->at - *hud->showStarted(), c.hiddenAfter, 1e-5);  // clock doubles near 1.7e9
        hud->removeFromSuperview();
        // Waits for the worker to end so that it cannot call into the next case.
        ASSERT_TRUE(pf::waitForDetachedWork(10));
    }
}

TEST_F(ProgressOverlayTest, AHideBeforeTheBoxWasShownIsImmediate) {
    auto hud = makeHud();
    hud->setMinShowTime(1);
    hud->setGraceTime(0.5);
    // With a grace time the show is only scheduled, so the hide right after it skips the minimum
    // show time and tells the delegate before returning, with no time passed.
    hud->show(false);
    const double start = now();
    hud->hide(false);
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_DOUBLE_EQ(now(), start);
}

TEST_F(ProgressOverlayTest, TheDelegateIsToldOnceHoweverTheEndIsReached) {
    const struct {
        const char* name;
        std::function<void(POProgressHUD&)> run;
    } cases[] = {
        {"two hides within the minimum show time",
         [](POProgressHUD& hud) {
             hud.setMinShowTime(1);
             hud.show(false);
             spin(0.2);
             hud.hide(false);
             spin(0.1);
             hud.hide(false);
         }},
        {"an animated hide cut short by a removal",
         [](POProgressHUD& hud) {
             hud.show(false);
             hud.hide(true);
             hud.removeFromSuperview();
         }},
        {"an animated hide overtaken by an immediate one",
         [](POProgressHUD& hud) {
             hud.show(false);
             hud.hide(true);
             spin(0.1);
             hud.hide(false);
         }},
        {"the grace timer after a hide",
         [](POProgressHUD& hud) {
             hud.setGraceTime(0.5);
             hud.show(true);
             hud.hide(false);
         }},
        {"a screen's own hide within the grace time while a task runs",
         [](POProgressHUD& hud) {
             hud.setGraceTime(0.5);
             hud.showWhileExecuting([] { pf::Clock::sleepFor(1); }, false);
             spin(0.1);
             hud.hide(false);
             spin(0.6);  // the grace time ends while the task still runs
         }},
        {"a screen's own hide while a task runs under a minimum show time",
         [](POProgressHUD& hud) {
             hud.setMinShowTime(1);
             hud.showWhileExecuting([] { pf::Clock::sleepFor(0.3); }, false);
             spin(0.1);
             hud.hide(false);
         }},
    };
    // Every route must end in one call with the box transparent; waiting for workers and then five
    // more seconds lets any late timer show itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->calls = 0;
        auto hud = makeHud();
        c.run(*hud);
        ASSERT_TRUE(pf::waitForDetachedWork(10));
        spin(5);
        EXPECT_EQ(delegate->calls, 1);
        EXPECT_DOUBLE_EQ(hud->alpha(), 0);
        hud->removeFromSuperview();
    }
}

TEST_F(ProgressOverlayTest, ADelegateWithoutTheOverlayArgumentIsToldToo) {
    auto plain = std::make_shared<PlainDelegate>();
    auto hud = makeHud();
    hud->setDelegate(plain);
    hud->showWhileExecuting([] {}, false);
    ASSERT_TRUE(runUntil([&] { return plain->calls > 0; }));
    spin(1);
    EXPECT_EQ(plain->calls, 1);
}

TEST_F(ProgressOverlayTest, ModeChangesAndTheIndicatorTheyMake) {
    auto hud = makeHud();
    auto wheel = hud->indicator();
    ASSERT_TRUE(std::dynamic_pointer_cast<pf::ui::ActivityIndicatorView>(wheel));
    EXPECT_TRUE(std::static_pointer_cast<pf::ui::ActivityIndicatorView>(wheel)->isAnimating());

    // Setting mode 0 again builds a new wheel and drops the old one from the box, unlike mode 1
    // below, which keeps its pie.
    hud->setMode(POProgressHUD::kModeIndeterminate);  // 0 again: a new wheel
    EXPECT_NE(hud->indicator(), wheel);
    EXPECT_EQ(wheel->superview(), nullptr);

    hud->setProgress(0.5f);  // stored, not shown, in mode 0
    EXPECT_FLOAT_EQ(hud->progress(), 0.5f);
    EXPECT_TRUE(std::dynamic_pointer_cast<pf::ui::ActivityIndicatorView>(hud->indicator()));

    hud->setMode(POProgressHUD::kModeDeterminate);
    auto pie = std::dynamic_pointer_cast<PORoundProgressView>(hud->indicator());
    ASSERT_TRUE(pie);
    // The pie is made at the large wheel's 37-point size.
    EXPECT_EQ(pie->frame().size, (pf::ui::Size{37, 37}));
    hud->setMode(POProgressHUD::kModeDeterminate);  // 1 again: nothing
    EXPECT_EQ(hud->indicator(), pie);
    hud->setProgress(0.75f);
    EXPECT_FLOAT_EQ(pie->progress(), 0.75f);

    hud->setMode(POProgressHUD::kModeCustomView);  // no custom view: the wheel
    EXPECT_TRUE(std::dynamic_pointer_cast<pf::ui::ActivityIndicatorView>(hud->indicator()));
    auto custom = std::make_shared<View>(pf::ui::Rect{0, 0, 50, 40});
    hud->setCustomView(custom);
    // After switching away and back, the custom view set earlier becomes the indicator and a
    // subview of the box.
    hud->setMode(POProgressHUD::kModeIndeterminate);
    hud->setMode(POProgressHUD::kModeCustomView);
    EXPECT_EQ(hud->indicator(), custom);
    EXPECT_EQ(custom->superview(), hud.get());
}

TEST_F(ProgressOverlayTest, LayoutOfTheBoxAndItsTexts) {
    // The screen is 375 by 667; the large wheel 37 by 37; text advances 0.55
    // of the font size per character in bold, lines are 1.2 times the size.
    const struct {
        const char* name;
        std::optional<std::string> label;
        std::optional<std::string> details;
        double boxWidth, boxHeight;
        double indicatorY, labelY, labelWidth;
    } cases[] = {
        {"wheel only", std::nullopt, std::nullopt, 77, 77, 315, 0, 0},
        // 12 characters of 8.8 points; one line of 19.2.
        {"a label", "Importing...", std::nullopt, 145.6, 100.2, 304, 345, 105.6},
        // 80 characters would be 704 points: cut to 375 - 4 x 20.
        {"a label wider than the screen", std::string(80, 'x'), std::nullopt, 335, 100.2, 304, 345, 295},
        {"details without a label are not shown", std::nullopt, "Please wait", 77, 77, 315, 0, 0},
        // Details of 11 characters of 6.6 points on one line of 14.4:
        // everything moves up by floor(7.2 + 2) = 9 more.
        {"a label and details", "Importing...", "Please wait", 145.6, 118.6, 295, 336, 105.6},
    };
    // For the wheel alone the box is 37 + 2 x 20 = 77 square, with the wheel at (375 - 37) / 2 =
    // 169 and (667 - 37) / 2 = 315. A label adds its 19.2 line plus 4 of spacing (77 + 23.2 =
    // 100.2), widens the box to 105.6 + 40 = 145.6, and lifts the wheel by floor(23.2 / 2) = 11 to
    // 304, which puts the label at 304 + 37 + 4 = 345.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto hud = makeHud();
        hud->setLabelText(c.label);
        hud->setDetailsLabelText(c.details);
        hud->layoutSubviews();
        EXPECT_NEAR(hud->width(), c.boxWidth, 1e-9);
        EXPECT_NEAR(hud->height(), c.boxHeight, 1e-9);
        EXPECT_DOUBLE_EQ(hud->indicator()->frame().y(), c.indicatorY);
        EXPECT_DOUBLE_EQ(hud->indicator()->frame().x(), 169);
        if (c.label) {
            EXPECT_EQ(hud->label()->superview(), hud.get());
            EXPECT_DOUBLE_EQ(hud->label()->frame().y(), c.labelY);
            EXPECT_NEAR(hud->label()->frame().width(), c.labelWidth, 1e-9);
            EXPECT_EQ(hud->label()->textColor(), pf::ui::Color::white());
        } else {
            EXPECT_EQ(hud->label()->superview(), nullptr);
        }
        // The details label joins the box only when both texts are set.
        EXPECT_EQ(hud->detailsLabel()->superview() != nullptr, c.label && c.details);
        hud->removeFromSuperview();
    }
}

TEST_F(ProgressOverlayTest, SquareAndMinimumSizeRules) {
    auto hud = makeHud();
    hud->setLabelText("Importing...");
    hud->setSquare(true);
    hud->layoutSubviews();
    // Square uses the larger side, the label-widened 145.6, for both sides.
    EXPECT_NEAR(hud->width(), 145.6, 1e-9);
    EXPECT_NEAR(hud->height(), 145.6, 1e-9);
    hud->setSquare(false);
    // The minimum size lifts both sides above the 145.6 by 100.2 that the label needs.
    hud->setMinSize({200, 150});
    hud->layoutSubviews();
    EXPECT_DOUBLE_EQ(hud->width(), 200);
    EXPECT_DOUBLE_EQ(hud->height(), 150);
}

TEST_F(ProgressOverlayTest, DrawsTheBoxAndTheDimming) {
    auto hud = makeHud();
    hud->setDimBackground(true);
    hud->layoutSubviews();
    hud->display();
    auto drawing = hud->lastDrawing();
    ASSERT_TRUE(drawing);
    auto gradients = drawing->all<pf::ui::draw::RadialGradient>();
    ASSERT_EQ(gradients.size(), 1u);
    // The dimming gradient reaches 375, the screen width, and fills only beyond its end.
    EXPECT_DOUBLE_EQ(gradients[0].endRadius, 375);
    EXPECT_FALSE(gradients[0].extendBefore);
    EXPECT_TRUE(gradients[0].extendAfter);
    EXPECT_EQ(gradients[0].gradient.colors.back(), pf::ui::Color::grey(0, 0.75));
    auto boxes = drawing->all<pf::ui::draw::AddRoundedRect>();
    ASSERT_EQ(boxes.size(), 1u);
    // (375 - 77) / 2 = 149 and (667 - 77) / 2 = 295.
    EXPECT_EQ(boxes[0].rect, (pf::ui::Rect{149, 295, 77, 77}));
    EXPECT_DOUBLE_EQ(boxes[0].cornerRadius, 10);
    // The box is filled in black at 0.8, the last fill colour set in the drawing.
    EXPECT_EQ(drawing->all<pf::ui::draw::SetFillColor>().back().color, pf::ui::Color::grey(0, 0.8));
}

TEST_F(ProgressOverlayTest, ThePieFillsClockwiseFromTheTop) {
    PORoundProgressView pie;
    pie.setProgress(0.25f);
    pie.display();
    auto arcs = pie.lastDrawing()->all<pf::ui::draw::Arc>();
    ASSERT_EQ(arcs.size(), 1u);
    // The pie is drawn in a 37-point view with centre 18.5, an arc radius of 18.5 - 2 = 16.5 and a
    // ring inset 2, which makes it 33 across.
    EXPECT_EQ(arcs[0].center, (pf::ui::Point{18.5, 18.5}));
    EXPECT_DOUBLE_EQ(arcs[0].radius, 16.5);
    EXPECT_DOUBLE_EQ(arcs[0].startAngle, -std::numbers::pi / 2);
    // A quarter runs from the top at -pi/2 to -pi/2 + 0.25 x 2pi = 0.
    EXPECT_NEAR(arcs[0].endAngle, 0, 1e-7);
    EXPECT_TRUE(arcs[0].clockwise);
    EXPECT_EQ(pie.lastDrawing()->all<pf::ui::draw::AddEllipse>()[0].rect, (pf::ui::Rect{2, 2, 33, 33}));
}

TEST_F(ProgressOverlayTest, MadeOnlyOverAView) {
    // create refuses a null view by throwing.
    EXPECT_THROW(POProgressHUD::create(nullptr), POProgressHUD::ViewIsNilException);
}

TEST_F(ProgressOverlayTest, HideHUDForViewFindsTheLastOverlay) {
    // Returns false when the view holds no overlay.
    EXPECT_FALSE(POProgressHUD::hideHUDForView(*screen->view(), false));
    auto hud = POProgressHUD::showHUDAddedTo(screen->view(), false);
    EXPECT_DOUBLE_EQ(hud->alpha(), 1);
    // An animated hide leaves the overlay attached until its fade ends, between 0.2 and 0.4
    // seconds here, and then removes it from the view.
    EXPECT_TRUE(POProgressHUD::hideHUDForView(*screen->view(), true));
    spin(0.2);
    EXPECT_EQ(hud->superview(), screen->view().get());  // fading out
    spin(0.2);
    EXPECT_EQ(hud->superview(), nullptr);
    EXPECT_FALSE(POProgressHUD::hideHUDForView(*screen->view(), false));
}

TEST_F(ProgressOverlayTest, AnAnimatedHideTellsTheDelegateAfterTheFade) {
    auto hud = makeHud();
    hud->show(false);
    hud->hide(true);
    EXPECT_EQ(delegate->calls, 0);
    // The fade lasts 0.3 seconds, so there is no call at 0.29 and one by 0.31.
    spin(0.29);
    EXPECT_EQ(delegate->calls, 0);
    spin(0.02);
    EXPECT_EQ(delegate->calls, 1);
}
