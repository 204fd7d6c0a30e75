#pragma once

#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/ViewController.h"

// The portrait-only base of the settings screens: white background, the
// common navigation-bar look, content under the bars except at the top.
//
// Thread safety: main thread only.
class BaseViewController : public pf::ui::ViewController {
public:
    explicit BaseViewController(std::string nibName = {}) : ViewController(std::move(nibName)) {}

    void viewDidLoad() override;
    void setNavigationBarDefault();
    void viewWillAppear(bool animated) override;

    // Moves `view` down by `deltay` points.
    void moveView(pf::ui::View& view, float deltay);
    // Makes `view` taller by `deltay` points.
    void extendView(pf::ui::View& view, float deltay);
    pf::ui::Color getBackgroundColor() const { return pf::ui::Color::white(); }

    bool shouldAutorotate() const override { return false; }
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation orientation) const {
        return orientation == pf::ui::InterfaceOrientation::Portrait;
    }
};
