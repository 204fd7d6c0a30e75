/*
 * Sets up the settings screens: on load, a white background and content laid under the bars on
 * every edge but the top; before each appearance, the shared navigation-bar look again; and
 * portrait as the only orientation. Two helpers shift or stretch a view's frame vertically.
 */
#include "shell/ui/BaseViewController.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/ui/NavigationController.h"
#include "shell/ui/NavigationBarLook.h"

void BaseViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Opaque white, the same colour getBackgroundColor reports.
    view()->setBackgroundColor(pf::ui::Color::rgb(1, 1, 1, 1));
    // The top edge is left out so content starts below the navigation bar instead of beneath it.
    setEdgesForExtendedLayout(pf::ui::rectedge::Left | pf::ui::rectedge::Bottom | pf::ui::rectedge::Right);
}

void BaseViewController::setNavigationBarDefault() {
    if (pf::ui::NavigationController* nav = navigationController()) applyDefaultNavigationBarLook(*nav->navigationBar());
}

void BaseViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Reapplied on every appearance, so a bar look changed by a later screen on the same stack is
    // restored on return.
    setNavigationBarDefault();
}

// Only origin.y changes; a negative deltay moves the view up, e.g. y 20 with deltay -8 gives 12.
void BaseViewController::moveView(pf::ui::View& view, float deltay) {
    pf::ui::Rect f = view.frame();
    f.origin.y += deltay;
    view.setFrame(f);
}

// The origin stays, so only the bottom edge moves; a negative deltay shrinks the view and nothing
// stops it at zero.
void BaseViewController::extendView(pf::ui::View& view, float deltay) {
    pf::ui::Rect f = view.frame();
    f.size.height += deltay;
    view.setFrame(f);
}

unsigned BaseViewController::supportedInterfaceOrientations() const {
    // Asked after every layout pass, hence the debug level.
    pf::log(pf::LogLevel::Debug, pf::format("UIInterfaceOrientationMaskPortrait=%d", int(pf::ui::orientationmask::Portrait)));
    return pf::ui::orientationmask::Portrait;
}
