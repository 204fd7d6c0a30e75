#pragma once

#include <string>

namespace pf::addressbook {

// A group of contacts, kept as a group card in one container; its members
// are contacts of that same container.
struct Group {
    std::string identifier;  // the group card's UID; empty in a group not yet saved
    std::string name;

    friend bool operator==(const Group&, const Group&) = default;
};

}  // namespace pf::addressbook
