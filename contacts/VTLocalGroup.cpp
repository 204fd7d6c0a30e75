/*
 * Stores a group's members as an ordered list of ids plus a map from id to person for the members
 * that have one; chosen() and setChosen() convert between that pair and a list of CardChoice.
 * Archiving writes the ids under "contacts" and the persons under "people". Registering at static
 * initialization lets the unarchiver create a VTLocalGroup by class name.
 */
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

std::vector<pf::addressbook::CardChoice> VTLocalGroup::chosen() const {
    std::vector<pf::addressbook::CardChoice> out;
    for (const std::string& id : contacts) {
        auto it = people.find(id);
        out.emplace_back(id, it == people.end() ? std::nullopt : std::optional(it->second));
    }
    return out;
}

void VTLocalGroup::setChosen(const std::vector<pf::addressbook::CardChoice>& members) {
    contacts.clear();
    people.clear();
    for (const auto& member : members) {
        contacts.push_back(member.id());
        // For a duplicate id both entries stay in contacts, but the later person wins in the map.
        if (member.person()) people[member.id()] = *member.person();
    }
}

void VTLocalGroup::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeString("groupId", groupId);
    coder.encodeString("groupName", groupName);
    coder.encodeStrings("contacts", contacts);
    // Beside "contacts", which stays a list of ids as it always was.
    if (!people.empty()) {
        pf::Dictionary byId;
        for (const auto& [id, person] : people) byId[id] = pf::addressbook::CardChoice(id, person).toValue();
        coder.encodeValue("people", pf::Value(std::move(byId)));
    }
}

void VTLocalGroup::initWithCoder(const pf::KeyedUnarchiver& coder) {
    groupId = coder.decodeString("groupId");
    groupName = coder.decodeString("groupName");
    contacts = coder.decodeStrings("contacts");
    people.clear();
    for (const auto& [id, value] : coder.decodeValue("people").dictionaryValue())
        if (auto choice = pf::addressbook::CardChoice::fromValue(value); choice && choice->person())
            people[id] = *choice->person();
}
