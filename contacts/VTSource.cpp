#include "contacts/VTSource.h"

#include "core/util/MyTranslationHelper.h"

namespace {

// The reader names sources on its own thread: the lookup is safe there.
std::string translated(const std::string& key) { return MyTranslationHelper::shared().localizedStringForKey(key); }

}  // namespace

std::string VTSource::getLocalizedName() const {
    if (!name.empty()) return name;  // the user's own name for the account
    if (sourceType == 1) return translated("Address Book");
    return "";
}

std::string VTSource::getLocalizedType() const {
    switch (sourceType) {
        case 1: return translated("Device");
        case 2: return translated("Exchange");
        case 3: return translated("iCloud/CardDAV");
        default: return "";
    }
}

std::string VTSource::getInAppSourceLocalizedName() { return translated("In-App"); }

std::string VTSource::getInAppSourceLocalizedType() { return translated("No account"); }
