#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/util/VTSearchIndexable.h"
#include "platform/foundation/KeyedArchiver.h"

class VTSource;

// One row of a category list: a group, an account, a company, a city, a job
// title, a month or a day of anniversaries. The group list indexes its rows
// for searching, so a row can be archived (all but its attached object).
//
// Thread safety: as the collection that holds it (VTCategoryItemsObject).
class VTCategory : public VTSearchIndexable {
public:
    VTCategory() = default;
    VTCategory(std::string categoryId, std::string name, std::string detailName, std::int64_t count)
        : categoryId(std::move(categoryId)), name(std::move(name)), detailName(std::move(detailName)), count(count) {}
    VTCategory(std::string categoryId, std::string name, std::string detailName, std::shared_ptr<VTSource> object,
               std::int64_t count)
        : VTCategory(std::move(categoryId), std::move(name), std::move(detailName), count) {
        this->object = std::move(object);
    }
    VTCategory(std::string categoryId, std::string name, std::string detailName, bool checked, std::string alertNote,
               std::int32_t alertLevel, std::shared_ptr<VTSource> object, std::int64_t count)
        : VTCategory(std::move(categoryId), std::move(name), std::move(detailName), std::move(object), count) {
        this->checked = checked;
        this->alertNote = std::move(alertNote);
        this->alertLevel = alertLevel;
    }

    bool checked = false;        // highlighted: the current month, today's date
    // How urgent alertNote is: 0 none, 1 soon, 2 yesterday or tomorrow, 3 today.
    std::int32_t alertLevel = 0;
    std::string categoryId;      // the company text, group id, source id, "MM" month, "MM-dd" day
    std::string name;
    std::string detailName;      // a summary of the members' names
    std::int64_t count = 0;      // items filed under the row
    std::shared_ptr<VTSource> object;  // the source of an account row; not archived
    std::string alertNote;       // a short note shown with the row (days left)

    std::string getUID() const override { return categoryId; }
    // The name, when there is one.
    std::vector<std::string> textToIndex() const override;

    // <0, 0, >0. By name in the user's name order (pf::compareLocalized) /
    // by id, both without regard to case, an absent value sorting after
    // every present one.
    int compare(const VTCategory& other) const;
    int compareById(const VTCategory& other) const;
    // The larger count first; equal counts are equal.
    int compareByCountDescending(const VTCategory& other) const;

    std::string archiveClassName() const override { return "VTCategory"; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;
};
