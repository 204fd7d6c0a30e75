/*
 * Wraps one shared, read-only ContactFields with a 32-bit mask of fetched keys, indexed by
 * contactKeyIndex. Every field accessor checks its bit through get and throws PropertyNotFetched
 * when the bit is clear. The identifier and the type are always readable because their bits are
 * always set. forEachField pairs each key with the member it names, so copying and comparing by
 * key walk the same list.
 */
#include "platform/addressbook/Contact.h"

namespace pf::addressbook {

namespace {

// A fetch with the view descriptor sets every key's bit. A key contactKeyIndex does not know
// (index below zero) is skipped. A list holding only the given-name key yields three bits: that
// key's, the identifier's and the type's.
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

// The fields move into one shared const object, so copies of the Contact share that snapshot
// instead of each holding its own.
Contact::Contact(ContactFields fields, const KeyList& keys)
    : fields_(std::make_shared<const ContactFields>(std::move(fields))), keys_(keyBits(keys)) {}

bool Contact::isKeyAvailable(std::string_view key) const {
    // The descriptor counts as available only when every key's bit is set, which is what a fetch
    // with the descriptor produces.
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

// Throws PropertyNotFetched when the data key was not fetched; otherwise the bytes come from the
// stored image.
std::optional<Data> Contact::imageData() const { return get(kContactImageDataKey, fields_->image).data(); }

// Checks only its own key, then returns the same data that imageData returns.
std::optional<Data> Contact::thumbnailImageData() const {
    return get(kContactThumbnailImageDataKey, fields_->image).data();
}

bool Contact::imageDataAvailable() const { return !get(kContactImageDataAvailableKey, fields_->image).empty(); }

// Starts from default fields, so every field whose key was not fetched stays empty in the copy.
ContactFields Contact::mutableCopy() const {
    ContactFields out;
    copyAvailableFields(out);
    return out;
}

namespace {

// Calls fn(key, member) for each field key and the member it names.
template <typename Fn>
void forEachField(Fn&& fn) {
    fn(kContactNamePrefixKey, &ContactFields::namePrefix);
    fn(kContactGivenNameKey, &ContactFields::givenName);
    fn(kContactMiddleNameKey, &ContactFields::middleName);
    fn(kContactFamilyNameKey, &ContactFields::familyName);
    fn(kContactPreviousFamilyNameKey, &ContactFields::previousFamilyName);
    fn(kContactNameSuffixKey, &ContactFields::nameSuffix);
    fn(kContactNicknameKey, &ContactFields::nickname);
    fn(kContactOrganizationNameKey, &ContactFields::organizationName);
    fn(kContactDepartmentNameKey, &ContactFields::departmentName);
    fn(kContactJobTitleKey, &ContactFields::jobTitle);
    fn(kContactPhoneticGivenNameKey, &ContactFields::phoneticGivenName);
    fn(kContactPhoneticMiddleNameKey, &ContactFields::phoneticMiddleName);
    fn(kContactPhoneticFamilyNameKey, &ContactFields::phoneticFamilyName);
    fn(kContactPhoneticOrganizationNameKey, &ContactFields::phoneticOrganizationName);
    fn(kContactBirthdayKey, &ContactFields::birthday);
    fn(kContactNonGregorianBirthdayKey, &ContactFields::nonGregorianBirthday);
    // These three keys all name the one image member; code that acts once per member has to skip
    // two of them.
    fn(kContactImageDataKey, &ContactFields::image);
    fn(kContactThumbnailImageDataKey, &ContactFields::image);
    fn(kContactImageDataAvailableKey, &ContactFields::image);
    fn(kContactPhoneNumbersKey, &ContactFields::phoneNumbers);
    fn(kContactEmailAddressesKey, &ContactFields::emailAddresses);
    fn(kContactPostalAddressesKey, &ContactFields::postalAddresses);
    fn(kContactDatesKey, &ContactFields::dates);
    fn(kContactUrlAddressesKey, &ContactFields::urlAddresses);
    fn(kContactRelationsKey, &ContactFields::contactRelations);
    fn(kContactSocialProfilesKey, &ContactFields::socialProfiles);
    fn(kContactInstantMessageAddressesKey, &ContactFields::instantMessageAddresses);
}

}  // namespace

void Contact::copyAvailableFields(ContactFields& out) const {
    // Copied whatever was fetched, since keyBits always marks these two as available.
    out.identifier = fields_->identifier;
    out.contactType = fields_->contactType;
    const ContactFields& f = *fields_;
    forEachField([&](const char* key, auto member) {
        // The picture is copied once, by its data key.
        if (std::string_view(key) == kContactThumbnailImageDataKey || std::string_view(key) == kContactImageDataAvailableKey)
            return;
        // The picture therefore follows only the data key: a contact fetched with just the
        // thumbnail key gives a copy without a picture.
        if (isKeyAvailable(key)) out.*member = f.*member;
    });
}

bool Contact::sameField(std::string_view key, const ContactFields& a, const ContactFields& b) {
    bool same = true;
    forEachField([&](const char* k, auto member) {
        // There is no early exit, so the last entry whose key matches decides. A picture key
        // compares the whole image, and a name that matches no entry leaves the result true.
        if (key == k) same = a.*member == b.*member;
    });
    return same;
}

}  // namespace pf::addressbook
