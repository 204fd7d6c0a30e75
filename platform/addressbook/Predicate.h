#pragma once

#include <string>
#include <vector>

namespace pf::addressbook {

// Which records a fetch wants. Each kind serves one sort of record: the
// Contacts* kinds contact fetches, the Groups* kinds group fetches, the
// Container* kinds container fetches; a store refuses one of another sort.
class Predicate {
public:
    enum class Kind {
        ContactsWithIdentifiers,    // contacts whose ids are listed
        ContactsInGroup,            // the members of one group
        ContactsInContainer,        // the contacts of one container
        GroupsWithIdentifiers,      // groups whose ids are listed
        GroupsInContainer,          // the groups of one container
        ContainersWithIdentifiers,  // containers whose ids are listed
        ContainerOfContact,         // the container that holds a contact
        ContainerOfGroup,           // the container that holds a group
    };
    enum class Target { Contacts, Groups, Containers };

    static Predicate contactsWithIdentifiers(std::vector<std::string> ids);
    static Predicate contactsInGroup(std::string groupId);
    static Predicate contactsInContainer(std::string containerId);
    static Predicate groupsWithIdentifiers(std::vector<std::string> ids);
    static Predicate groupsInContainer(std::string containerId);
    static Predicate containersWithIdentifiers(std::vector<std::string> ids);
    static Predicate containerOfContact(std::string contactId);
    static Predicate containerOfGroup(std::string groupId);

    Kind kind() const { return kind_; }
    Target target() const;
    // The listed ids, or the one id the kind names.
    const std::vector<std::string>& identifiers() const { return ids_; }

private:
    Predicate(Kind kind, std::vector<std::string> ids) : kind_(kind), ids_(std::move(ids)) {}

    Kind kind_;
    std::vector<std::string> ids_;
};

}  // namespace pf::addressbook
