/*
 * Checks PendingTransition, which runs an end callback at most once: at once when not animated, or
 * after the given seconds on a timer. The owner handed to start keeps the timer's end alive only
 * while something else holds it too, and finish() runs a pending end early. Destroying a pending
 * transition drops its end. The static finishAll() ends every pending one and reports whether
 * there was any.
 */
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/PendingTransition.h"

using pf::ui::PendingTransition;
using tabulink::test::UiTest;

namespace {

class PendingTransitionTest : public UiTest {
protected:
    // Each end made here adds one to ends, so the count shows how often ends ran.
    std::function<void()> counting() {
        return [this] { ++ends; };
    }

    std::shared_ptr<int> owner = std::make_shared<int>(0);
    int ends = 0;
};

}  // namespace

TEST_F(PendingTransitionTest, WithoutAnimationTheEndRunsAtOnceAndOnce) {
    PendingTransition t;
    t.start(counting(), false, 0.35, owner);
    EXPECT_EQ(ends, 1);
    t.finish();
    spin(1);
    EXPECT_EQ(ends, 1);
}

TEST_F(PendingTransitionTest, AnimatedTheEndWaitsForTheTransitionsTime) {
    PendingTransition t;
    t.start(counting(), true, 0.35, owner);
    EXPECT_EQ(ends, 0);
    // 0.3 s is still short of the 0.35 s duration.
    spin(0.3);
    EXPECT_EQ(ends, 0);
    // 0.4 s in total is past 0.35 s, so the end has run.
    spin(0.1);
    EXPECT_EQ(ends, 1);
    spin(1);
    EXPECT_EQ(ends, 1);
}

TEST_F(PendingTransitionTest, FinishingEarlyRunsTheEndOnceAndStopsTheTimer) {
    PendingTransition t;
    t.start(counting(), true, 0.35, owner);
    t.finish();
    EXPECT_EQ(ends, 1);
    // The timer was stopped by finish(), so nothing runs later.
    spin(1);
    EXPECT_EQ(ends, 1);
}

TEST_F(PendingTransitionTest, AnEndThatLetsGoOfTheOwnerRunsWithTheOwnerAlive) {
    PendingTransition t;
    std::weak_ptr<int> weak = owner;
    bool aliveAfterRelease = false;
    t.start(
        [&] {
            owner.reset();  // the last reference but the one finish() holds
            aliveAfterRelease = !weak.expired();
        },
        true, 0.35, owner);
    t.finish();
    EXPECT_TRUE(aliveAfterRelease);
    // Once finish() returns, its own reference is gone too and the owner is freed.
    EXPECT_TRUE(weak.expired());
}

TEST_F(PendingTransitionTest, OnceTheOwnerIsGoneTheTimerEndsNothing) {
    PendingTransition t;
    t.start(counting(), true, 0.35, owner);
    owner.reset();
    // The timer fires after the owner was freed, so the end does not run.
    spin(1);
    EXPECT_EQ(ends, 0);
}

TEST_F(PendingTransitionTest, DestroyedWhilePendingTheEndIsDropped) {
    {
        PendingTransition t;
        t.start(counting(), true, 0.35, owner);
    }
    spin(1);
    EXPECT_EQ(ends, 0);
}

TEST_F(PendingTransitionTest, FinishingAllEndsEachPendingOneOnceWithThoseTheyStart) {
    PendingTransition first, second, started, unowned;
    auto gone = std::make_shared<int>(0);
    first.start(counting(), true, 0.35, owner);
    // Its end starts another transition, which ends as well.
    second.start([this, &started] { ++ends; started.start(counting(), true, 0.35, owner); }, true, 0.35, owner);
    unowned.start(counting(), true, 0.35, gone);
    // Its owner is gone, so finishAll() must skip this one.
    gone.reset();
    // Without animation nothing is pending.
    PendingTransition atOnce;
    atOnce.start(counting(), false, 0.35, owner);
    ASSERT_EQ(ends, 1);
    EXPECT_TRUE(PendingTransition::anyPending());

    EXPECT_TRUE(PendingTransition::finishAll());
    EXPECT_EQ(ends, 4);  // at once, first, second, started; never the one whose owner is gone
    EXPECT_FALSE(PendingTransition::anyPending());
    // Nothing is left to end, so a second call reports false.
    EXPECT_FALSE(PendingTransition::finishAll());
    // Their timers end nothing more.
    spin(1);
    EXPECT_EQ(ends, 4);
}
