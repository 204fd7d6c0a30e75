#pragma once

#include <memory>

#include "platform/ui/ViewController.h"

namespace compose {

// The tick box's pictures, shared by every list that ticks rows.
inline constexpr const char* kCheckedImage = "vt_checkedImage.png";
inline constexpr const char* kUncheckedImage = "vt_uncheckedImage.png";

// `screen` as one of the interfaces it implements, sharing its ownership:
// what a table, a bar button or another screen holds weakly as its delegate.
template <class Interface, class Screen>
std::shared_ptr<Interface> as(Screen& screen) {
    return std::shared_ptr<Interface>(screen.shared_from_this(), static_cast<Interface*>(&screen));
}

}  // namespace compose
