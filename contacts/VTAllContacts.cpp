/*
 * Keeps contacts in a vector in the order they were added, with a map from each contact id to its
 * position so lookups by id need no scan. Any change that shifts the vector has to rewrite the map
 * entries it moves, as removal does. The selection queries walk the whole vector in order, and
 * sortByName uses the map's positions to break ties between equal names.
 */
#include "contacts/VTAllContacts.h"

#include <algorithm>
#include <limits>
#include <utility>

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

void VTAllContacts::removeContactWithId(const std::string& contactId) {
    const std::int64_t index = indexOfContactId(contactId);
    if (index < 0) return;
    contacts_.erase(contacts_.begin() + index);
    id2index_.erase(contactId);
    // Erasing shifts each later contact down one, so their map entries are rewritten from the
    // removed position on; for example, removing index 1 of [a, b, c] leaves c mapped to 1.
    for (std::size_t i = static_cast<std::size_t>(index); i < contacts_.size(); ++i)
        id2index_[contacts_[i]->contactId] = static_cast<std::int64_t>(i);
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

void VTAllContacts::sortByName(ContactList& contacts) const {
    constexpr std::int64_t kUnlisted = std::numeric_limits<std::int64_t>::max();
    std::vector<std::pair<std::int64_t, std::shared_ptr<VTContact>>> placed;
    placed.reserve(contacts.size());
    for (auto& contact : contacts) {
        // Contacts this list does not hold, and nulls, get the largest rank, so among equal names
        // they follow the listed ones.
        const std::int64_t at = contact ? indexOfContactId(contact->contactId) : -1;
        placed.emplace_back(at < 0 ? kUnlisted : at, std::move(contact));
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
        if (!a.second || !b.second) return a.second && !b.second;
        // Equal names fall back to position here, so two "Ann" at positions 5 and 2 come out as 2
        // then 5.
        if (const int c = a.second->compare(*b.second); c != 0) return c < 0;
        return a.first < b.first;
    });
    for (std::size_t i = 0; i < contacts.size(); ++i) contacts[i] = std::move(placed[i].second);
}
