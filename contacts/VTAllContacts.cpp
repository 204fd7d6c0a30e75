#include "contacts/VTAllContacts.h"

#include "contacts/VTContact.h"

void VTAllContacts::clearAll() {
    id2index_.clear();
    contacts_.clear();
}

void VTAllContacts::addContact(const std::shared_ptr<VTContact>& contact) {
    if (!contact || contact->contactId.empty()) return;
    id2index_[contact->contactId] = static_cast<std::int64_t>(contacts_.size());
    contacts_.push_back(contact);
}

std::shared_ptr<VTContact> VTAllContacts::getContactAtIndex(std::int64_t index) const {
    if (index < 0 || index >= getTotalNumber()) return nullptr;
    return contacts_[static_cast<std::size_t>(index)];
}

std::int64_t VTAllContacts::getTotalSelectedNumber() const {
    std::int64_t n = 0;
    for (const auto& c : contacts_)
        if (c->selected) ++n;
    return n;
}

VTAllContacts::ContactList VTAllContacts::getAllSelectedContacts() const {
    ContactList out;
    for (const auto& c : contacts_)
        if (c->selected) out.push_back(c);
    return out;
}

std::vector<std::string> VTAllContacts::getAllSelectedContactIds() const {
    std::vector<std::string> out;
    for (const auto& c : contacts_)
        if (c->selected) out.push_back(c->contactId);
    return out;
}

std::int64_t VTAllContacts::indexOfContactId(const std::string& contactId) const {
    if (contactId.empty()) return -1;
    auto it = id2index_.find(contactId);
    return it == id2index_.end() ? -1 : it->second;
}
