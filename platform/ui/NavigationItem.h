#pragma once

#include <memory>
#include <string>

namespace pf::ui {

class BarButtonItem;
class View;

// What the navigation bar shows while a controller is on top of its stack.
// A plain record; each controller has one (ViewController::navigationItem).
struct NavigationItem {
    std::string title;                                // shown when titleView is null
    std::shared_ptr<View> titleView;                  // replaces the title when set
    std::shared_ptr<BarButtonItem> leftBarButtonItem;   // replaces the back button when set
    std::shared_ptr<BarButtonItem> rightBarButtonItem;
    // The button that leads back to this controller from the next one; its
    // title replaces this controller's title there.
    std::shared_ptr<BarButtonItem> backBarButtonItem;
    bool hidesBackButton = false;
};

}  // namespace pf::ui
