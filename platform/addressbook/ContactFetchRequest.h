#pragma once

#include <optional>

#include "platform/addressbook/ContactKeys.h"
#include "platform/addressbook/Predicate.h"

namespace pf::addressbook {

// How fetched contacts are ordered, with the platform's values. UserDefault
// is the user's name order (ContactStore::sortOrder).
enum class ContactSortOrder { None = 0, UserDefault = 1, GivenName = 2, FamilyName = 3 };

// A fetch of contacts: which (all when no predicate), which fields, in what
// order. Without an order they come in the store's own order, which is the
// user's name order (as the phone's store keeps it).
struct ContactFetchRequest {
    KeyList keysToFetch;
    std::optional<Predicate> predicate;
    ContactSortOrder sortOrder = ContactSortOrder::None;
};

}  // namespace pf::addressbook
