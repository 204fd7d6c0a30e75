/*
 * Builds predicates through named factories, each pairing one Kind with its ids, and maps each
 * kind to the sort of record it selects. Kinds that name a single id hold it as a one-element
 * vector, so identifiers() always answers a vector.
 */
#include "platform/addressbook/Predicate.h"

namespace pf::addressbook {

// The list kinds keep the caller's vector as given, in order and with any duplicates; the
// factories never check or sort it.
Predicate Predicate::contactsWithIdentifiers(std::vector<std::string> ids) {
    return Predicate(Kind::ContactsWithIdentifiers, std::move(ids));
}
// The one id is wrapped in a one-element vector, so identifiers()[0] is the group whose members
// are wanted.
Predicate Predicate::contactsInGroup(std::string groupId) {
    return Predicate(Kind::ContactsInGroup, {std::move(groupId)});
}
Predicate Predicate::contactsInContainer(std::string containerId) {
    return Predicate(Kind::ContactsInContainer, {std::move(containerId)});
}
Predicate Predicate::groupsWithIdentifiers(std::vector<std::string> ids) {
    return Predicate(Kind::GroupsWithIdentifiers, std::move(ids));
}
Predicate Predicate::groupsInContainer(std::string containerId) {
    return Predicate(Kind::GroupsInContainer, {std::move(containerId)});
}
Predicate Predicate::containersWithIdentifiers(std::vector<std::string> ids) {
    return Predicate(Kind::ContainersWithIdentifiers, std::move(ids));
}
Predicate Predicate::containerOfContact(std::string contactId) {
    return Predicate(Kind::ContainerOfContact, {std::move(contactId)});
}
Predicate Predicate::containerOfGroup(std::string groupId) {
    return Predicate(Kind::ContainerOfGroup, {std::move(groupId)});
}

// Contact kinds answer Contacts and group kinds answer Groups. The three container kinds leave the
// switch and reach the return below.
Predicate::Target Predicate::target() const {
    switch (kind_) {
        case Kind::ContactsWithIdentifiers:
        case Kind::ContactsInGroup:
        case Kind::ContactsInContainer:
            return Target::Contacts;
        case Kind::GroupsWithIdentifiers:
        case Kind::GroupsInContainer:
            return Target::Groups;
        case Kind::ContainersWithIdentifiers:
        case Kind::ContainerOfContact:
        case Kind::ContainerOfGroup:
            break;
    }
    // Reached by the container kinds, and also by any value outside the enum, so target() answers
    // something for every kind.
    return Target::Containers;
}

}  // namespace pf::addressbook
