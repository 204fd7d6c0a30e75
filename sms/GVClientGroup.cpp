/*
 * Reads one group's call settings from its page dictionary, each field from its own key, copies a
 * group into a new shared object, and formats a short label from its id and name.
 */
#include "sms/GVClientGroup.h"

#include "platform/foundation/Format.h"

GVClientGroup::GVClientGroup(const pf::Value& d)
    : id(d["id"].stringValue()),
      name(d["name"].stringValue()),
      customForwarding(d["isCustomForwarding"].boolValue()),
      disabledForwardingIds(d["disabledForwardingIds"].dictionaryValue()),
      customDirectConnect(d["isCustomDirectConnect"].boolValue()),
      directConnect(d["directConnect"].boolValue()),
      customGreeting(d["isCustomGreeting"].boolValue()),
      greetingId(d["greetingId"].integerValue()) {}

// Uses the copy constructor, so the caller gets a separate object it can change while the stored
// group stays as it was.
std::shared_ptr<GVClientGroup> GVClientGroup::groupWithGroup(const GVClientGroup& group) {
    return std::make_shared<GVClientGroup>(group);
}

// For example, id "5" and name "Family" give "Group 5, Name: Family".
std::string GVClientGroup::description() const { return pf::format("Group %@, Name: %@", id, name); }
