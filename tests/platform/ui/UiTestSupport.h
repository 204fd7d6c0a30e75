#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace tabulink::test {

// A fresh application on a virtual clock for every case: the main run loop
// is served explicitly (spin), so transitions and animations finish only
// when a test lets clock time pass.
class UiTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Serves the main run loop for `seconds` of clock time (the layout pass,
    // posted calls, timers due by then).
    static void spin(double seconds = 0.001);

    // A visible key window of the screen's size with `root` as its root
    // controller, after the first layout pass.
    std::shared_ptr<pf::ui::Window> show(std::shared_ptr<pf::ui::ViewController> root);

private:
    pf::ScopedVirtualClock clock_{1'700'000'000};
};

using Log = std::vector<std::string>;

// A screen that writes each call it receives into a shared log as
// "<name>.<call>".
class Probe : public pf::ui::ViewController {
public:
    Probe(std::string name, std::shared_ptr<Log> log, std::string nib = {})
        : ViewController(std::move(nib)), name_(std::move(name)), log_(std::move(log)) {}

    void viewDidLoad() override { note("viewDidLoad"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    void viewWillLayoutSubviews() override { note("willLayout"); }
    void viewDidLayoutSubviews() override { note("didLayout"); }
    void didReceiveMemoryWarning() override { note("memoryWarning"); }
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation o, double) override {
        note("rotate" + std::to_string(static_cast<int>(o)));
    }
    unsigned supportedInterfaceOrientations() const override { return orientations; }

    void note(const std::string& call) { log_->push_back(name_ + "." + call); }

    unsigned orientations = pf::ui::orientationmask::All;

private:
    std::string name_;
    std::shared_ptr<Log> log_;
};

}  // namespace tabulink::test
