/*
 * Looks up a card's properties by exact name, in the order they were read.
 */
#include "platform/addressbook/VCard.h"

#include "platform/foundation/Strings.h"

namespace pf::addressbook {

std::string VCard::version() const {
    const VCardProperty* p = first("VERSION");
    return p ? trim(p->value) : std::string();
}

const VCardProperty* VCard::first(std::string_view name) const {
    // The comparison is case-sensitive.
    for (const VCardProperty& p : properties)
        if (p.name == name) return &p;
    return nullptr;
}

}  // namespace pf::addressbook
