/*
 * Gives a navigation bar the app's standard look: opaque light grey, with a blue tint and title.
 */
#include "shell/ui/NavigationBarLook.h"

#include "platform/foundation/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"

void applyDefaultNavigationBarLook(pf::ui::NavigationBar& bar) {
    const pf::ui::Color blue = pf::ui::Color::rgb(0, 122.0 / 255, 1);
    const pf::ui::Color grey = pf::ui::Color::grey(248.0 / 255);
    // From 15 on, one appearance serves both the standard and scroll-edge states, so the bar looks
    // the same at the top of scrolled content.
    if (pf::Device::shared().systemVersionAtLeast("15")) {
        pf::ui::NavigationBarAppearance look;
        look.opaqueBackground = true;
        look.backgroundColor = grey;
        look.titleTextColor = blue;
        look.shadowColor = pf::ui::Color::clear();
        bar.setStandardAppearance(look);
        bar.setScrollEdgeAppearance(look);
        bar.setTintColor(blue);
        bar.setTranslucent(false);
    } else {
        bar.setTintColor(blue);
        bar.setTitleTextColor(blue);
        bar.setTranslucent(false);
        bar.setBarTintColor(grey);
    }
    // This sets the status bar style for the whole application on every call.
    pf::ui::Application::shared().setStatusBarStyle(pf::ui::StatusBarStyle::LightContent);
}
