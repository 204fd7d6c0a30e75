#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/addressbook/Contact.h"
#include "platform/addressbook/ContactFetchRequest.h"
#include "platform/addressbook/Container.h"
#include "platform/addressbook/Group.h"
#include "platform/addressbook/Predicate.h"
#include "platform/addressbook/SaveRequest.h"
#include "platform/foundation/Error.h"

namespace pf::addressbook {

struct CardChange;
struct StoreContents;

// Whether the program may use the address book, with the platform's values.
enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// "not-determined", "restricted", "denied", "authorized".
std::string nameOfAuthorizationStatus(AuthorizationStatus status);
std::optional<AuthorizationStatus> authorizationStatusNamed(std::string_view name);

// The address book: containers (accounts), the contacts and groups in them,
// fetches and all-or-nothing save requests.
//
// Every fetch and save needs the status Authorized; otherwise it fails with
// kContactsErrorAuthorizationDenied. A fetch reads the store as it is at that
// moment and hands out copies. A save request is checked whole before
// anything changes; a request that fails changes nothing. After each
// successful save the store posts kContactStoreDidChangeNotification through
// the default notification centre, on the saving thread.
//
// Thread safety: every member from any thread.
class ContactStore {
public:
    // Posted after a save, and when the store changed on disk (a folder store
    // that watches).
    static constexpr const char* kDidChangeNotification = "CNContactStoreDidChangeNotification";

    virtual ~ContactStore();

    virtual AuthorizationStatus authorizationStatus() = 0;
    // Keeps the user's answer to the request for access (the access prompt
    // asks once, then the answer stands); false (and the error) when it
    // could not be kept.
    virtual bool setAuthorizationStatus(AuthorizationStatus status, Error* error = nullptr) = 0;
    // The user's name order: GivenName or FamilyName.
    virtual ContactSortOrder sortOrder() = 0;

    // All containers (no predicate), or those the predicate names (a
    // Container* kind); in the store's order.
    std::optional<std::vector<Container>> containers(const std::optional<Predicate>& predicate,
                                                     Error* error = nullptr);
    // The container new records go to when a request names none.
    std::string defaultContainerIdentifier(Error* error = nullptr);
    // All groups (no predicate), or those the predicate names (a Groups*
    // kind); in the store's order.
    std::optional<std::vector<Group>> groups(const std::optional<Predicate>& predicate, Error* error = nullptr);

    // The contacts a Contacts* predicate names, with the fields of `keys`,
    // in the store's order: the user's name order.
    std::optional<std::vector<Contact>> unifiedContacts(const Predicate& predicate, const KeyList& keys,
                                                        Error* error = nullptr);
    // One contact; nullopt with kContactsErrorRecordDoesNotExist when there
    // is none with that id.
    std::optional<Contact> unifiedContact(const std::string& identifier, const KeyList& keys,
                                          Error* error = nullptr);
    // Calls `fn` with each contact the request names, in its order (without
    // one, the user's name order), until `fn` sets stop. False (and the error) when the store could not be read.
    bool enumerateContacts(const ContactFetchRequest& request, Error* error,
                           const std::function<void(const Contact&, bool& stop)>& fn);
    // The same over contents read earlier (contents()), so one read of the
    // store serves several fetches; `nameOrder` (GivenName or FamilyName)
    // stands for the user's name order. False (and the error) only for a
    // predicate that selects no contacts.
    static bool enumerateContacts(const StoreContents& contents, const ContactFetchRequest& request,
                                  ContactSortOrder nameOrder, Error* error,
                                  const std::function<void(const Contact&, bool& stop)>& fn);

    // Carries out the request all together or not at all; false and an error
    // naming what was wrong (a missing contact, group or container, a member
    // from another container, a card that could not be written).
    bool execute(const SaveRequest& request, Error* error = nullptr);

    // The whole store as it is now, cards and all, for tools that work on
    // cards (the import command) and readers that make several fetches of
    // one look at the store; nullopt as for a fetch.
    std::shared_ptr<const StoreContents> contents(Error* error = nullptr);

protected:
    // Whether fetches and saves may go ahead: the status is Authorized.
    virtual bool accessGranted() { return authorizationStatus() == AuthorizationStatus::Authorized; }
    // The store's contents now; nullopt (and the error) when unreadable.
    // `locked`: the caller holds the store's lock already.
    virtual std::shared_ptr<const StoreContents> load(bool locked, Error* error) = 0;
    // Takes the store's lock for a save; false (and the error) when it
    // cannot be had. unlockForSave gives it back.
    virtual bool lockForSave(Error* error) = 0;
    virtual void unlockForSave() = 0;
    // Applies the changes all together or not at all; called with the lock.
    virtual bool commit(const std::vector<CardChange>& changes, Error* error) = 0;
    // After a successful commit, still under the lock.
    virtual void didCommit() {}

private:
    bool checkAccess(Error* error);
    std::shared_ptr<const StoreContents> readable(Error* error);
};

}  // namespace pf::addressbook
