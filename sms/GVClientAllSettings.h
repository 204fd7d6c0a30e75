#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "sms/GVClientSettings.h"

// What a Google Voice account's settings page gives: its phones and its
// settings. A plain record.
class GVClientAllSettings {
public:
    GVClientAllSettings() : settings(std::make_shared<GVClientSettings>()) {}
    // From "phoneList", "phones" and "settings"; missing keys read as empty.
    explicit GVClientAllSettings(const pf::Value& dictionary);

    // The account's own number ("" when the page gave none).
    std::string getPrimaryDid() const { return settings ? settings->primaryDid : std::string(); }

    pf::Array phoneList;
    pf::Dictionary phones;  // phone id text -> { "phoneNumber", "type", ... }
    std::shared_ptr<GVClientSettings> settings;  // never null
};
