#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/addressbook/ContactFetchRequest.h"
#include "platform/addressbook/ContactFields.h"
#include "platform/addressbook/Group.h"
#include "platform/addressbook/VCard.h"

namespace pf::addressbook {

// A card in the store's terms: a contact, or a group with its members, plus
// the lines of the card that the store does not interpret, which are written
// back with their values.
//
// Read: 2.1, 3.0 and 4.0 cards; group cards in the vCard 4 form (KIND:group,
// MEMBER:urn:uuid:...) and the vCard 3 form (X-ADDRESSBOOKSERVER-KIND and
// -MEMBER); labels from TYPE parameters and from "itemN." groups with
// X-ABLabel; dates with and without a year, in any calendar scale. Text is
// taken as UTF-8 with line breaks as LF; other control characters are no
// text and are dropped. A line that is no property (no name and colon) and
// BEGIN or END lines of other objects are not kept.
//
// Written: vCard 4.0, CRLF line ends, lines folded at 75 bytes. Every value
// is escaped (text) or encoded (URIs, parameter values with RFC 6868 carets,
// binary data as a data: URI), so no value can start a line or a card. Kept
// lines are written in 4.0 form: quoted-printable and charsets decoded to
// UTF-8, bare 2.1 parameters as TYPE values, base64 data as data: URIs.
// Reading what was written gives the same card again.
struct ContactCard {
    bool isGroup = false;
    ContactFields contact;            // when not a group; contact.identifier is the card's UID
    Group group;                      // when a group; group.identifier is the card's UID
    std::vector<std::string> members;  // a group's member ids, in card order
    std::vector<std::string> categories;  // CATEGORIES of a contact (the line itself is kept as unknown)
    std::vector<VCardProperty> unknown;   // the lines kept, as read
    std::string sourceVersion;            // the VERSION the card was read with
    // The card's FN as read, written again while the name parts are still
    // those it was read with (namePartsAsRead); otherwise the name is written
    // in the user's order.
    std::string formattedName;
    std::string namePartsAsRead;
    // The N value as read (escaped as 4.0 writes it), written again while
    // the name parts are those it was read with: its lists and blanks stay.
    std::optional<std::string> nameAsRead;
    // A group's MEMBER values as read, by member id, written again as they
    // were.
    std::map<std::string, std::string> memberValues;
    // Each ADR value as read (escaped as 4.0 writes it) with the address it
    // gives, written again for an address still equal to it: a post-office
    // box and an extended part stay where they were.
    std::vector<std::pair<PostalAddress, std::string>> addressesAsRead;
    // TYPE values of a labelled value beyond those its label stands for
    // ("voice", "pref", "internet", "x-boat"), by valueTypesKey().
    std::map<std::string, std::vector<std::string>> keptTypes;

    static ContactCard fromVCard(const VCard& card);
    static ContactCard forContact(ContactFields fields);
    static ContactCard forGroup(Group group, std::vector<std::string> members);

    const std::string& identifier() const { return isGroup ? group.identifier : contact.identifier; }
    void setIdentifier(const std::string& id);

    // The card as vCard 4.0 text. A formatted name the card does not carry
    // is made in `nameOrder` (FamilyName: the family name first).
    std::string toVCardText(ContactSortOrder nameOrder = ContactSortOrder::GivenName) const;
};

// The full name the store shows and matches by: the name prefix, given,
// middle and family names and the suffix joined by single blanks; with
// FamilyName the family name comes before the given name.
std::string formattedContactName(const ContactFields& contact,
                                 ContactSortOrder nameOrder = ContactSortOrder::GivenName);

// What keptTypes is keyed by: the property ("TEL"), the value as the store
// holds it and its label.
std::string valueTypesKey(std::string_view property, std::string_view value, std::string_view label);

}  // namespace pf::addressbook
