#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "contacts/VTCategory.h"

class VTAllContacts;
class VTContact;
class VTSource;

// Rows of one category list in display order, with the item ids (contact
// ids) filed under each row in filing order. Every row's id maps to its
// present position, and every row's count is the number of ids filed under
// it, duplicates included.
//
// Rows are looked up by index (a bad index gives an empty answer) or by id.
//
// Thread safety: filled by the reader on its own thread; once the facade has
// handed it out, main thread only.
class VTCategoryItemsObject {
public:
    using Categories = std::vector<std::shared_ptr<VTCategory>>;
    using ContactList = std::vector<std::shared_ptr<VTContact>>;

    VTCategoryItemsObject();
    virtual ~VTCategoryItemsObject() = default;

    void clearAll();
    std::int64_t getTotalNumbers() const { return static_cast<std::int64_t>(categories_->size()); }
    const Categories& getCategories() const { return *categories_; }
    // The live row array itself: a screen that keeps it sees later changes.
    const std::shared_ptr<Categories>& getMutableCategories() { return categories_; }
    std::shared_ptr<VTCategory> getCategory(std::int64_t index) const;
    std::string getCategoryName(std::int64_t index) const;
    std::string getId(std::int64_t index) const;
    std::int64_t getTotalItemsNumber(std::int64_t index) const;
    // The row's item ids; null for a bad index. Valid until the row changes.
    const std::vector<std::string>* getItemIds(std::int64_t index) const;

    // Files `itemId` under the row `categoryId`, made first (with the name
    // trimmed of white space, no detail, count 0) when there is none; an
    // existing row keeps its first name. Without an item only the row is
    // made sure of. No duplicate check.
    void addCategoryWithId(const std::string& categoryId, const std::string& name,
                           const std::optional<std::string>& itemId);
    // The same, then the row's object is set (every call: the last wins).
    void addCategoryWithId(const std::string& categoryId, const std::string& name,
                           const std::shared_ptr<VTSource>& object, const std::optional<std::string>& itemId);
    // The same, then checked, note, level and object are set.
    void addCategoryWithId(const std::string& categoryId, const std::string& name, bool checked,
                           const std::string& alertNote, std::int32_t alertLevel,
                           const std::shared_ptr<VTSource>& object, const std::optional<std::string>& itemId);

    // The row index of an id, or -1.
    std::int64_t getIndexWithId(const std::string& categoryId) const;
    // Removes the row and its items; the rows after it move up.
    void deleteCategoryWithId(const std::string& categoryId);
    // Takes every filing of `itemId` out of every row, with the rows' counts
    // (a contact that is gone); with `dropEmptied` a row it leaves without
    // items goes too.
    void removeItemId(const std::string& itemId, bool dropEmptied);
    // Empties the row and renames it; it keeps its place.
    void clearCategoryWithId(const std::string& categoryId, const std::string& categoryName);

    // Stable sorts: by name, by id, by count (largest first).
    void sortByCaseInsensitiveCompare();
    void sortByCategoryId();
    void sortByCount();

    // The contacts of the row's items that `allContacts` holds, sorted by
    // name as every list is (VTAllContacts::sortByName); nullopt for a bad
    // index.
    std::optional<ContactList> membersAt(std::int64_t index, const VTAllContacts& allContacts) const;
    // The members' full names joined by ", " in filing order, skipping ids
    // not found and empty names, stopping once the text is `maxLen`
    // characters or more (the last name is not cut); nullopt for a bad index.
    // With `companyWhenNameless` a member without a full name shows its
    // company.
    std::optional<std::string> summaryAt(std::int64_t index, const VTAllContacts& allContacts, std::int64_t maxLen,
                                         bool companyWhenNameless) const;

    const std::unordered_map<std::string, std::vector<std::string>>& categoryItemIds() const {
        return categoryItemIds_;
    }
    const std::unordered_map<std::string, std::int64_t>& categoryIds() const { return categoryIds_; }

private:
    void renumber();
    template <typename Less>
    void sortBy(Less less);

    std::shared_ptr<Categories> categories_;  // display order; never null
    std::unordered_map<std::string, std::vector<std::string>> categoryItemIds_;  // row id -> item ids
    std::unordered_map<std::string, std::int64_t> categoryIds_;                  // row id -> row index
};
