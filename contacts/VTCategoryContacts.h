#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "contacts/VTCategoryItemsObject.h"

// The company, city and job-title views: one row per distinct text, the
// contacts that have it filed under it.
//
// Thread safety: as VTCategoryItemsObject.
class VTCategoryContacts : public VTCategoryItemsObject {
public:
    // Summaries of the rows are cut at about this many characters.
    static constexpr std::int64_t kSummaryLength = 200;

    std::int64_t getTotalCategoryNumbers() const { return getTotalNumbers(); }
    std::int64_t getTotalContactsNumber(std::int64_t index) const { return getTotalItemsNumber(index); }
    // Files the contact under the row of `text` (id the text, name the text
    // trimmed). An empty text files nothing.
    void addCategory(const std::string& text, const std::string& contactId);
    // The row's contacts sorted by name; nullopt for a bad index.
    std::optional<ContactList> getCategoryContacts(std::int64_t index, const VTAllContacts& allContacts) const {
        return membersAt(index, allContacts);
    }
    // The row's member names, see VTCategoryItemsObject::summaryAt.
    std::optional<std::string> getCategorySummary(std::int64_t index, const VTAllContacts& allContacts,
                                                  std::int64_t maxLen) const {
        return summaryAt(index, allContacts, maxLen, false);
    }
    // The rows, each with its summary as detailName.
    const Categories& getAllCategories(const VTAllContacts& allContacts);
};
