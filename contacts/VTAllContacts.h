#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class VTContact;

// Every contact of the address book in filing order, found by index or id.
// The category views hold contact ids only; the records live here.
//
// Thread safety: filled by the reader on its own thread; once the facade has
// handed it out, main thread only.
class VTAllContacts {
public:
    using ContactList = std::vector<std::shared_ptr<VTContact>>;

    void clearAll();
    // Appends the contact; one without an id is ignored. A later contact
    // with the same id takes the id's entry over.
    void addContact(const std::shared_ptr<VTContact>& contact);
    // Takes the contact out (one that is gone from the address book); the
    // others keep their order.
    void removeContactWithId(const std::string& contactId);
    std::int64_t getTotalNumber() const { return static_cast<std::int64_t>(contacts_.size()); }
    // Null for an index below 0 or past the end.
    std::shared_ptr<VTContact> getContactAtIndex(std::int64_t index) const;
    const ContactList& getAllContacts() const { return contacts_; }
    std::int64_t getTotalSelectedNumber() const;
    // New lists of the ticked contacts, and their ids, in list order.
    ContactList getAllSelectedContacts() const;
    ContactList getMutableAllSelectedContacts() const { return getAllSelectedContacts(); }
    std::vector<std::string> getAllSelectedContactIds() const;
    // The index of the id's contact; -1 for an empty id or one not listed.
    std::int64_t indexOfContactId(const std::string& contactId) const;
    // The id's contact, or null.
    std::shared_ptr<VTContact> getContactWithId(const std::string& contactId) const {
        return getContactAtIndex(indexOfContactId(contactId));
    }
    // Sorts `contacts` by name (VTContact::compare). Contacts of the same
    // name, and the nameless ones, keep this list's order among themselves,
    // so each has one place in every list; contacts this list does not hold
    // come after those of the same name, and nulls last.
    void sortByName(ContactList& contacts) const;

    const std::unordered_map<std::string, std::int64_t>& id2index() const { return id2index_; }
    const ContactList& contacts() const { return contacts_; }

private:
    std::unordered_map<std::string, std::int64_t> id2index_;
    ContactList contacts_;
};
