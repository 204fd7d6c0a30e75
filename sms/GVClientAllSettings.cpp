/*
 * Builds the settings-page record, turning its "settings" part into a new GVClientSettings object.
 */
#include "sms/GVClientAllSettings.h"

GVClientAllSettings::GVClientAllSettings(const pf::Value& d)
    : phoneList(d["phoneList"].arrayValue()),
      phones(d["phones"].dictionaryValue()),
      settings(std::make_shared<GVClientSettings>(d["settings"])) {}
