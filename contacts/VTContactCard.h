#pragma once

#include <memory>

#include "platform/addressbook/Contact.h"

namespace pf::contactsui {
class ContactViewController;
class ContactViewControllerDelegate;
}  // namespace pf::contactsui

// The card of a contact as the contacts' screens open it.
//
// Thread safety: main thread only, as the screens.
class VTContactCard {
public:
    VTContactCard() = delete;

    // The card of `person`, open to actions and edits, which go to the
    // application's address book (when it has one), telling `delegate`.
    static std::shared_ptr<pf::contactsui::ContactViewController> make(
        pf::addressbook::Contact person, std::weak_ptr<pf::contactsui::ContactViewControllerDelegate> delegate);
};
