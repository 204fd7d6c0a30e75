/*
 * Forwards each rotation question to the top screen of the stack and falls back to the base
 * navigation controller's answer when the stack is empty. A push or pop therefore changes the
 * answer at the next query.
 */
#include "shell/ui/RotationNavigationController.h"

bool RotationNavigationController::shouldAutorotate() const {
    auto top = topViewController();
    return top ? top->shouldAutorotate() : NavigationController::shouldAutorotate();
}

unsigned RotationNavigationController::supportedInterfaceOrientations() const {
    auto top = topViewController();
    return top ? top->supportedInterfaceOrientations() : NavigationController::supportedInterfaceOrientations();
}

pf::ui::InterfaceOrientation RotationNavigationController::preferredInterfaceOrientationForPresentation() const {
    auto top = topViewController();
    return top ? top->preferredInterfaceOrientationForPresentation()
               : NavigationController::preferredInterfaceOrientationForPresentation();
}
