#pragma once

#include <string_view>

namespace pf {
class Collator;
}

namespace pf::addressbook {

// What a contact is listed under in the user's name order. The store's own
// order and every list the program shows sort by this one key, so a contact
// has the same place among the others wherever it appears.
//
// Views into the texts it was made from: it lives no longer than they do.
struct ContactNameKey {
    std::string_view first;   // "" only for a contact without any name or organisation
    std::string_view second;  // decides between equal firsts
};

// The key of a contact: its given and family names in the user's order
// (`givenFirst`); a contact with only one of the two ("Cher", "Mom") by that
// one; with neither, by `otherName` (the name it shows from its other name
// parts: a middle name, a prefix, a suffix), else by its organisation.
ContactNameKey contactNameKey(std::string_view givenName, std::string_view familyName, std::string_view otherName,
                              std::string_view organization, bool givenFirst);

// <0, 0 or >0 as `a` comes before, with or after `b`: the firsts compared by
// `collator`, then the seconds. A key without a name comes after every named
// one; two of them are equal (a stable sort keeps their order).
int compareContactNameKeys(const ContactNameKey& a, const ContactNameKey& b, const Collator& collator);

}  // namespace pf::addressbook
