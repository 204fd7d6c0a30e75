#pragma once

#include <optional>
#include <string>

#include "platform/ui/Image.h"

// One row of a message to contacts as the preview shows it: a contact and
// the phone number or e-mail address of it the row goes to. The contacts
// screens make these from their contact records; the preview knows nothing
// more of contacts.
//
// Thread safety: main thread only.
class VTSMSPreviewContactEntry {
public:
    // The picture's side in the preview, in points.
    static constexpr double kPictureSide = 48;

    virtual ~VTSMSPreviewContactEntry() = default;

    virtual std::string fullName() const = 0;
    // The phone number or e-mail address the row goes to.
    virtual std::string address() const = 0;
    // That number's or address's label in the user's first preferred
    // language ("mobile", "Privat"); "" for none.
    virtual std::string localizedAddressLabel() const = 0;
    // The contact's picture, made for kPictureSide; nullopt when it has
    // none.
    virtual std::optional<pf::ui::Image> picture() const = 0;
};
