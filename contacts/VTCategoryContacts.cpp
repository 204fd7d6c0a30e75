/*
 * Files contacts under one row per non-empty text, and fills each row's detail with a summary of
 * its members' full names.
 */
#include "contacts/VTCategoryContacts.h"

void VTCategoryContacts::addCategory(const std::string& text, const std::string& contactId) {
    if (text.empty()) return;
    addCategoryWithId(text, text, contactId);
}

const VTCategoryItemsObject::Categories& VTCategoryContacts::getAllCategories(const VTAllContacts& allContacts) {
    // Overwrites the detailName of every row on each call. A row with no named members gets "".
    for (std::int64_t i = 0; i < getTotalNumbers(); ++i)
        getCategory(i)->detailName = getCategorySummary(i, allContacts, kSummaryLength).value_or("");
    return getCategories();
}
