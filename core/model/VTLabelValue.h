#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Value.h"

// One defined value of a message block: a label (the tag it defines) and its
// value. The importer fills only `label` and `value` and leaves `valueType` 0
// (text); the date and dictionary forms are for screens that define values of
// other kinds.
class VTLabelValue : public pf::Archivable {
public:
    VTLabelValue() = default;
    VTLabelValue(std::string label, std::string value) : label(std::move(label)), value(std::move(value)) {}

    bool selected = false;  // screen state only; not archived
    std::int32_t valueType = 0;
    std::string label;
    std::string value;
    std::optional<pf::Date> valueDate;  // absent until a date is given
    pf::Dictionary valueDictionary;

    std::string archiveClassName() const override { return "VTLabelValue"; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;
};
