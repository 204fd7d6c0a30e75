/*
 * Adapts a shared contact to the preview's entry interface by picking one phone number or, failing
 * that, one e-mail address by index. Name, address, label and picture are each read from the
 * contact when asked, so every result follows the contact's current lists.
 */
#include "contacts/VTContactPreviewEntry.h"

#include "contacts/NativePropertyObject.h"
#include "contacts/VTContact.h"
#include "contacts/VTContactsDB.h"
#include "platform/foundation/Device.h"
#include "platform/photos/Image.h"

namespace {

// An index past the end yields "" rather than failing, e.g. index 2 of a two-number list.
std::string valueAt(const std::vector<std::string>& list, std::size_t index) {
    return index < list.size() ? list[index] : std::string();
}

}  // namespace

VTContactPreviewEntry::VTContactPreviewEntry(std::shared_ptr<VTContact> contact,
                                             std::optional<std::size_t> phoneIndex,
                                             std::optional<std::size_t> emailIndex)
    : contact_(std::move(contact)), phoneIndex_(phoneIndex), emailIndex_(phoneIndex ? std::nullopt : emailIndex) {}

std::string VTContactPreviewEntry::fullName() const { return contact_ ? contact_->shownName() : std::string(); }

std::string VTContactPreviewEntry::address() const {
    if (!contact_) return "";
    if (phoneIndex_) return valueAt(contact_->phoneNumbers, *phoneIndex_);
    if (emailIndex_) return valueAt(contact_->emailAddresses, *emailIndex_);
    return "";
}

std::string VTContactPreviewEntry::localizedAddressLabel() const {
    if (!contact_) return "";
    std::string label;
    if (phoneIndex_) label = valueAt(contact_->phoneNumberLabels, *phoneIndex_);
    else if (emailIndex_) label = valueAt(contact_->emailAddressLabels, *emailIndex_);
    if (label.empty()) return "";
    std::string native;
    // The result is whatever englishLabel writes into native, which starts empty.
    NativePropertyObject::shared().englishLabel(label, pf::Device::shared().language(), native);
    return native;
}

std::optional<pf::ui::Image> VTContactPreviewEntry::picture() const {
    if (!contact_) return std::nullopt;
    // The thumbnail is fetched here only to learn whether one exists and its size; the image
    // returned refers to it by name.
    auto image = VTContactsDB::getPersonThumbnailWithContactId(contact_->contactId, kPictureSide);
    if (!image) return std::nullopt;
    return pf::ui::Image::named(kPicturePrefix + contact_->contactId, image->size());
}
