#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/addressbook/ContactDate.h"
#include "platform/addressbook/ContactImage.h"
#include "platform/addressbook/ContactRelation.h"
#include "platform/addressbook/InstantMessageAddress.h"
#include "platform/addressbook/LabeledValue.h"
#include "platform/addressbook/PostalAddress.h"
#include "platform/addressbook/SocialProfile.h"

namespace pf::addressbook {

enum class ContactType { Person = 0, Organization = 1 };

// Every field of a contact, as a plain record: what a caller fills to add a
// contact, and what a Contact guards behind its fetched keys. An absent text
// is the empty string.
struct ContactFields {
    std::string identifier;  // the card's UID; empty in a contact not yet saved
    ContactType contactType = ContactType::Person;
    std::string namePrefix;
    std::string givenName;
    std::string middleName;
    std::string familyName;
    std::string previousFamilyName;
    std::string nameSuffix;
    std::string nickname;
    std::string organizationName;
    std::string departmentName;
    std::string jobTitle;
    std::string phoneticGivenName;
    std::string phoneticMiddleName;
    std::string phoneticFamilyName;
    std::string phoneticOrganizationName;
    std::optional<ContactDate> birthday;
    std::optional<ContactDate> nonGregorianBirthday;
    ContactImage image;
    std::vector<LabeledValue<std::string>> phoneNumbers;
    std::vector<LabeledValue<std::string>> emailAddresses;
    std::vector<LabeledValue<PostalAddress>> postalAddresses;
    std::vector<LabeledValue<ContactDate>> dates;
    std::vector<LabeledValue<std::string>> urlAddresses;
    std::vector<LabeledValue<ContactRelation>> contactRelations;
    std::vector<LabeledValue<SocialProfile>> socialProfiles;
    std::vector<LabeledValue<InstantMessageAddress>> instantMessageAddresses;

    friend bool operator==(const ContactFields&, const ContactFields&) = default;
};

}  // namespace pf::addressbook
