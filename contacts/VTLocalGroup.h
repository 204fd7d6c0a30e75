#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/addressbook/CardChoice.h"
#include "platform/foundation/KeyedArchiver.h"

// One in-app group: a group the program keeps of its own, outside the
// address book, in VTLocalAddressBook's file.
class VTLocalGroup : public pf::Archivable {
public:
    VTLocalGroup() = default;
    VTLocalGroup(std::string groupId, std::string groupName)
        : groupId(std::move(groupId)), groupName(std::move(groupName)) {}

    std::string groupId;  // "local_" and a decimal number
    std::string groupName;
    std::vector<std::string> contacts;  // member contact ids, in the editor's order
    // Who the members were whose ids their files give, by id (kept under
    // "people"; a member without an entry is named by its id alone).
    std::map<std::string, pf::addressbook::CardChoice::Person> people;

    // The members as the choices kept, in order; and set from such.
    std::vector<pf::addressbook::CardChoice> chosen() const;
    void setChosen(const std::vector<pf::addressbook::CardChoice>& members);

    // <0, 0, >0 by name in the user's name order (pf::compareLocalized,
    // without regard to case); a group without a name sorts after every
    // named one.
    int compare(const VTLocalGroup& other) const;

    std::string archiveClassName() const override { return "VTLocalGroup"; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;
};
