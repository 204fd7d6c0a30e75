#include "contacts/VTSource.h"

#include "core/util/Translate.h"

std::string VTSource::getLocalizedName() const {
    if (!name.empty()) return name;  // the user's own name for the account
    if (sourceType == 1) return tr("Address Book");
    return "";
}

std::string VTSource::getLocalizedType() const {
    switch (sourceType) {
        case 1: return tr("Device");
        case 2: return tr("Exchange");
        case 3: return tr("iCloud/CardDAV");
        default: return "";
    }
}

std::string VTSource::getInAppSourceLocalizedName() { return tr("In-App"); }

std::string VTSource::getInAppSourceLocalizedType() { return tr("No account"); }
