#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/util/VTSearchIndexable.h"
#include "platform/foundation/Value.h"

// One file of the shared documents folder as the Files tab lists it. Stored
// in the files search index under its name.
class VTFileObject : public VTSearchIndexable {
public:
    VTFileObject() = default;

    bool selected = false;           // screen state; not archived
    std::string fileName;            // the last path component
    std::optional<pf::Date> modified;
    std::uint64_t fileSize = 0;      // bytes; not archived

    std::string getUID() const override { return fileName; }
    // The file name, when there is one.
    std::vector<std::string> textToIndex() const override;

    // Ascending by name in the user's name order (pf::compareLocalized,
    // without regard to case): <0 when this one sorts first.
    int compareFileName(const VTFileObject& other) const;
    // Newest first: <0 when this one is newer. A missing date counts as the
    // oldest.
    int compareModified(const VTFileObject& other) const;

    // The date in the user's medium date style, without the time; "" for no
    // date. dateFromString reads that form back; nullopt for an empty text or
    // one that is not in that form.
    static std::string stringFromDate(const std::optional<pf::Date>& date);
    static std::optional<pf::Date> dateFromString(const std::string& text);

    std::string archiveClassName() const override { return "VTFileObject"; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;
};
