#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/addressbook/ContactFetchRequest.h"
#include "platform/addressbook/ContactFields.h"
#include "platform/addressbook/Group.h"
#include "platform/addressbook/VCard.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Value.h"

namespace pf::addressbook {

// A card in the store's terms: a contact, or a group with its members, and
// the card as it was read, so that writing it again changes only what
// changed.
//
// Read: 2.1, 3.0 and 4.0 cards; group cards in the vCard 4 form (KIND:group,
// MEMBER:urn:uuid:...) and the vCard 3 form (X-ADDRESSBOOKSERVER-KIND and
// -MEMBER); labels from TYPE parameters, from "itemN." groups with
// X-ABLabel and from 2.1 X-CUSTOM(...); dates with and without a year, in
// any calendar scale. Text is taken as UTF-8 with line breaks as LF; other
// control characters are no text and are dropped. A single field takes the
// first line of its property (for N, FN, ORG and TITLE the first without an
// ALTID: the others are the same value in other languages, and stay); the
// nickname is the first of the first NICKNAME line's values. A line that is
// no property (no name and colon; asRead->linesLeftOut names them) and
// BEGIN or END lines of other objects are no part of the card, and are
// never written.
//
// Written: a card read as 3.0 or 4.0 stays in its version, and every line
// whose field did not change is written as it was (its group, parameters
// and value; CardLines says how), in its place but that VERSION comes
// first; a changed field's lines are written anew
// in the card's version, on the lines they stood on (a changed value keeps
// its line's group and parameters), and so is REV, with the time of the
// save; a stale PRODID names this program instead. What a field holds
// beyond the contact's form of it stays: ORG units after the department,
// an address's post-office box and extended part while its street is
// unchanged, a name part's several values while it is unchanged, the
// nicknames after the first. The UID is written as read while the id is
// the one read. A 2.1 card (or one of no known version) is converted to
// 3.0, each line in its 3.0 form, and a person card the program makes is
// 3.0: the version the programs sharing the folder write, whose saves keep
// a 3.0 picture; a group card either way is 4.0, which has KIND and MEMBER.
// A 3.0 card's picture is base64 with ENCODING=b and TYPE, a 4.0 card's a
// data: URI. Every value written anew is escaped or encoded, so no value
// can start a line or a card; reading what was written gives the same card.
struct ContactCard {
    bool isGroup = false;
    ContactFields contact;            // when not a group; contact.identifier is the card's UID
    Group group;                      // when a group; group.identifier is the card's UID
    std::vector<std::string> members;  // a group's member ids, in card order
    std::vector<std::string> categories;  // CATEGORIES of a contact (the line itself is kept)

    // What a line of the card as read carries.
    struct LineRole {
        enum class Field {
            Kept,  // no field: written as it was
            Version, Uid, Revision, ProductId, Kind,
            FormattedName, Name, Nickname, Organization, JobTitle, PhoneticGivenName, PhoneticMiddleName,
            PhoneticFamilyName, PhoneticOrganizationName, PreviousFamilyName, Birthday, NonGregorianBirthday,
            Photo,
            // The value `index` of a multi-valued field.
            Phone, Email, Address, Date, Url, Relation, SocialProfile, InstantMessage,
            Label,           // the X-ABLabel line of the value `index` of `of`
            AddressCountry,  // the X-ABADR line of the address `index`
            Member,          // a group's member `index` (the last: the writer counts fields by it)
        };
        Field field = Field::Kept;
        std::size_t index = 0;
        Field of = Field::Kept;
    };

    // The card as read, shared by the copies of a card.
    struct AsRead {
        std::string version;                // of its VERSION line
        std::vector<VCardProperty> lines;   // its property lines, in order
        std::vector<LineRole> roles;        // one per line
        bool isGroup = false;
        ContactFields contact;              // the fields the lines gave
        Group group;
        std::vector<std::string> members;
        std::string identifier;             // from its UID; empty without one
        std::string formattedName;          // of its FN
        // The lines that are no property (no colon, a name outside the
        // grammar) and were left out: the file's line number of each.
        std::vector<int> linesLeftOut;
    };
    std::shared_ptr<const AsRead> asRead;  // null for a card the program made

    static ContactCard fromVCard(VCard card);
    static ContactCard forContact(ContactFields fields);
    static ContactCard forGroup(Group group, std::vector<std::string> members);

    const std::string& identifier() const { return isGroup ? group.identifier : contact.identifier; }
    void setIdentifier(const std::string& id);

    // The lines read that no field stands for, which are written as they
    // were.
    std::vector<const VCardProperty*> keptLines() const;
    // "3.0" or "4.0": the version the card is written in.
    std::string writtenVersion() const;

    // The card as vCard text; `now` is the time REV says when a field
    // changed since the card was read.
    std::string toVCardText(Date now = Clock::date()) const;
};

// The full name the store shows and matches by: the name prefix, given,
// middle and family names and the suffix joined by single blanks; with
// FamilyName the family name comes before the given name.
std::string formattedContactName(const ContactFields& contact,
                                 ContactSortOrder nameOrder = ContactSortOrder::GivenName);

// The digits of a phone number, with a leading "+": what two writings of one
// number share ("+1 (555) 010-0" and "+15550100").
std::string phoneKey(std::string_view number);

// The keys by which a card without a UID of its person's is found as that
// person (by an import; among the cards of a file): the full name with the
// first phone number, and with the first e-mail address, letter case aside.
// None for a card without a name.
std::vector<std::string> personKeys(const ContactFields& contact);

}  // namespace pf::addressbook
