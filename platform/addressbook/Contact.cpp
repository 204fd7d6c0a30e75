#include "platform/addressbook/Contact.h"

namespace pf::addressbook {

namespace {

std::bitset<32> keyBits(const KeyList& keys) {
    std::bitset<32> bits;
    for (const std::string& key : keys) {
        if (key == kContactViewRequiredKeysDescriptor) {
            for (std::size_t i = 0; i < allContactKeys().size(); ++i) bits.set(i);
            continue;
        }
        const int index = contactKeyIndex(key);
        if (index >= 0) bits.set(static_cast<std::size_t>(index));
    }
    // These come with every contact.
    bits.set(static_cast<std::size_t>(contactKeyIndex(kContactIdentifierKey)));
    bits.set(static_cast<std::size_t>(contactKeyIndex(kContactTypeKey)));
    return bits;
}

}  // namespace

Contact::Contact() : Contact(ContactFields{}) {}

Contact::Contact(ContactFields fields) : Contact(std::move(fields), allContactKeys()) {}

Contact::Contact(ContactFields fields, const KeyList& keys)
    : fields_(std::make_shared<const ContactFields>(std::move(fields))), keys_(keyBits(keys)) {}

bool Contact::isKeyAvailable(std::string_view key) const {
    if (key == kContactViewRequiredKeysDescriptor) return keys_.count() == allContactKeys().size();
    const int index = contactKeyIndex(key);
    return index >= 0 && keys_.test(static_cast<std::size_t>(index));
}

bool Contact::areKeysAvailable(const KeyList& keys) const {
    for (const std::string& key : keys)
        if (!isKeyAvailable(key)) return false;
    return true;
}

KeyList Contact::availableKeys() const {
    KeyList out;
    for (std::size_t i = 0; i < allContactKeys().size(); ++i)
        if (keys_.test(i)) out.push_back(allContactKeys()[i]);
    return out;
}

std::optional<Data> Contact::imageData() const { return get(kContactImageDataKey, fields_->image).data(); }

std::optional<Data> Contact::thumbnailImageData() const {
    return get(kContactThumbnailImageDataKey, fields_->image).data();
}

bool Contact::imageDataAvailable() const { return !get(kContactImageDataAvailableKey, fields_->image).empty(); }

ContactFields Contact::mutableCopy() const {
    ContactFields out;
    copyAvailableFields(out);
    return out;
}

void Contact::copyAvailableFields(ContactFields& out) const {
    out.identifier = fields_->identifier;
    out.contactType = fields_->contactType;
    const ContactFields& f = *fields_;
    auto take = [&](const char* key, auto member) {
        if (isKeyAvailable(key)) out.*member = f.*member;
    };
    take(kContactNamePrefixKey, &ContactFields::namePrefix);
    take(kContactGivenNameKey, &ContactFields::givenName);
    take(kContactMiddleNameKey, &ContactFields::middleName);
    take(kContactFamilyNameKey, &ContactFields::familyName);
    take(kContactPreviousFamilyNameKey, &ContactFields::previousFamilyName);
    take(kContactNameSuffixKey, &ContactFields::nameSuffix);
    take(kContactNicknameKey, &ContactFields::nickname);
    take(kContactOrganizationNameKey, &ContactFields::organizationName);
    take(kContactDepartmentNameKey, &ContactFields::departmentName);
    take(kContactJobTitleKey, &ContactFields::jobTitle);
    take(kContactPhoneticGivenNameKey, &ContactFields::phoneticGivenName);
    take(kContactPhoneticMiddleNameKey, &ContactFields::phoneticMiddleName);
    take(kContactPhoneticFamilyNameKey, &ContactFields::phoneticFamilyName);
    take(kContactPhoneticOrganizationNameKey, &ContactFields::phoneticOrganizationName);
    take(kContactBirthdayKey, &ContactFields::birthday);
    take(kContactNonGregorianBirthdayKey, &ContactFields::nonGregorianBirthday);
    take(kContactImageDataKey, &ContactFields::image);
    take(kContactPhoneNumbersKey, &ContactFields::phoneNumbers);
    take(kContactEmailAddressesKey, &ContactFields::emailAddresses);
    take(kContactPostalAddressesKey, &ContactFields::postalAddresses);
    take(kContactDatesKey, &ContactFields::dates);
    take(kContactUrlAddressesKey, &ContactFields::urlAddresses);
    take(kContactRelationsKey, &ContactFields::contactRelations);
    take(kContactSocialProfilesKey, &ContactFields::socialProfiles);
    take(kContactInstantMessageAddressesKey, &ContactFields::instantMessageAddresses);
}

}  // namespace pf::addressbook
