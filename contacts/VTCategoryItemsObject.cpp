/*
 * Keeps three structures in step: the shared row vector in display order, a map from row id to
 * filed item ids, and a map from row id to row position. Adding appends a row and files ids under
 * it. Deleting and sorting move rows and then rebuild the position map through `renumber`, so
 * lookups by id stay right. Index-based accessors all go through `getCategory`, which
 * bounds-checks. `membersAt` and `summaryAt` resolve the filed ids against a VTAllContacts.
 */
#include "contacts/VTCategoryItemsObject.h"

#include <algorithm>

#include "contacts/VTAllContacts.h"
#include "contacts/VTContact.h"
#include "platform/foundation/Strings.h"

VTCategoryItemsObject::VTCategoryItemsObject() : categories_(std::make_shared<Categories>()) {}

void VTCategoryItemsObject::clearAll() {
    // Replaces the vector instead of clearing it. A screen still holding the old pointer from
    // getMutableCategories keeps the old rows.
    categories_ = std::make_shared<Categories>();
    categoryItemIds_.clear();
    categoryIds_.clear();
}

std::shared_ptr<VTCategory> VTCategoryItemsObject::getCategory(std::int64_t index) const {
    // The single bounds check behind every by-index accessor; a bad index yields null, "" or 0
    // there.
    if (index < 0 || index >= getTotalNumbers()) return nullptr;
    return (*categories_)[static_cast<std::size_t>(index)];
}

std::string VTCategoryItemsObject::getCategoryName(std::int64_t index) const {
    auto row = getCategory(index);
    return row ? row->name : std::string();
}

std::string VTCategoryItemsObject::getId(std::int64_t index) const {
    auto row = getCategory(index);
    return row ? row->categoryId : std::string();
}

std::int64_t VTCategoryItemsObject::getTotalItemsNumber(std::int64_t index) const {
    auto row = getCategory(index);
    return row ? row->count : 0;
}

const std::vector<std::string>* VTCategoryItemsObject::getItemIds(std::int64_t index) const {
    auto row = getCategory(index);
    if (!row) return nullptr;
    auto it = categoryItemIds_.find(row->categoryId);
    return it == categoryItemIds_.end() ? nullptr : &it->second;
}

void VTCategoryItemsObject::addCategoryWithId(const std::string& categoryId, const std::string& name,
                                              const std::optional<std::string>& itemId) {
    std::int64_t index = getIndexWithId(categoryId);
    if (index < 0) {
        // Creates an empty id list, so getItemIds finds the row even before anything is filed
        // under it.
        categoryItemIds_[categoryId];
        // The size before push_back is the new row's position once appended.
        index = getTotalNumbers();
        categoryIds_[categoryId] = index;
        categories_->push_back(std::make_shared<VTCategory>(categoryId, pf::trim(name), "", 0));
    }
    // With no item id, the call only makes sure the row exists.
    if (!itemId) return;
    // One increment per filing, duplicates included, so count equals the length of the row's id
    // list.
    ++(*categories_)[static_cast<std::size_t>(index)]->count;
    categoryItemIds_[categoryId].push_back(*itemId);
}

void VTCategoryItemsObject::addCategoryWithId(const std::string& categoryId, const std::string& name,
                                              const std::shared_ptr<VTSource>& object,
                                              const std::optional<std::string>& itemId) {
    addCategoryWithId(categoryId, name, itemId);
    // The lookup always succeeds, because the call above makes the row when it is missing.
    getCategory(getIndexWithId(categoryId))->object = object;
}

void VTCategoryItemsObject::addCategoryWithId(const std::string& categoryId, const std::string& name, bool checked,
                                              const std::string& alertNote, std::int32_t alertLevel,
                                              const std::shared_ptr<VTSource>& object,
                                              const std::optional<std::string>& itemId) {
    addCategoryWithId(categoryId, name, itemId);
    auto row = getCategory(getIndexWithId(categoryId));
    row->checked = checked;
    row->alertNote = alertNote;
    row->alertLevel = alertLevel;
    row->object = object;
}

std::int64_t VTCategoryItemsObject::getIndexWithId(const std::string& categoryId) const {
    auto it = categoryIds_.find(categoryId);
    return it == categoryIds_.end() ? -1 : it->second;
}

