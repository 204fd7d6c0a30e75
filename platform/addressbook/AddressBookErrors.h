#pragma once

#include <string>

#include "platform/foundation/Error.h"

namespace pf::addressbook {

// The store's errors, with the platform's domain and codes, so callers can
// tell a missing record from a refused request or a failed write.
inline constexpr const char* kContactsErrorDomain = "CNErrorDomain";
enum ContactsErrorCode : long {
    kContactsErrorDataAccess = 2,                  // a card or folder could not be read or written
    kContactsErrorAuthorizationDenied = 100,       // the store's access state is not Authorized
    kContactsErrorRecordDoesNotExist = 200,        // no contact, group or container with that id
    kContactsErrorInsertedRecordAlreadyExists = 201,  // an added record's id is taken
    kContactsErrorContainmentScope = 203,          // a member from another container than its group
    kContactsErrorRecordIdentifierInvalid = 205,   // an id the store cannot hold
    kContactsErrorPredicateInvalid = 400,          // a predicate of the wrong kind for the call
    // Not one of the platform's: the fields a change was made on were
    // changed meanwhile by another program, whose change is kept.
    kContactsErrorRecordChangedSince = 1000,
};

// Puts the store's error with `code` and `message` in `*error` when the
// caller asked for one; always false, so a check can `return fail(...)`.
inline bool fail(Error* error, long code, std::string message) {
    if (error) *error = Error{kContactsErrorDomain, code, std::move(message), {}};
    return false;
}

}  // namespace pf::addressbook
