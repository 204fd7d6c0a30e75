#pragma once

#include <string>

// The interface text for an English key in the user's language: the shorthand
// for MyTranslationHelper::shared().localizedStringForKey(key) that every
// screen uses for its texts.
//
// Thread safety: main thread only, as the lookup.
std::string tr(const std::string& key);
