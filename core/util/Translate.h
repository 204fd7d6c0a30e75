#pragma once

#include <string>

// The interface text for an English key in the user's language: the shorthand
// for MyTranslationHelper::shared().localizedStringForKey(key) that every
// screen, error and report uses for its texts. The one such shorthand: a file
// that needs it includes this header rather than writing its own.
//
// Thread safety: any thread, as the lookup (a send's workers and an import
// on its own thread name their errors with it).
std::string tr(const std::string& key);

// Marks an English key that reaches tr() later, from a table or a constant,
// so that the check of the shipped string tables finds it as it finds the
// keys written in tr("...") itself. Gives the key back unchanged.
constexpr const char* trKey(const char* key) { return key; }
