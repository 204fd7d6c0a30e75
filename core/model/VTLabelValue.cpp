/*
 * Registers VTLabelValue for unarchiving and writes and reads its fields under fixed keys;
 * selected is left out of both.
 */
#include "core/model/VTLabelValue.h"

namespace {

const bool registeredVTLabelValue = [] {
    pf::registerArchivableClass("VTLabelValue", [] { return std::make_shared<VTLabelValue>(); });
    return true;
}();

}  // namespace

void VTLabelValue::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeString("label", label);
    coder.encodeString("value", value);
    // valueDate is written only when set, so an absent date stays absent when read back.
    if (valueDate) coder.encodeDate("valueDate", *valueDate);
    coder.encodeValue("valueDictionary", pf::Value(valueDictionary));
    coder.encodeInteger("valueType", valueType);
}

void VTLabelValue::initWithCoder(const pf::KeyedUnarchiver& coder) {
    label = coder.decodeString("label");
    value = coder.decodeString("value");
    valueDate = coder.decodeDate("valueDate");
    valueDictionary = coder.decodeValue("valueDictionary").dictionaryValue();
    valueType = coder.decodeInt("valueType");
}
