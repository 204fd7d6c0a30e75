#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contacts/VTCategoryItemsObject.h"

// The group view: one row per group of the address book (with or without
// members) and per in-app group that has members in it, the members' ids
// filed under it.
//
// Thread safety: as VTCategoryItemsObject.
class VTGroupContacts : public VTCategoryItemsObject {
public:
    static constexpr std::int64_t kSummaryLength = 200;

    std::int64_t getTotalGroupNumbers() const { return getTotalNumbers(); }
    std::string getGroupName(std::int64_t index) const { return getCategoryName(index); }
    std::int64_t getTotalContactsNumber(std::int64_t index) const { return getTotalItemsNumber(index); }

    // Files one member under the group's row (made when missing); without a
    // member only the row is made sure of, so a group without members is
    // still listed.
    void addGroup(const std::string& groupName, const std::string& groupId,
                  const std::optional<std::string>& contactId);
    // Files every listed member, then sets the row's summary. An empty list
    // files nothing, and then no row is made.
    void addGroup(const std::string& groupName, const std::string& groupId,
                  const std::vector<std::string>& contactIds, const VTAllContacts& allContacts);

    std::optional<ContactList> getGroupContacts(std::int64_t index, const VTAllContacts& allContacts) const {
        return membersAt(index, allContacts);
    }
    std::optional<ContactList> getMutableGroupContacts(std::int64_t index, const VTAllContacts& allContacts) const {
        return membersAt(index, allContacts);
    }
    // As a name summary, but a member without a full name shows its company.
    std::optional<std::string> getGroupSummary(std::int64_t index, const VTAllContacts& allContacts,
                                               std::int64_t maxLen) const {
        return summaryAt(index, allContacts, maxLen, true);
    }

    void deleteGroupWithId(const std::string& groupId) { deleteCategoryWithId(groupId); }
    void clearGroupWithId(const std::string& groupId, const std::string& groupName) {
        clearCategoryWithId(groupId, groupName);
    }
    const std::shared_ptr<Categories>& getMutableGroups() { return getMutableCategories(); }
    // The rows, each with its group summary as detailName.
    const Categories& getAllGroups(const VTAllContacts& allContacts);
};
