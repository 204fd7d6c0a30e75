#pragma once

#include <optional>

#include "platform/addressbook/Contact.h"
#include "platform/contactsui/ContactProperty.h"

namespace pf::contactsui {

class ContactViewController;

// What a contact card asks and tells the screen that pushed it. Main thread.
class ContactViewControllerDelegate {
public:
    virtual ~ContactViewControllerDelegate() = default;

    // A number, an e-mail address or a link was tapped on a card that
    // allows actions: whether the card goes on to call, write or open it.
    virtual bool contactViewController_shouldPerformDefaultActionForContactProperty(ContactViewController& card,
                                                                                   const ContactProperty& property) {
        (void)card;
        (void)property;
        return true;
    }
    // Editing ended: the contact as saved, or nullopt when it was cancelled.
    virtual void contactViewController_didCompleteWithContact(ContactViewController& card,
                                                              const std::optional<addressbook::Contact>& contact) {
        (void)card;
        (void)contact;
    }
};

}  // namespace pf::contactsui
