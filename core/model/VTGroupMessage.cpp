/*
 * Keeps one message block's recipient and attachment lists, pulls tag names from its subject and
 * message, and builds the text to send: the message plus a title and map link for each
 * map-location attachment. Blocks are archived under fixed keys, and a factory is registered at
 * load so an unarchiver can build them by class name. The average count of filled fields is
 * derived, and only calAverageUnemptyFields updates it.
 */
#include "core/model/VTGroupMessage.h"

#include <algorithm>
#include <charconv>

#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Strings.h"

namespace {

// Runs during static initialization and registers under the same name archiveClassName returns, so
// decoding can construct the class.
const bool registeredVTGroupMessage = [] {
    pf::registerArchivableClass("VTGroupMessage", [] { return std::make_shared<VTGroupMessage>(); });
    return true;
}();

// Web map links, plain HTTP.
constexpr const char* kAppleMapsLink = "http://maps.apple.com/maps?q=";
constexpr const char* kGoogleMapsLink = "http://maps.google.com/maps?q=";

// Six decimals with a point whatever the process locale, as coordinates in a
// link must be.
std::string degreesText(double degrees) {
    char buffer[400];  // the widest double in fixed notation fits
    // Six digits after the point: 37.5 gives "37.500000" and -122.4194 gives "-122.419400";
    // result.ptr marks the end, since to_chars writes no terminator.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, degrees, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

}  // namespace

void VTGroupMessage::calAverageUnemptyFields() {
    std::int64_t sum = 0;
    std::int64_t rows = 0;
    for (const auto& contact : contacts) {
        // Null rows are skipped and not counted. With fields 3, 4 and 4, the sum is 11 over 3
        // rows, and integer division gives 3.
        if (!contact) continue;
        sum += contact->unEmptyFields();
        ++rows;
    }
    averageUnEmptyFields = rows == 0 ? 0 : static_cast<std::int32_t>(sum / rows);
}

void VTGroupMessage::deleteContact(const std::shared_ptr<VTGroupRecipient>& contact) {
    if (!contact) return;
    // Matches by contactId, not by pointer, so a separate object with the same id removes the
    // stored one. Only the first match is removed.
    auto it = std::find_if(contacts.begin(), contacts.end(),
                           [&](const auto& c) { return c && c->contactId == contact->contactId; });
    if (it != contacts.end()) contacts.erase(it);
}

void VTGroupMessage::addContact(std::shared_ptr<VTGroupRecipient> contact) {
    if (contact) contacts.push_back(std::move(contact));
}

bool VTGroupMessage::addAttachment(std::shared_ptr<VTGroupAttachment> attachment) {
    if (!attachment || attachment->filePath.empty()) return false;
    for (const auto& a : attachments)
        if (a && a->filePath == attachment->filePath) return false;
    attachments.push_back(std::move(attachment));
    return true;
}

void VTGroupMessage::deleteAttachment(const std::shared_ptr<VTGroupAttachment>& attachment) {
    if (!attachment) return;
    bool held = std::any_of(attachments.begin(), attachments.end(),
                            [&](const auto& a) { return a && a->filePath == attachment->filePath; });
    if (held) std::erase(attachments, attachment);
}

std::vector<std::string> VTGroupMessage::getAllTagsFrom(const std::string& text) const {
    return VTContactsUtil::getAllTagsFrom(text);
}

std::vector<std::string> VTGroupMessage::getAllTags() const {
    if (subject.empty()) return getAllTagsFrom(message);
    // The subject's tags come first, and its text is joined to the message with a line break.
    return getAllTagsFrom(subject + "\n" + message);
}

std::string VTGroupMessage::getFinalMessageBodyWithURLType(const std::string& urlType,
                                                           const std::string& originalMessageBody) const {
    const char* link = pf::equalsIgnoringCase(urlType, "apple") ? kAppleMapsLink : kGoogleMapsLink;
    std::string body = originalMessageBody;
    for (const auto& attachment : attachments) {
        if (!attachment || attachment->type != VTGroupAttachment::kTypeMapLocation) continue;
        const VTGroupAttachment::Coordinate c = attachment->coordinate();
        body += "\n" + attachment->title + "\n" + link + degreesText(c.latitude) + "," +
                degreesText(c.longitude);
    }
    return body;
}

std::string VTGroupMessage::getFinalMessageBody(const std::string& urlType) const {
    return getFinalMessageBodyWithURLType(urlType, message);
}

// The keys must match initWithCoder's. averageUnEmptyFields is not written, so a decoded block
// reads 0 until calAverageUnemptyFields runs.
void VTGroupMessage::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeObjects("defines", defines);
    coder.encodeString("subject", subject);
    coder.encodeString("message", message);
    coder.encodeObjects("contacts", contacts);
    coder.encodeStrings("columnHeaders", columnHeaders);
    coder.encodeObjects("attachments", attachments);
}

void VTGroupMessage::initWithCoder(const pf::KeyedUnarchiver& coder) {
    defines = coder.decodeObjects<VTLabelValue>("defines");
    subject = coder.decodeString("subject");
    message = coder.decodeString("message");
    contacts = coder.decodeObjects<VTGroupRecipient>("contacts");
    columnHeaders = coder.decodeStrings("columnHeaders");
    attachments = coder.decodeObjects<VTGroupAttachment>("attachments");
}
