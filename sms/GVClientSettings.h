#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "sms/GVClientGroup.h"

// The "settings" part of a Google Voice account's settings page. Missing
// keys read as empty, false or 0. A plain record.
class GVClientSettings {
public:
    GVClientSettings() = default;
    explicit GVClientSettings(const pf::Value& dictionary);

    pf::Array activeForwardingList;     // "activeForwardingIds"
    std::string baseUrl;                // "baseUrl"
    std::int64_t credits = 0;           // "credits"
    std::int64_t defaultGreetingId = 0; // "defaultGreetingId"
    pf::Array didInfos;                 // "didInfos"
    bool directConnect = false;         // "directConnect"
    pf::Dictionary disabledIds;         // "disabledIdMap": phone id text -> flag
    bool doNotDisturb = false;          // "doNotDisturb"
    pf::Array emailAddresses;           // "emailAddresses"
    bool emailNotificationActive = false;   // "emailNotificationActive"
    std::string emailNotificationAddress;   // "emailNotificationAddress"
    pf::Array greetings;                // "greetings"
    pf::Array groupList;                // "groupList"
    std::map<std::string, std::shared_ptr<GVClientGroup>> groups;  // "groups", by the same keys
    std::string language;               // "language"
    std::string primaryDid;             // "primaryDid": the account's own number
    std::int64_t screenBehavior = 0;    // "screenBehavior"
    bool showTranscripts = false;       // "showTranscripts"
    pf::Array smsNotifications;         // "smsNotifications"
    bool smsToEmailActive = false;      // "smsToEmailActive"
    bool smsToEmailSubject = false;     // "smsToEmailSubject"
    std::int64_t spam = 0;              // "spam"
    std::string timezone;               // "timezone"
    bool useDidAsCallerId = false;      // "useDidAsCallerId"
    bool useDidAsSource = false;        // "useDidAsSource"
};
