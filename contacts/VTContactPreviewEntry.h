#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "compose/VTSMSPreviewContactEntry.h"

class VTContact;

// One row of a message to contacts as the preview shows it: a contact and
// one of its phone numbers or, without a phone index, one of its e-mail
// addresses. The label is shown in the device's language; the picture comes
// from the address book when it has one.
//
// Holds its contact alive for as long as the preview keeps the row.
//
// Thread safety: main thread only.
class VTContactPreviewEntry : public VTSMSPreviewContactEntry {
public:
    static constexpr const char* kPicturePrefix = "addressbook:";

    // Either index may be absent; the phone index wins when both are given.
    VTContactPreviewEntry(std::shared_ptr<VTContact> contact, std::optional<std::size_t> phoneIndex,
                          std::optional<std::size_t> emailIndex);

    const std::shared_ptr<VTContact>& contact() const { return contact_; }
    const std::optional<std::size_t>& phoneIndex() const { return phoneIndex_; }
    const std::optional<std::size_t>& emailIndex() const { return emailIndex_; }

    // The contact's name as its rows show it: the full name, else the company.
    std::string fullName() const override;
    // The number or address the row goes to; "" for an index past the list.
    std::string address() const override;
    // Its label in the device's language ("Privat" for "Home" in German);
    // a label the tables do not know as it is.
    std::string localizedAddressLabel() const override;
    // The contact's picture from the address book, named
    // "addressbook:<contact id>", with its size; nullopt without one.
    std::optional<pf::ui::Image> picture() const override;

private:
    const std::shared_ptr<VTContact> contact_;
    const std::optional<std::size_t> phoneIndex_;
    const std::optional<std::size_t> emailIndex_;
};
