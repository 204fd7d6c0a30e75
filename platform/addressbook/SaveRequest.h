#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/addressbook/Contact.h"
#include "platform/addressbook/ContactCard.h"
#include "platform/addressbook/Group.h"

namespace pf::addressbook {

// A set of changes to the store, carried out all together or not at all
// (ContactStore::execute). The store checks the whole request before it
// changes anything, then applies the operations in the order they were added.
//
// Thread safety: one thread builds a request; a store reads it.
class SaveRequest {
public:
    enum class Kind {
        AddContact, UpdateContact, DeleteContact, AddGroup, UpdateGroup, DeleteGroup, AddMember, RemoveMember,
        AddCard, ReplaceCard, TakeLaterCards,
    };

    // TakeLaterCards: a file of several cards and what becomes of the text
    // after its first card.
    struct LaterCards {
        std::string fileName;  // in the container's folder
        std::string asRead;    // the file's text as the import read it
        std::string kept;      // what stays after the first card
        std::string taken;     // what goes to the trash
    };

    struct Operation {
        Kind kind;
        Contact contact;          // Add/UpdateContact
        Group group;              // Add/UpdateGroup
        std::string identifier;   // the contact or group the operation is about
        std::string groupId;      // Add/RemoveMember
        std::string containerId;  // AddContact/AddGroup/AddCard: empty for the default container
        std::shared_ptr<const ContactCard> card;  // AddCard/ReplaceCard
        std::optional<Contact> asRead;            // UpdateContact: the contact as the change was made on
        std::shared_ptr<const LaterCards> laterCards;  // TakeLaterCards
    };

    // Adds a new contact to a container (the default one when empty). The
    // contact's identifier is made now when it has none; the answer is the
    // identifier it will have.
    std::string addContact(const ContactFields& contact, std::string containerId = {});
    // Replaces the stored fields whose keys `contact` carries; the others
    // stay as stored.
    void updateContact(const Contact& contact);
    // The same, for a change made on `asRead` (an editor's copy): when a
    // field `contact` carries is no longer stored as `asRead` has it (another
    // program changed it meanwhile), the request is refused with
    // kContactsErrorRecordChangedSince rather than undo that change.
    void updateContact(const Contact& contact, const Contact& asRead);
    // Moves the contact's card to the store's trash and takes it out of
    // every group.
    void deleteContact(const std::string& contactId);

    // Adds a new group to a container (the default one when empty); the
    // answer is the identifier the group will have.
    std::string addGroup(const Group& group, std::string containerId = {});
    void updateGroup(const Group& group);
    // Moves the group's card to the trash; its members stay.
    void deleteGroup(const std::string& groupId);

    // Members must be in the group's container.
    void addMember(const std::string& contactId, const std::string& groupId);
    void removeMember(const std::string& contactId, const std::string& groupId);

    // Whole cards, with the lines the store does not interpret (the import
    // command): a new contact card, or one that replaces the stored contact
    // card of the same identifier where it is. addCard gives the card an
    // identifier when it has none and answers it.
    std::string addCard(const ContactCard& card, std::string containerId = {});
    void replaceCard(const ContactCard& card);
    // The import of a file of the store, in the container `containerId`:
    // the cards after its first that the import took in leave the file (to
    // the trash), and the file keeps its first card as it was. Refused when
    // the file's text is no longer `cards.asRead`.
    void takeLaterCards(const std::string& containerId, LaterCards cards);

    const std::vector<Operation>& operations() const { return operations_; }
    bool empty() const { return operations_.empty(); }

    // A new identifier of the form the store gives: an upper-case UUID.
    static std::string makeIdentifier();

private:
    std::vector<Operation> operations_;
};

}  // namespace pf::addressbook
