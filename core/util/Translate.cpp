/*
 * Defines tr by forwarding each key to the shared translation helper.
 */
#include "core/util/Translate.h"

#include "core/util/MyTranslationHelper.h"

std::string tr(const std::string& key) { return MyTranslationHelper::shared().localizedStringForKey(key); }
