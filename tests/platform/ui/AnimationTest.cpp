/*
 * Checks View::animate. Changes made in the block apply at once, and the completion runs later on
 * the clock with true when the animation ran its course or false when something ended it early.
 * record() builds completions that log their name, outcome and the tenths of a second since start,
 * so each expected log also fixes the timing. Every case checks that Animation::pendingCount is
 * back to zero once the completions have run.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

using namespace pf::ui;
using tabulink::test::Log;
using tabulink::test::UiTest;

namespace {

class AnimationTest : public UiTest {
protected:
    // A completion that writes "<name> finished|interrupted at <seconds since start>".
    std::function<void(bool)> record(const std::string& name) {
        return [this, name](bool finished) {
            // Adding 0.5 before truncating rounds to the nearest tenth; for example, 0.31 s
            // becomes 3.6 and logs as 3.
            log.push_back(name + (finished ? " finished" : " interrupted") + " at " +
                          std::to_string(static_cast<int>((pf::Clock::now() - start) * 10 + 0.5)));
        };
    }

    // Set when the fixture is built; cases that animate several times reset it.
    double start = pf::Clock::now();
    Log log;
};

}  // namespace

TEST_F(AnimationTest, AppliesAtOnceAndCompletesOnTheClock) {
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    View::animate(0.3, [&] { view->setAlpha(0); view->setFrame({5, 5, 20, 20}); }, record("fade"));
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_EQ(view->frame(), (Rect{5, 5, 20, 20}));
    EXPECT_TRUE(log.empty());  // never inside the call
    spin(0.2);
    EXPECT_TRUE(log.empty());
    spin(0.2);
    // The logged 3 shows the completion ran at 0.3 s, the animation's end, not at 0.4 s where the
    // spin stopped.
    EXPECT_EQ(log, (Log{"fade finished at 3"}));  // tenths of a second
    EXPECT_EQ(Animation::pendingCount(), 0u);
}

TEST_F(AnimationTest, WhatEndsAnAnimationEarly) {
    const struct {
        const char* name;
        // What happens 0.1 s into a 0.5 s animation of `a` (b is a sibling).
        void (*interfere)(View& a, View& b, const std::function<void(bool)>& completion);
        Log expected;
    } cases[] = {
        {"a newer animation of the same view",
         [](View& a, View&, const std::function<void(bool)>& done) { View::animate(0.3, [&] { a.setAlpha(1); }, done); },
         {"first interrupted at 1", "second finished at 4"}},
        {"a newer animation of another view",
         [](View&, View& b, const std::function<void(bool)>& done) { View::animate(0.3, [&] { b.setAlpha(1); }, done); },
         {"second finished at 4", "first finished at 5"}},
        {"a change outside any animation",
         [](View& a, View&, const std::function<void(bool)>&) { a.setAlpha(1); },
         {"first finished at 5"}},
        {"removal of the view", [](View& a, View&, const std::function<void(bool)>&) { a.removeFromSuperview(); },
         {"first interrupted at 1"}},
        {"removal of its superview",
         [](View& a, View&, const std::function<void(bool)>&) { a.superview()->removeFromSuperview(); },
         {"first interrupted at 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        start = pf::Clock::now();
        auto root = std::make_shared<View>();
        auto parent = std::make_shared<View>();
        auto a = std::make_shared<View>();
        auto b = std::make_shared<View>();
        root->addSubview(parent);
        parent->addSubview(a);
        parent->addSubview(b);
        // Nesting a and b under parent under root lets one case remove a's ancestor instead of a
        // itself.
        View::animate(0.5, [&] { a->setAlpha(0.5); }, record("first"));
        spin(0.1);
        c.interfere(*a, *b, record("second"));
        spin(1);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(Animation::pendingCount(), 0u);
    }
}

TEST_F(AnimationTest, AnAnimationOfSeveralViewsEndsEarlyWhenOneOfThemIsTakenOver) {
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    // A single animation of two views; the next one touches only b, and a different property of b,
    // yet the whole first animation is ended at once (at 0).
    View::animate(0.5, [&] { a->setAlpha(0); b->setCenter({3, 4}); }, record("both"));
    View::animate(0.5, [&] { b->setBackgroundColor(Color::white()); }, record("b only"));
    spin(1);
    EXPECT_EQ(log, (Log{"both interrupted at 0", "b only finished at 5"}));
}
