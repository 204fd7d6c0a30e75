#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/ui/UiTest.h"

namespace tabulink::test {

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

// A UiTest whose screens write into one log, with the window it shows them in.
class LoggedUiTest : public UiTest {
protected:
    // Shows `root` (show()), then empties the log: a case sees only the calls
    // it causes.
    void showAndClearLog(std::shared_ptr<pf::ui::ViewController> root) {
        window = show(std::move(root));
        log->clear();
    }

    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<pf::ui::Window> window;
};

}  // namespace tabulink::test
