#include "contacts/VTLocalGroup.h"

#include <memory>

#include "platform/foundation/Collator.h"

namespace {

const bool registeredVTLocalGroup = [] {
    pf::registerArchivableClass("VTLocalGroup", [] { return std::make_shared<VTLocalGroup>(); });
    return true;
}();

}  // namespace

int VTLocalGroup::compare(const VTLocalGroup& other) const {
    if (groupName.empty() || other.groupName.empty())
        return (groupName.empty() ? 1 : 0) - (other.groupName.empty() ? 1 : 0);
    const int c = pf::compareLocalized(groupName, other.groupName);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void VTLocalGroup::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeString("groupId", groupId);
    coder.encodeString("groupName", groupName);
    coder.encodeStrings("contacts", contacts);
}

void VTLocalGroup::initWithCoder(const pf::KeyedUnarchiver& coder) {
    groupId = coder.decodeString("groupId");
    groupName = coder.decodeString("groupName");
    contacts = coder.decodeStrings("contacts");
}
