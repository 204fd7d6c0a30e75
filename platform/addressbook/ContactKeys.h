#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pf::addressbook {

// The keys a fetch names to say which fields of a contact it wants. A field
// whose key was not fetched cannot be read (Contact throws
// PropertyNotFetched). The identifier and the contact type always come.
inline constexpr const char* kContactIdentifierKey = "identifier";
inline constexpr const char* kContactTypeKey = "contactType";
inline constexpr const char* kContactNamePrefixKey = "namePrefix";
inline constexpr const char* kContactGivenNameKey = "givenName";
inline constexpr const char* kContactMiddleNameKey = "middleName";
inline constexpr const char* kContactFamilyNameKey = "familyName";
inline constexpr const char* kContactPreviousFamilyNameKey = "previousFamilyName";
inline constexpr const char* kContactNameSuffixKey = "nameSuffix";
inline constexpr const char* kContactNicknameKey = "nickname";
inline constexpr const char* kContactOrganizationNameKey = "organizationName";
inline constexpr const char* kContactDepartmentNameKey = "departmentName";
inline constexpr const char* kContactJobTitleKey = "jobTitle";
inline constexpr const char* kContactPhoneticGivenNameKey = "phoneticGivenName";
inline constexpr const char* kContactPhoneticMiddleNameKey = "phoneticMiddleName";
inline constexpr const char* kContactPhoneticFamilyNameKey = "phoneticFamilyName";
inline constexpr const char* kContactPhoneticOrganizationNameKey = "phoneticOrganizationName";
inline constexpr const char* kContactBirthdayKey = "birthday";
inline constexpr const char* kContactNonGregorianBirthdayKey = "nonGregorianBirthday";
inline constexpr const char* kContactImageDataKey = "imageData";
inline constexpr const char* kContactThumbnailImageDataKey = "thumbnailImageData";
inline constexpr const char* kContactImageDataAvailableKey = "imageDataAvailable";
inline constexpr const char* kContactPhoneNumbersKey = "phoneNumbers";
inline constexpr const char* kContactEmailAddressesKey = "emailAddresses";
inline constexpr const char* kContactPostalAddressesKey = "postalAddresses";
inline constexpr const char* kContactDatesKey = "dates";
inline constexpr const char* kContactUrlAddressesKey = "urlAddresses";
inline constexpr const char* kContactRelationsKey = "contactRelations";
inline constexpr const char* kContactSocialProfilesKey = "socialProfiles";
inline constexpr const char* kContactInstantMessageAddressesKey = "instantMessageAddresses";

// Not a field: stands for every key a contact card screen shows (all of
// them), so a fetch for such a screen can name it as one entry.
inline constexpr const char* kContactViewRequiredKeysDescriptor = "descriptorForRequiredKeys";

using KeyList = std::vector<std::string>;

// Every field key above (not the descriptor), in this order.
const KeyList& allContactKeys();

// The position of `key` in allContactKeys(); -1 for a name that is no key.
int contactKeyIndex(std::string_view key);

}  // namespace pf::addressbook
