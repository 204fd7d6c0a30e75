/*
 * Builds the account list on the generic category store: each contact is filed under its source's
 * id, and the first contact of a source creates and names that row. Later reads hand back the
 * attached source objects and the per-row summaries.
 */
#include "contacts/VTSourceContacts.h"

#include "contacts/VTSource.h"
#include "platform/foundation/Format.h"

void VTSourceContacts::addSource(const std::shared_ptr<VTSource>& source, const std::string& contactId) {
    if (!source) return;
    // The name counts only for a new row: the translations are looked up
    // once per account, not once per contact.
    const bool listed = getIndexWithId(source->sourceId) >= 0;
    addCategoryWithId(source->sourceId,
                      listed ? std::string()
                             : pf::format("%@ (%@)", source->getLocalizedName(), source->getLocalizedType()),
                      source, contactId);
}

std::shared_ptr<VTSource> VTSourceContacts::getSource(std::int64_t index) const {
    auto row = getCategory(index);
    // A missing row and a row without a source both give null.
    return row ? row->object : nullptr;
}

std::vector<std::shared_ptr<VTSource>> VTSourceContacts::getAllSources() const {
    std::vector<std::shared_ptr<VTSource>> out;
    // Rows with no source attached are left out, so the result can be shorter than
    // getTotalSourceNumbers.
    for (const auto& row : getCategories())
        if (row->object) out.push_back(row->object);
    return out;
}

const VTCategoryItemsObject::Categories& VTSourceContacts::getAllSourceCategories(const VTAllContacts& allContacts) {
    for (std::int64_t i = 0; i < getTotalNumbers(); ++i)
        getCategory(i)->detailName = getCategorySummary(i, allContacts, kSummaryLength).value_or("");
    return getCategories();
}
