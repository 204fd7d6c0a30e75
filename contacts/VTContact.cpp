/*
 * Implements the contact record. It registers a factory with the archiver, copies a re-read record
 * while keeping the ticks and the list lengths, and appends values so value and label lists stay
 * paired. It also lists the texts for the search index and finds the first field a search hit
 * matches, with its label. Contacts compare through the address book's name key, and a subset of
 * fields round-trips through a keyed archive. Decoding re-pads the paired lists so index i of a
 * value always has a label.
 */
#include "contacts/VTContact.h"

#include <algorithm>
#include <memory>

#include "core/search/VTSearchHit.h"
#include "core/search/VTSearchIndex.h"
#include "core/util/VTFileObject.h"
#include "platform/addressbook/ContactNameOrder.h"
#include "platform/foundation/Collator.h"
#include "platform/foundation/Strings.h"

namespace {

// Runs during static initialization, so the unarchiver can build a VTContact from its archived
// class name.
const bool registeredVTContact = [] {
    pf::registerArchivableClass("VTContact", [] { return std::make_shared<VTContact>(); });
    return true;
}();

// Pads `values` and `labels` with empty entries up to `length`.
template <typename T>
void padTo(std::vector<T>& values, std::vector<std::string>& labels, std::size_t length) {
    // Only grows, never shrinks; new entries are default-constructed: "" for strings, an empty
    // optional for dates.
    if (values.size() < length) values.resize(length);
    if (labels.size() < length) labels.resize(length);
}

// Comparison is exact after trimming, so "Paris" and "paris" are both kept.
void addDistinct(std::vector<std::string>& list, const std::string& text) {
    const std::string trimmed = pf::trim(text);
    if (trimmed.empty() || std::find(list.begin(), list.end(), trimmed) != list.end()) return;
    list.push_back(trimmed);
}

}  // namespace

void VTContact::copyFromAnother(const VTContact& other) {
    // The old lengths are captured before assignment so the lists can be padded back to them. For
    // example, with 3 phones before and 1 in `other`, phones become [p, "", ""], and the labels
    // likewise.
    const std::size_t phones = phoneNumbers.size();
    const std::size_t emails = emailAddresses.size();
    const std::size_t dates = anniversaries.size();
    // selected, selectedTemp and modified are not assigned, so they keep this record's values.
    sourceId = other.sourceId;
    contactId = other.contactId;
    fullName = other.fullName;
    firstName = other.firstName;
    middleName = other.middleName;
    lastName = other.lastName;
    company = other.company;
    nickName = other.nickName;
    department = other.department;
    jobTitle = other.jobTitle;
    note = other.note;
    addressCities = other.addressCities;
    addressZipcodes = other.addressZipcodes;
    birthday = other.birthday;
    phoneNumbers = other.phoneNumbers;
    phoneNumberLabels = other.phoneNumberLabels;
    emailAddresses = other.emailAddresses;
    emailAddressLabels = other.emailAddressLabels;
    anniversaries = other.anniversaries;
    anniversaryLabels = other.anniversaryLabels;
    hasPicture = other.hasPicture;
    givenNameFirst = other.givenNameFirst;
    // Padding runs after assignment and only grows, so a longer list from `other` is kept whole.
    padTo(phoneNumbers, phoneNumberLabels, phones);
    padTo(emailAddresses, emailAddressLabels, emails);
    padTo(anniversaries, anniversaryLabels, dates);
}

void VTContact::addAPhoneNumber(const std::string& value, const std::string& label) {
    // Neither list grows on an empty value, so value i keeps label i.
    if (value.empty()) return;
    phoneNumbers.push_back(value);
    phoneNumberLabels.push_back(label);
}

void VTContact::addAnEmailAddress(const std::string& value, const std::string& label) {
    if (value.empty()) return;
    emailAddresses.push_back(value);
    emailAddressLabels.push_back(label);
}

void VTContact::addAAnniversary(const std::optional<pf::Date>& date, const std::string& label) {
    if (!date) return;
    anniversaries.push_back(date);
    anniversaryLabels.push_back(label);
}

void VTContact::addCity(const std::string& city) { addDistinct(addressCities, city); }

void VTContact::addZipCode(const std::string& zipCode) { addDistinct(addressZipcodes, zipCode); }

std::string VTContact::stringFromDate(const std::optional<pf::Date>& date) {
    return VTFileObject::stringFromDate(date);
}

std::optional<pf::Date> VTContact::dateFromString(const std::string& text) {
    return VTFileObject::dateFromString(text);
}

std::vector<std::string> VTContact::textToIndex() const {
    std::vector<std::string> texts;
    for (const std::string* text : {&fullName, &nickName, &company, &department, &jobTitle, &note})
        if (!text->empty()) texts.push_back(*text);
    // Dates are indexed as their formatted text, the same form `hightlighedText` matches against.
    if (birthday) texts.push_back(stringFromDate(birthday));
    for (const auto& number : phoneNumbers)
        if (!number.empty()) texts.push_back(number);
    for (const auto& address : emailAddresses)
        if (!address.empty()) texts.push_back(address);
    for (const auto& date : anniversaries)
        if (date) texts.push_back(stringFromDate(date));
    return texts;
}

