#pragma once

#include <string>

namespace pf::addressbook {

// A related person, by name (the label says how: spouse, mother, ...).
struct ContactRelation {
    std::string name;

    friend bool operator==(const ContactRelation&, const ContactRelation&) = default;
};

}  // namespace pf::addressbook
