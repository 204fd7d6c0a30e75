#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/addressbook/VCardProperty.h"

namespace pf::addressbook {

// One card between BEGIN:VCARD and END:VCARD, as read: its lines in order
// (without BEGIN and END).
struct VCard {
    std::vector<VCardProperty> properties;
    int line = 0;  // the line of its BEGIN:VCARD

    // "2.1", "3.0", "4.0" from its VERSION line; empty without one.
    std::string version() const;
    // The first line named `name` (upper case); null when there is none.
    const VCardProperty* first(std::string_view name) const;
};

}  // namespace pf::addressbook
