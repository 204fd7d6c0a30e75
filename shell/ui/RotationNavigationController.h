#pragma once

#include <memory>

#include "platform/ui/NavigationController.h"

// A navigation stack that turns as its top screen allows: a settings table
// on top keeps the stack in portrait, a base screen or the one-value editor
// lets it turn freely. The application's stacks are of this kind.
//
// Thread safety: main thread only.
class RotationNavigationController : public pf::ui::NavigationController {
public:
    using NavigationController::NavigationController;

    // The top screen's answers; the defaults while the stack is empty.
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
    pf::ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
};
