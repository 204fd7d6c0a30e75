/*
 * Builds the platform's card for one contact with actions and editing turned on. It ties the card
 * to the shared facade's address book store when there is one, and hands it the delegate.
 */
#include "contacts/VTContactCard.h"

#include "contacts/VTAddressBook.h"
#include "contacts/VTContactsDB.h"
#include "platform/contactsui/ContactViewController.h"

std::shared_ptr<pf::contactsui::ContactViewController> VTContactCard::make(
    pf::addressbook::Contact person, std::weak_ptr<pf::contactsui::ContactViewControllerDelegate> delegate) {
    auto card = pf::contactsui::ContactViewController::viewControllerForContact(std::move(person));
    card->setAllowsActions(true);
    card->setAllowsEditing(true);
    // Without an address book, no store is set on the card.
    if (auto book = VTContactsDB::shared()->addressBook()) card->setContactStore(book->contactStore());
    card->setDelegate(std::move(delegate));
    return card;
}
