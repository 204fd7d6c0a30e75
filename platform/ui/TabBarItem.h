#pragma once

#include <string>

#include "platform/ui/Image.h"

namespace pf::ui {

// What the tab bar shows for a controller in a TabBarController. A plain
// record; each controller has one (ViewController::tabBarItem).
struct TabBarItem {
    std::string title;
    Image image;
    Image selectedImage;  // shown while the tab is selected; the plain image when null
    int tag = 0;
    friend bool operator==(const TabBarItem&, const TabBarItem&) = default;
};

}  // namespace pf::ui
