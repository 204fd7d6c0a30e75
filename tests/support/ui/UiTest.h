#pragma once

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace tabulink::test {

// A fresh device, application and alert stack on a virtual clock for every
// case. The main run loop runs only when a case lets it: spin() for a stretch
// of clock time, runUntil() for a condition; so transitions, animations and
// timers finish only when a case lets clock time pass.
class UiTest : public testing::Test {
protected:
    static constexpr double kStart = 1'700'000'000;

    void SetUp() override;
    void TearDown() override;

    // Serves the main run loop for `seconds` of clock time (the layout pass,
    // posted calls, timers due by then).
    static void spin(double seconds = 0.001);
    // Serves it until `done` holds (false after `limit` seconds of clock time).
    static bool runUntil(const std::function<bool()>& done, double limit = 30);
    static double now() { return pf::Clock::now(); }

    // A visible key window of the screen's size with `root` as its root
    // controller, after the first layout pass.
    std::shared_ptr<pf::ui::Window> show(std::shared_ptr<pf::ui::ViewController> root);

private:
    pf::ScopedVirtualClock clock_{kStart};
};

}  // namespace tabulink::test
