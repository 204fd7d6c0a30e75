/*
 * Fills and reads the group rows of VTCategoryItemsObject, with each member's id filed under its
 * group's row and each row's detailName set to a summary of its members.
 */
#include "contacts/VTGroupContacts.h"

void VTGroupContacts::addGroup(const std::string& groupName, const std::string& groupId,
                               const std::optional<std::string>& contactId) {
    addCategoryWithId(groupId, groupName, contactId);
}

void VTGroupContacts::addGroup(const std::string& groupName, const std::string& groupId,
                               const std::vector<std::string>& contactIds, const VTAllContacts& allContacts) {
    // Each id is filed under the same groupId, so the row is made by the first add.
    for (const std::string& id : contactIds) addCategoryWithId(groupId, groupName, id);
    // The row is looked up only after filing, so an empty id list leaves no row and no summary is
    // set.
    if (auto row = getCategory(getIndexWithId(groupId)))
        row->detailName = getGroupSummary(getIndexWithId(groupId), allContacts, kSummaryLength).value_or("");
}

const VTCategoryItemsObject::Categories& VTGroupContacts::getAllGroups(const VTAllContacts& allContacts) {
    // Every summary is rebuilt before the rows are returned, so detailName reflects the current
    // members, cut to kSummaryLength (200).
    for (std::int64_t i = 0; i < getTotalNumbers(); ++i)
        getCategory(i)->detailName = getGroupSummary(i, allContacts, kSummaryLength).value_or("");
    return getCategories();
}
