/*
 * Collects a save's operations in the order they are called, each as one Operation pushed onto
 * operations_ for a store to read later. The add* calls copy their input, give it an identifier
 * when it has none, and return that identifier. The braced initialisers fill Operation's fields by
 * position: kind, contact, group, identifier, groupId, containerId, card, asRead, laterCards.
 */
#include "platform/addressbook/SaveRequest.h"

#include <sys/random.h>

#include <cstdint>
#include <cstdio>

namespace pf::addressbook {

// getrandom may return fewer bytes than asked, or fail, so the loop repeats until all 16 bytes are
// filled. Example: b[6] 0xAB becomes 0x4B and b[8] 0xFF becomes 0xBF. The 32 upper-case hex digits
// plus four dashes make 36 characters, plus the terminator.
std::string SaveRequest::makeIdentifier() {
    std::uint8_t b[16] = {};
    std::size_t got = 0;
    while (got < sizeof b) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string SaveRequest::addContact(const ContactFields& contact, std::string containerId) {
    // The caller's fields stay unchanged; only the copy gets the new identifier.
    ContactFields fields = contact;
    if (fields.identifier.empty()) fields.identifier = makeIdentifier();
    const std::string id = fields.identifier;
    operations_.push_back({Kind::AddContact, Contact(std::move(fields)), {}, id, {}, std::move(containerId), {}, {}, {}});
    // The id is known before execute, so later operations of the same request can name the new
    // contact.
    return id;
}

void SaveRequest::updateContact(const Contact& contact) {
    operations_.push_back({Kind::UpdateContact, contact, {}, contact.identifier(), {}, {}, {}, {}, {}});
}

void SaveRequest::updateContact(const Contact& contact, const Contact& asRead) {
    // The same as the single-argument form, with asRead set so the store can compare stored fields
    // against the editor's copy.
    operations_.push_back({Kind::UpdateContact, contact, {}, contact.identifier(), {}, {}, {}, asRead, {}});
}

void SaveRequest::deleteContact(const std::string& contactId) {
    // Only the identifier matters here; the contact and group fields stay default.
    operations_.push_back({Kind::DeleteContact, Contact(), {}, contactId, {}, {}, {}, {}, {}});
}

std::string SaveRequest::addGroup(const Group& group, std::string containerId) {
    Group g = group;
    if (g.identifier.empty()) g.identifier = makeIdentifier();
    const std::string id = g.identifier;
    operations_.push_back({Kind::AddGroup, Contact(), std::move(g), id, {}, std::move(containerId), {}, {}, {}});
    return id;
}

void SaveRequest::updateGroup(const Group& group) {
    operations_.push_back({Kind::UpdateGroup, Contact(), group, group.identifier, {}, {}, {}, {}, {}});
}

void SaveRequest::deleteGroup(const std::string& groupId) {
    operations_.push_back({Kind::DeleteGroup, Contact(), {}, groupId, {}, {}, {}, {}, {}});
}

void SaveRequest::addMember(const std::string& contactId, const std::string& groupId) {
    // The identifier field holds the contact and groupId holds the group; removeMember fills them
    // the same way.
    operations_.push_back({Kind::AddMember, Contact(), {}, contactId, groupId, {}, {}, {}, {}});
}

std::string SaveRequest::addCard(const ContactCard& card, std::string containerId) {
    // The request owns its own copy of the card, and the identifier is set on that copy.
    auto copy = std::make_shared<ContactCard>(card);
    if (copy->identifier().empty()) copy->setIdentifier(makeIdentifier());
    const std::string id = copy->identifier();
    operations_.push_back({Kind::AddCard, Contact(), {}, id, {}, std::move(containerId), std::move(copy), {}, {}});
    return id;
}

void SaveRequest::replaceCard(const ContactCard& card) {
    // No identifier is made here; the card's own identifier selects the stored card it replaces.
    operations_.push_back(
        {Kind::ReplaceCard, Contact(), {}, card.identifier(), {}, {}, std::make_shared<const ContactCard>(card), {}, {}});
}

void SaveRequest::removeMember(const std::string& contactId, const std::string& groupId) {
    operations_.push_back({Kind::RemoveMember, Contact(), {}, contactId, groupId, {}, {}, {}, {}});
}

void SaveRequest::takeLaterCards(const std::string& containerId, LaterCards cards) {
    // The file name goes in the identifier field, so for this kind identifier names a file rather
    // than a contact.
    operations_.push_back({Kind::TakeLaterCards, Contact(), {}, cards.fileName, {}, containerId, {}, {},
                           std::make_shared<const LaterCards>(std::move(cards))});
}

}  // namespace pf::addressbook
