#pragma once

#include <string>
#include <vector>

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

    // <0, 0, >0 by name in the user's name order (pf::compareLocalized,
    // without regard to case); a group without a name sorts after every
    // named one.
    int compare(const VTLocalGroup& other) const;

    std::string archiveClassName() const override { return "VTLocalGroup"; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;
};
