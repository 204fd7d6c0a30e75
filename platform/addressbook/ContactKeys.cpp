/*
 * Keeps one ordered list of the contact field keys and finds a key's position in it. The position
 * is simply the index in that list, so reordering or inserting entries changes the index callers
 * get for each later key.
 */
#include "platform/addressbook/ContactKeys.h"

namespace pf::addressbook {

const KeyList& allContactKeys() {
    // Built once, on the first call, as a function-local static, and returned by reference, so
    // every caller shares this one vector. The view descriptor key is not in it.
    static const KeyList keys = {
        kContactIdentifierKey,         kContactTypeKey,
        kContactNamePrefixKey,         kContactGivenNameKey,
        kContactMiddleNameKey,         kContactFamilyNameKey,
        kContactPreviousFamilyNameKey, kContactNameSuffixKey,
        kContactNicknameKey,           kContactOrganizationNameKey,
        kContactDepartmentNameKey,     kContactJobTitleKey,
        kContactPhoneticGivenNameKey,  kContactPhoneticMiddleNameKey,
        kContactPhoneticFamilyNameKey, kContactPhoneticOrganizationNameKey,
        kContactBirthdayKey,           kContactNonGregorianBirthdayKey,
        kContactImageDataKey,          kContactThumbnailImageDataKey,
        kContactImageDataAvailableKey, kContactPhoneNumbersKey,
        kContactEmailAddressesKey,     kContactPostalAddressesKey,
        kContactDatesKey,              kContactUrlAddressesKey,
        kContactRelationsKey,          kContactSocialProfilesKey,
        kContactInstantMessageAddressesKey,
    };
    return keys;
}

int contactKeyIndex(std::string_view key) {
    const KeyList& keys = allContactKeys();
    // A linear search with an exact, case-sensitive comparison: "givenName" gives 3, while
    // "GivenName" or the descriptor key gives -1.
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return static_cast<int>(i);
    return -1;
}

}  // namespace pf::addressbook
