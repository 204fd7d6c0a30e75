#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

// The call settings of one contact group of a Google Voice account, as its
// settings page gives them ("id", "name", "isCustomForwarding",
// "disabledForwardingIds", "isCustomDirectConnect", "directConnect",
// "isCustomGreeting", "greetingId"). A plain record; copies are independent.
class GVClientGroup {
public:
    GVClientGroup() = default;
    // Missing keys read as empty, false or 0.
    explicit GVClientGroup(const pf::Value& dictionary);
    // A new group with every field of `group` (the disabled ids copied).
    static std::shared_ptr<GVClientGroup> groupWithGroup(const GVClientGroup& group);

    // "Group <id>, Name: <name>".
    std::string description() const;

    std::string id;
    std::string name;
    bool customForwarding = false;
    pf::Dictionary disabledForwardingIds;  // phone id text -> flag
    bool customDirectConnect = false;
    bool directConnect = false;
    bool customGreeting = false;
    std::int64_t greetingId = 0;
};
