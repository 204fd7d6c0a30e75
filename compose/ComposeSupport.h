#pragma once

#include <memory>
#include <string>

#include "core/util/MyTranslationHelper.h"
#include "platform/ui/ViewController.h"

namespace compose {

// The text the user sees for the English `key`.
inline std::string tr(const std::string& key) { return MyTranslationHelper::shared().localizedStringForKey(key); }

// `screen` as one of the interfaces it implements, sharing its ownership:
// what a table, a bar button or another screen holds weakly as its delegate.
template <class Interface, class Screen>
std::shared_ptr<Interface> as(Screen& screen) {
    return std::shared_ptr<Interface>(screen.shared_from_this(), static_cast<Interface*>(&screen));
}

}  // namespace compose
