/*
 * Gives a recipient row its copy, send-result and cell operations and its keyed-archive form, and
 * registers the class under "VTGroupRecipient" so an unarchiver can rebuild rows by name.
 * encodeWithCoder and initWithCoder use the same keys and leave out the send result and
 * fieldHeadings. copiedContact and copyFrom form an edit round trip: a copy is edited, then stored
 * back onto the original.
 */
#include "core/model/VTGroupRecipient.h"

#include "platform/foundation/Strings.h"

namespace {

// The lambda runs once during static initialization; the flag only holds its result, so
// registration needs no explicit call.
const bool registeredVTGroupRecipient = [] {
    pf::registerArchivableClass("VTGroupRecipient", [] { return std::make_shared<VTGroupRecipient>(); });
    return true;
}();

}  // namespace

// Builds a fresh object field by field rather than copying *this, so the send-result fields stay
// at their defaults. fieldHeadings is a shared_ptr, so the copy points at the same heading vector
// as the original.
std::shared_ptr<VTGroupRecipient> VTGroupRecipient::copiedContact() const {
    auto copy = std::make_shared<VTGroupRecipient>();
    copy->mobile = mobile;
    copy->mobiles = mobiles;
    copy->email = email;
    copy->emails = emails;
    copy->emailsCc = emailsCc;
    copy->emailsBcc = emailsBcc;
    copy->fieldValues = fieldValues;
    copy->fieldHeadings = fieldHeadings;
    copy->selected = selected;
    copy->contactId = contactId;
    copy->recipientType = recipientType;
    return copy;
}

void VTGroupRecipient::copyFrom(const VTGroupRecipient& other) {
    if (&other == this) return;
    contactId = other.contactId;
    mobile = other.mobile;
    mobiles = other.mobiles;
    fieldValues = other.fieldValues;
    fieldHeadings = other.fieldHeadings;
    email = other.email;
    emails = other.emails;
    emailsCc = other.emailsCc;
    emailsBcc = other.emailsBcc;
    selected = other.selected;
}

VTSendResult VTGroupRecipient::sendOutcome() const {
    VTSendResult outcome;
    outcome.sendResult = sendResult;
    outcome.serviceName = serviceName;
    outcome.errorCode = errorCode;
    outcome.errorMessage = errorMessage;
    outcome.sendTimeStamp = sendTimeStamp;
    return outcome;
}

void VTGroupRecipient::setSendOutcome(const VTSendResult& outcome) {
    sendResult = outcome.sendResult;
    serviceName = outcome.serviceName;
    errorCode = outcome.errorCode;
    errorMessage = outcome.errorMessage;
    sendTimeStamp = outcome.sendTimeStamp;
}

bool VTGroupRecipient::holdsSendOutcome() const {
    // True as soon as any one field differs from a fresh row: sendResult still kUnsent but
    // errorCode "E1" set already counts as holding an outcome.
    return sendResult != VTSendResult::kUnsent || !serviceName.empty() || !errorCode.empty() ||
           !errorMessage.empty() || sendTimeStamp.has_value();
}

void VTGroupRecipient::updateFieldValue(const std::string& text, std::size_t index) {
    if (index < fieldValues.size()) fieldValues[index] = text;
}

std::string VTGroupRecipient::fieldValueAtIndex(std::size_t index) const {
    return index < fieldValues.size() ? fieldValues[index] : std::string();
}

std::int32_t VTGroupRecipient::unEmptyFields() const {
    std::int32_t count = 0;
    for (const auto& value : fieldValues)
        if (!pf::trim(value, pf::CharacterSet::Whitespace).empty()) ++count;
    return count;
}

void VTGroupRecipient::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeString("mobile", mobile);
    coder.encodeStrings("mobiles", mobiles);
    coder.encodeString("email", email);
    coder.encodeStrings("emails", emails);
    coder.encodeStrings("emailsCc", emailsCc);
    coder.encodeStrings("emailsBcc", emailsBcc);
    coder.encodeStrings("fieldValues", fieldValues);
    coder.encodeBool("selected", selected);
    coder.encodeInteger("contactId", contactId);
    coder.encodeInteger("recipientType", recipientType);
}

void VTGroupRecipient::initWithCoder(const pf::KeyedUnarchiver& coder) {
    // Reads the keys encodeWithCoder writes, so a key renamed in one must be renamed in the other.
    // fieldHeadings and the send-result fields are not read and keep whatever the object held
    // before.
    mobile = coder.decodeString("mobile");
    mobiles = coder.decodeStrings("mobiles");
    email = coder.decodeString("email");
    emails = coder.decodeStrings("emails");
    emailsCc = coder.decodeStrings("emailsCc");
    emailsBcc = coder.decodeStrings("emailsBcc");
    fieldValues = coder.decodeStrings("fieldValues");
    selected = coder.decodeBool("selected");
    contactId = coder.decodeInteger("contactId");
    recipientType = coder.decodeInt("recipientType");
}
