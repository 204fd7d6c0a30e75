#pragma once

#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/addressbook/ContactFields.h"
#include "platform/addressbook/ContactKeys.h"
#include "platform/addressbook/PropertyNotFetched.h"

namespace pf::addressbook {

// One contact as a fetch handed it out: a read-only snapshot of the fields
// whose keys were fetched. Reading any other field throws
// PropertyNotFetched; the identifier and the contact type can always be
// read. Later changes to the store do not change it.
//
// Thread safety: immutable; copies share the fields.
class Contact {
public:
    Contact();
    // A contact of `fields` with every key available (or only `keys`).
    explicit Contact(ContactFields fields);
    Contact(ContactFields fields, const KeyList& keys);

    bool isKeyAvailable(std::string_view key) const;
    // True when every key of `keys` is available.
    bool areKeysAvailable(const KeyList& keys) const;
    // The keys this contact carries.
    KeyList availableKeys() const;

    const std::string& identifier() const { return fields_->identifier; }
    ContactType contactType() const { return fields_->contactType; }
    const std::string& namePrefix() const { return get(kContactNamePrefixKey, fields_->namePrefix); }
    const std::string& givenName() const { return get(kContactGivenNameKey, fields_->givenName); }
    const std::string& middleName() const { return get(kContactMiddleNameKey, fields_->middleName); }
    const std::string& familyName() const { return get(kContactFamilyNameKey, fields_->familyName); }
    const std::string& previousFamilyName() const {
        return get(kContactPreviousFamilyNameKey, fields_->previousFamilyName);
    }
    const std::string& nameSuffix() const { return get(kContactNameSuffixKey, fields_->nameSuffix); }
    const std::string& nickname() const { return get(kContactNicknameKey, fields_->nickname); }
    const std::string& organizationName() const {
        return get(kContactOrganizationNameKey, fields_->organizationName);
    }
    const std::string& departmentName() const { return get(kContactDepartmentNameKey, fields_->departmentName); }
    const std::string& jobTitle() const { return get(kContactJobTitleKey, fields_->jobTitle); }
    const std::string& phoneticGivenName() const {
        return get(kContactPhoneticGivenNameKey, fields_->phoneticGivenName);
    }
    const std::string& phoneticMiddleName() const {
        return get(kContactPhoneticMiddleNameKey, fields_->phoneticMiddleName);
    }
    const std::string& phoneticFamilyName() const {
        return get(kContactPhoneticFamilyNameKey, fields_->phoneticFamilyName);
    }
    const std::string& phoneticOrganizationName() const {
        return get(kContactPhoneticOrganizationNameKey, fields_->phoneticOrganizationName);
    }
    const std::optional<ContactDate>& birthday() const { return get(kContactBirthdayKey, fields_->birthday); }
    const std::optional<ContactDate>& nonGregorianBirthday() const {
        return get(kContactNonGregorianBirthdayKey, fields_->nonGregorianBirthday);
    }
    // The picture's bytes, decoded now; nullopt without a picture.
    std::optional<Data> imageData() const;
    // The same picture: the store keeps no smaller copy of it.
    std::optional<Data> thumbnailImageData() const;
    bool imageDataAvailable() const;
    const std::vector<LabeledValue<std::string>>& phoneNumbers() const {
        return get(kContactPhoneNumbersKey, fields_->phoneNumbers);
    }
    const std::vector<LabeledValue<std::string>>& emailAddresses() const {
        return get(kContactEmailAddressesKey, fields_->emailAddresses);
    }
    const std::vector<LabeledValue<PostalAddress>>& postalAddresses() const {
        return get(kContactPostalAddressesKey, fields_->postalAddresses);
    }
    const std::vector<LabeledValue<ContactDate>>& dates() const { return get(kContactDatesKey, fields_->dates); }
    const std::vector<LabeledValue<std::string>>& urlAddresses() const {
        return get(kContactUrlAddressesKey, fields_->urlAddresses);
    }
    const std::vector<LabeledValue<ContactRelation>>& contactRelations() const {
        return get(kContactRelationsKey, fields_->contactRelations);
    }
    const std::vector<LabeledValue<SocialProfile>>& socialProfiles() const {
        return get(kContactSocialProfilesKey, fields_->socialProfiles);
    }
    const std::vector<LabeledValue<InstantMessageAddress>>& instantMessageAddresses() const {
        return get(kContactInstantMessageAddressesKey, fields_->instantMessageAddresses);
    }

    // A copy of the fields to change and save. Fields whose keys were not
    // fetched are empty in it; an update saves only the fetched ones.
    ContactFields mutableCopy() const;
    // Copies the fields whose keys this contact carries into `into`.
    void copyAvailableFields(ContactFields& into) const;

    // True when `a` and `b` hold the same value for the field of `key` (the
    // picture's three keys all name the picture); true for a name that is
    // no field key.
    static bool sameField(std::string_view key, const ContactFields& a, const ContactFields& b);

private:
    template <typename T>
    const T& get(const char* key, const T& field) const {
        if (!isKeyAvailable(key)) throw PropertyNotFetched(key);
        return field;
    }

    std::shared_ptr<const ContactFields> fields_;
    std::bitset<32> keys_;  // by contactKeyIndex
};

}  // namespace pf::addressbook
