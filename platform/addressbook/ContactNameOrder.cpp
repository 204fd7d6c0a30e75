/*
 * Builds the key a contact sorts under and compares two such keys with a collator, so every sorted
 * list of contacts agrees.
 */
#include "platform/addressbook/ContactNameOrder.h"

#include "platform/foundation/Collator.h"

namespace pf::addressbook {

ContactNameKey contactNameKey(std::string_view givenName, std::string_view familyName, std::string_view otherName,
                              std::string_view organization, bool givenFirst) {
    // Given "Ana" and family "Ruiz" give {"Ana","Ruiz"} when givenFirst, else {"Ruiz","Ana"}. With
    // only one name, that name leads and the second is empty.
    if (!givenName.empty() && !familyName.empty())
        return givenFirst ? ContactNameKey{givenName, familyName} : ContactNameKey{familyName, givenName};
    if (!givenName.empty()) return {givenName, {}};
    if (!familyName.empty()) return {familyName, {}};
    if (!otherName.empty()) return {otherName, {}};
    return {organization, {}};
}

int compareContactNameKeys(const ContactNameKey& a, const ContactNameKey& b, const Collator& collator) {
    // Empty firsts go last: a empty and b named gives 1-0 = 1, and two empties give 0, without
    // asking the collator.
    if (a.first.empty() || b.first.empty()) return (a.first.empty() ? 1 : 0) - (b.first.empty() ? 1 : 0);
    if (const int first = collator.compare(a.first, b.first); first != 0) return first;
    return collator.compare(a.second, b.second);
}

}  // namespace pf::addressbook
