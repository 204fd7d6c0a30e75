#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/VTCategoryItemsObject.h"

class VTSource;

// The account view: one row per source that holds contacts, named
// "<source name> (<source type>)", with the source attached to the row.
//
// Thread safety: as VTCategoryItemsObject.
class VTSourceContacts : public VTCategoryItemsObject {
public:
    static constexpr std::int64_t kSummaryLength = 200;

    // Files the contact under the source's row and attaches the source to
    // the row again.
    void addSource(const std::shared_ptr<VTSource>& source, const std::string& contactId);
    // The row's source, or null.
    std::shared_ptr<VTSource> getSource(std::int64_t index) const;
    // The sources of all rows, in row order.
    std::vector<std::shared_ptr<VTSource>> getAllSources() const;

    std::int64_t getTotalSourceNumbers() const { return getTotalNumbers(); }
    std::int64_t getTotalContactsNumber(std::int64_t index) const { return getTotalItemsNumber(index); }
    std::optional<ContactList> getSourceContacts(std::int64_t index, const VTAllContacts& allContacts) const {
        return membersAt(index, allContacts);
    }
    std::optional<std::string> getCategorySummary(std::int64_t index, const VTAllContacts& allContacts,
                                                  std::int64_t maxLen) const {
        return summaryAt(index, allContacts, maxLen, false);
    }
    // The rows, each with its summary as detailName.
    const Categories& getAllSourceCategories(const VTAllContacts& allContacts);
};
