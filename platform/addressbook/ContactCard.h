#pragma once

#include <string>
#include <vector>

#include "platform/addressbook/ContactFields.h"
#include "platform/addressbook/Group.h"
#include "platform/addressbook/VCard.h"

namespace pf::addressbook {

// A card in the store's terms: a contact, or a group with its members, plus
// the lines of the card that the store does not interpret, which are written
// back exactly as they were read.
//
// Read: 2.1, 3.0 and 4.0 cards; group cards in the vCard 4 form (KIND:group,
// MEMBER:urn:uuid:...) and the vCard 3 form (X-ADDRESSBOOKSERVER-KIND and
// -MEMBER); labels from TYPE parameters and from "itemN." groups with
// X-ABLabel; dates with and without a year. Written: vCard 4.0, CRLF line
// ends, lines folded at 75 bytes.
struct ContactCard {
    bool isGroup = false;
    ContactFields contact;            // when not a group; contact.identifier is the card's UID
    Group group;                      // when a group; group.identifier is the card's UID
    std::vector<std::string> members;  // a group's member ids, in card order
    std::vector<std::string> categories;  // CATEGORIES of a contact (the line itself is kept as unknown)
    std::vector<VCardProperty> unknown;   // the lines kept as they stand
    std::string sourceVersion;            // the VERSION the card was read with

    static ContactCard fromVCard(const VCard& card);
    static ContactCard forContact(ContactFields fields);
    static ContactCard forGroup(Group group, std::vector<std::string> members);

    const std::string& identifier() const { return isGroup ? group.identifier : contact.identifier; }
    void setIdentifier(const std::string& id);

    // The card as vCard 4.0 text.
    std::string toVCardText() const;
};

// The full name the store shows and matches by: the name prefix, given,
// middle and family names and the suffix joined by single blanks.
std::string formattedContactName(const ContactFields& contact);

}  // namespace pf::addressbook
