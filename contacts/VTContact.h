#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/util/VTSearchIndexable.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Value.h"

class VTSearchHit;
class VTSearchIndex;

// The in-memory copy of one person of the address book, made by the reader
// (VTAddressBook) at every reload and held by the contacts facade. Phone
// numbers, e-mail addresses and dated entries are parallel lists of values
// and labels: value i has label i, and an absent label is "". An absent text
// is "" too.
//
// A search index keeps a keyed archive of the record (its texts, numbers,
// addresses and dates, not the name parts, cities, postal codes or ticks),
// so a search hit carries a copy, never the live record.
//
// Thread safety: the reader fills a record on its own thread; once the
// facade has handed it out it is read and changed on the main thread only.
class VTContact : public VTSearchIndexable {
public:
    VTContact() = default;
    VTContact(std::string contactId, std::string fullName)
        : contactId(std::move(contactId)), fullName(std::move(fullName)) {}

    bool selected = false;      // ticked as a recipient; restored at a reload from the saved selection
    bool selectedTemp = false;  // the group editor's own ticks
    std::string sourceId;       // the container (account) that holds the contact
    std::string contactId;      // the address book's id; the record's key everywhere
    std::string fullName;
    std::string firstName;
    std::string middleName;
    std::string lastName;
    std::string nickName;
    std::string company;
    std::string department;
    std::string jobTitle;
    std::string note;  // "" for every record read from the address book
    std::vector<std::string> phoneNumbers;
    std::vector<std::string> phoneNumberLabels;
    std::vector<std::string> emailAddresses;
    std::vector<std::string> emailAddressLabels;
    std::optional<pf::Date> birthday;
    // Dated entries; an entry is empty only where copyFromAnother padded the
    // list to keep a screen's row indexes valid.
    std::vector<std::optional<pf::Date>> anniversaries;
    std::vector<std::string> anniversaryLabels;
    std::vector<std::string> addressCities;    // distinct, trimmed, none empty
    std::vector<std::string> addressZipcodes;  // distinct, trimmed, none empty
    std::optional<pf::Date> modified;          // not filled by this program
    // The address book's card had a picture when read; without one the lists
    // show the stock picture and never ask the address book for it.
    bool hasPicture = false;
    // The user's name order when the record was read: the full name starts
    // with the given name, and the record sorts by it, then by the family
    // name (false: the family name first, both ways).
    bool givenNameFirst = true;

    // Takes the other record's data (after the contact was read again) and
    // keeps the ticks. A list that comes out shorter than this record's was
    // is padded at its end, values and labels alike, with "" (an empty date
    // for the dated entries), so that row indexes a screen holds stay valid.
    void copyFromAnother(const VTContact& other);

    // Append a value with its label; an empty phone number or address is
    // ignored, and so is an absent date.
    void addAPhoneNumber(const std::string& value, const std::string& label);
    void addAnEmailAddress(const std::string& value, const std::string& label);
    void addAAnniversary(const std::optional<pf::Date>& date, const std::string& label);
    // Trimmed of white space; ignored when that leaves nothing or when an
    // equal text (compared exactly) is already there.
    void addCity(const std::string& city);
    void addZipCode(const std::string& zipCode);

    // The date in the user's medium date style, without the time; "" for no
    // date. dateFromString reads that form back; nullopt for an empty text.
    static std::string stringFromDate(const std::optional<pf::Date>& date);
    static std::optional<pf::Date> dateFromString(const std::string& text);

    // The contact id.
    std::string getUID() const override { return contactId; }
    // In this order, each only when present: full name, nickname, company,
    // department, job title, note, the birthday's text, every phone number,
    // every e-mail address, every dated entry's text.
    std::vector<std::string> textToIndex() const override;

    // The marked-up text of the first field in which the hit's word occurs,
    // and that field's label (the caption for the five texts and the birthday,
    // the value's own label for numbers, addresses and dates). The full name
    // is not tried. nullopt, with an empty label, when no field matches.
    std::optional<std::string> hightlighedText(const VTSearchIndex& index, const VTSearchHit& hit,
                                               std::string& label) const;

    // <0 when this record sorts first, 0, >0: in the user's name order,
    // without regard to case, by the key the address book's own order uses
    // (pf::addressbook::contactNameKey): the given and family names, one of
    // them alone, else the full name, else the company. A record without
    // any of them sorts after every other; two such records are equal.
    int compare(const VTContact& other) const;

    // The name a row shows for the contact: the full name, else the company;
    // "" for a nameless one.
    const std::string& shownName() const { return fullName.empty() ? company : fullName; }
    // Neither a full name nor a company.
    bool isNoName() const;
    bool isNoPhone() const { return phoneNumbers.empty(); }
    bool isNoEmail() const { return emailAddresses.empty(); }
    bool isNoPhoneAndEmail() const { return isNoPhone() && isNoEmail(); }

    std::string archiveClassName() const override { return "VTContact"; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;
};