// Tries the fields in a fixed order and returns the first one whose highlight reports a non-zero
// match level. `label` is written only when a field matches, and cleared when none does.
std::optional<std::string> VTContact::hightlighedText(const VTSearchIndex& index, const VTSearchHit& hit,
                                                      std::string& label) const {
    auto matched = [&](const std::string& text) -> std::optional<std::string> {
        VTSearchHighlightResult r = index.highlight(text, hit);
        if (r.textMatchedLevel == 0) return std::nullopt;
        return r.highlightedText;
    };
    // Captions are fixed strings. The full name is deliberately absent from this list.
    const std::pair<const std::string*, const char*> captioned[] = {
        {&company, "Company"}, {&department, "Department"}, {&jobTitle, "Jobtitle"},
        {&nickName, "Nickname"}, {&note, "Note"},
    };
    for (const auto& [text, caption] : captioned) {
        if (auto found = matched(*text)) {
            label = caption;
            return found;
        }
    }
    if (birthday) {
        if (auto found = matched(stringFromDate(birthday))) {
            label = "Birthday";
            return found;
        }
    }
    auto labelled = [&](const std::vector<std::string>& values,
                        const std::vector<std::string>& labels) -> std::optional<std::string> {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (auto found = matched(values[i])) {
                // A values list longer than its labels gives "" as the label.
                label = i < labels.size() ? labels[i] : std::string();
                return found;
            }
        }
        return std::nullopt;
    };
    if (auto found = labelled(phoneNumbers, phoneNumberLabels)) return found;
    if (auto found = labelled(emailAddresses, emailAddressLabels)) return found;
    for (std::size_t i = 0; i < anniversaries.size(); ++i) {
        // Empty padding entries are skipped rather than formatted.
        if (!anniversaries[i]) continue;
        if (auto found = matched(stringFromDate(anniversaries[i]))) {
            label = i < anniversaryLabels.size() ? anniversaryLabels[i] : std::string();
            return found;
        }
    }
    label.clear();
    return std::nullopt;
}

int VTContact::compare(const VTContact& other) const {
    // A record without name parts (a search hit's copy) sorts by its full
    // name, which is the name a reader's record without them shows too.
    auto key = [](const VTContact& c) {
        return pf::addressbook::contactNameKey(c.firstName, c.lastName, c.fullName, c.company, c.givenNameFirst);
    };
    // Normalizes the comparator's result to -1, 0 or 1.
    const int c = pf::addressbook::compareContactNameKeys(key(*this), key(other), pf::Collator::current());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool VTContact::isNoName() const { return fullName.empty() && company.empty(); }

void VTContact::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeString("sourceId", sourceId);
    coder.encodeString("contactId", contactId);
    coder.encodeString("fullName", fullName);
    coder.encodeString("nickName", nickName);
    coder.encodeString("company", company);
    coder.encodeString("department", department);
    coder.encodeString("jobTitle", jobTitle);
    coder.encodeString("note", note);
    // The key is written only when there is a birthday.
    if (birthday) coder.encodeDate("birthday", *birthday);
    coder.encodeStrings("phoneNumbers", phoneNumbers);
    coder.encodeStrings("phoneNumberLabels", phoneNumberLabels);
    coder.encodeStrings("emailAddresses", emailAddresses);
    coder.encodeStrings("emailAddressLabels", emailAddressLabels);
    // A property list holds no empty entry: a padding date is stored as "".
    pf::Array dates;
    // A padding date is written as "" and read back as an empty entry, since any non-date item
    // decodes to nullopt. Positions survive the round trip.
    for (const auto& date : anniversaries) dates.push_back(date ? pf::Value(*date) : pf::Value(""));
    coder.encodeValue("anniversaries", pf::Value(std::move(dates)));
    coder.encodeStrings("anniversaryLabels", anniversaryLabels);
}

void VTContact::initWithCoder(const pf::KeyedUnarchiver& coder) {
    // Name parts, cities, postal codes, hasPicture, givenNameFirst and the ticks are not decoded.
    // They keep what the record held before: defaults for a freshly made one.
    sourceId = coder.decodeString("sourceId");
    contactId = coder.decodeString("contactId");
    fullName = coder.decodeString("fullName");
    nickName = coder.decodeString("nickName");
    company = coder.decodeString("company");
    department = coder.decodeString("department");
    jobTitle = coder.decodeString("jobTitle");
    note = coder.decodeString("note");
    birthday = coder.decodeDate("birthday");
    phoneNumbers = coder.decodeStrings("phoneNumbers");
    phoneNumberLabels = coder.decodeStrings("phoneNumberLabels");
    emailAddresses = coder.decodeStrings("emailAddresses");
    emailAddressLabels = coder.decodeStrings("emailAddressLabels");
    // Cleared first, because the loop appends.
    anniversaries.clear();
    for (const pf::Value& item : coder.decodeValue("anniversaries").arrayValue())
        anniversaries.push_back(item.isDate() ? std::optional<pf::Date>(item.dateValue()) : std::nullopt);
    anniversaryLabels = coder.decodeStrings("anniversaryLabels");
    // A damaged archive must not break the lists' pairing.
    padTo(phoneNumbers, phoneNumberLabels, std::max(phoneNumbers.size(), phoneNumberLabels.size()));
    padTo(emailAddresses, emailAddressLabels, std::max(emailAddresses.size(), emailAddressLabels.size()));
    padTo(anniversaries, anniversaryLabels, std::max(anniversaries.size(), anniversaryLabels.size()));
}