void VTCategoryItemsObject::deleteCategoryWithId(const std::string& categoryId) {
    const std::int64_t index = getIndexWithId(categoryId);
    if (index < 0) return;
    // Erasing shifts every later row up by one. `renumber` must follow, or their ids would map to
    // stale positions and the deleted id would still resolve.
    categories_->erase(categories_->begin() + index);
    categoryItemIds_.erase(categoryId);
    renumber();
}

void VTCategoryItemsObject::removeItemId(const std::string& itemId, bool dropEmptied) {
    // Emptied rows are collected and deleted after the loop, because deleteCategoryWithId erases
    // from the vector being iterated.
    std::vector<std::string> emptied;
    for (auto& row : *categories_) {
        auto it = categoryItemIds_.find(row->categoryId);
        if (it == categoryItemIds_.end()) continue;
        // Removes every occurrence and recomputes the count from what is left: {a, b, a} minus a
        // leaves {b} with count 1.
        const auto removed = std::erase(it->second, itemId);
        if (removed == 0) continue;
        row->count = static_cast<std::int64_t>(it->second.size());
        if (it->second.empty()) emptied.push_back(row->categoryId);
    }
    // Only rows emptied by this call are dropped; rows that were already empty stay.
    if (dropEmptied)
        for (const std::string& id : emptied) deleteCategoryWithId(id);
}

void VTCategoryItemsObject::clearCategoryWithId(const std::string& categoryId, const std::string& categoryName) {
    auto row = getCategory(getIndexWithId(categoryId));
    if (!row) return;
    // operator[] creates the id list if it is absent. The row keeps its position and object.
    categoryItemIds_[categoryId].clear();
    row->name = categoryName;
    row->count = 0;
}

template <typename Less>
void VTCategoryItemsObject::sortBy(Less less) {
    // Stable, so rows that compare equal keep their current relative order; for example, equal
    // counts stay in filing order.
    std::stable_sort(categories_->begin(), categories_->end(), less);
    renumber();
}

void VTCategoryItemsObject::sortByCaseInsensitiveCompare() {
    sortBy([](const auto& a, const auto& b) { return a->compare(*b) < 0; });
}

void VTCategoryItemsObject::sortByCategoryId() {
    sortBy([](const auto& a, const auto& b) { return a->compareById(*b) < 0; });
}

void VTCategoryItemsObject::sortByCount() {
    sortBy([](const auto& a, const auto& b) { return a->compareByCountDescending(*b) < 0; });
}

void VTCategoryItemsObject::renumber() {
    categoryIds_.clear();
    for (std::size_t i = 0; i < categories_->size(); ++i)
        categoryIds_[(*categories_)[i]->categoryId] = static_cast<std::int64_t>(i);
}

std::optional<VTCategoryItemsObject::ContactList> VTCategoryItemsObject::membersAt(
    std::int64_t index, const VTAllContacts& allContacts) const {
    const std::vector<std::string>* ids = getItemIds(index);
    if (!ids) return std::nullopt;
    ContactList members;
    for (const std::string& id : *ids)
        if (auto contact = allContacts.getContactWithId(id)) members.push_back(std::move(contact));
    allContacts.sortByName(members);
    return members;
}

std::optional<std::string> VTCategoryItemsObject::summaryAt(std::int64_t index, const VTAllContacts& allContacts,
                                                            std::int64_t maxLen, bool companyWhenNameless) const {
    const std::vector<std::string>* ids = getItemIds(index);
    if (!ids) return std::nullopt;
    std::string summary;
    std::size_t length = 0;  // in UTF-16 units, as the limit counts
    for (const std::string& id : *ids) {
        // The limit is checked before each name, so the last name is never cut. With maxLen 10,
        // "Ann Lee" (7) passes and ", Bob Ray" brings it to 16, which stops the loop. A negative
        // maxLen means no limit.
        if (maxLen >= 0 && length >= static_cast<std::size_t>(maxLen)) break;
        auto contact = allContacts.getContactWithId(id);
        if (!contact) continue;
        // shownName falls back to the company when the full name is empty.
        const std::string& name = companyWhenNameless ? contact->shownName() : contact->fullName;
        if (name.empty()) continue;
        if (!summary.empty()) summary += ", ";
        summary += name;
        length = pf::utf16OffsetOfByte(summary, summary.size());
    }
    // A row whose members have no names gives "", not nullopt.
    return summary;
}
