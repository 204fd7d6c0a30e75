/*
 * Implements the fetch and save logic shared by all stores, over contents that a subclass loads,
 * locks and commits. Each public call checks access first, then reads one StoreContents snapshot
 * through load, filters it by the predicate's kind and identifiers, and hands out copies. Every
 * contact fetch ends in the static enumerateContacts, which selects cards, sorts them by name key
 * with the current collator and wraps each as a Contact limited to the fetched keys. execute
 * locks, reloads, has the contents plan the save, commits and posts the change notification only
 * after unlocking.
 */
#include "platform/addressbook/ContactStore.h"

#include <algorithm>
#include <set>

#include "platform/addressbook/AddressBookErrors.h"
#include "platform/addressbook/ContactCard.h"
#include "platform/addressbook/ContactNameOrder.h"
#include "platform/addressbook/StoreContents.h"
#include "platform/foundation/Collator.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"

namespace pf::addressbook {

namespace {

constexpr std::pair<AuthorizationStatus, const char*> kStatusNames[] = {
    {AuthorizationStatus::NotDetermined, "not-determined"},
    {AuthorizationStatus::Restricted, "restricted"},
    {AuthorizationStatus::Denied, "denied"},
    {AuthorizationStatus::Authorized, "authorized"},
};

bool wrongPredicate(Error* error, const char* what) {
    // Sets kContactsErrorPredicateInvalid naming the wanted target. The bool callers pass its
    // result on; the optional callers drop it with the comma operator and return nullopt.
    return fail(error, kContactsErrorPredicateInvalid, std::string("The predicate does not select ") + what);
}

}  // namespace

std::string nameOfAuthorizationStatus(AuthorizationStatus status) {
    for (const auto& [s, name] : kStatusNames)
        if (s == status) return name;
    // A value outside the table falls back to the not-determined name.
    return "not-determined";
}

std::optional<AuthorizationStatus> authorizationStatusNamed(std::string_view name) {
    for (const auto& [s, known] : kStatusNames)
        if (equalsIgnoringCase(name, known)) return s;
    return std::nullopt;
}

ContactStore::~ContactStore() = default;

bool ContactStore::checkAccess(Error* error) {
    if (accessGranted()) return true;
    return fail(error, kContactsErrorAuthorizationDenied, "Access to the contacts is not authorised");
}

std::shared_ptr<const StoreContents> ContactStore::readable(Error* error) {
    if (!checkAccess(error)) return nullptr;
    // Loads with locked false, because a plain fetch holds no save lock.
    return load(false, error);
}

std::shared_ptr<const StoreContents> ContactStore::contents(Error* error) { return readable(error); }

std::optional<std::vector<Container>> ContactStore::containers(const std::optional<Predicate>& predicate,
                                                               Error* error) {
    auto contents = readable(error);
    if (!contents) return std::nullopt;
    if (!predicate) return contents->containers;
    if (predicate->target() != Predicate::Target::Containers) return wrongPredicate(error, "containers"), std::nullopt;
    std::set<std::string> wanted;
    const std::vector<std::string>& ids = predicate->identifiers();
    // The ContainerOf kinds use only the first identifier; an empty list looks up the empty id.
    const std::string id = ids.empty() ? std::string() : ids.front();
    switch (predicate->kind()) {
        case Predicate::Kind::ContainerOfContact:
            // A contact or group that is not found leaves wanted empty, so the result is an empty
            // list, not an error.
            if (const auto* card = contents->contact(id)) wanted.insert(card->containerId);
            break;
        case Predicate::Kind::ContainerOfGroup:
            if (const auto* card = contents->group(id)) wanted.insert(card->containerId);
            break;
        default:
            // Any other Containers kind takes every identifier as a container id.
            wanted.insert(ids.begin(), ids.end());
    }
    std::vector<Container> out;
    // Walking contents->containers instead of wanted keeps the store's order and drops ids that
    // name no container.
    for (const Container& c : contents->containers)
        if (wanted.count(c.identifier)) out.push_back(c);
    return out;
}

std::string ContactStore::defaultContainerIdentifier(Error* error) {
    auto contents = readable(error);
    return contents ? contents->defaultContainerId : std::string();
}

std::optional<std::vector<Group>> ContactStore::groups(const std::optional<Predicate>& predicate, Error* error) {
    auto contents = readable(error);
    if (!contents) return std::nullopt;
    if (predicate && predicate->target() != Predicate::Target::Groups)
        return wrongPredicate(error, "groups"), std::nullopt;
    std::set<std::string> ids;
    // With a predicate, the ids filter by group identifier or by container, depending on the kind;
    // any other Groups kind lets every group through.
    if (predicate) ids.insert(predicate->identifiers().begin(), predicate->identifiers().end());
    std::vector<Group> out;
    for (const StoreContents::Card& card : contents->cards) {
        if (!card.card.isGroup) continue;
        if (predicate && predicate->kind() == Predicate::Kind::GroupsWithIdentifiers &&
            !ids.count(card.card.group.identifier))
            continue;
        if (predicate && predicate->kind() == Predicate::Kind::GroupsInContainer && !ids.count(card.containerId))
            continue;
        out.push_back(card.card.group);
    }
    return out;
}

std::optional<std::vector<Contact>> ContactStore::unifiedContacts(const Predicate& predicate, const KeyList& keys,
                                                                  Error* error) {
    std::vector<Contact> out;
    // Sort order None makes the static overload use the user's name order.
    ContactFetchRequest request{keys, predicate, ContactSortOrder::None};
    if (!enumerateContacts(request, error, [&](const Contact& c, bool&) { out.push_back(c); })) return std::nullopt;
    return out;
}

std::optional<Contact> ContactStore::unifiedContact(const std::string& identifier, const KeyList& keys,
                                                    Error* error) {
    auto found = unifiedContacts(Predicate::contactsWithIdentifiers({identifier}), keys, error);
    if (!found) return std::nullopt;
    // A fetch with no match becomes kContactsErrorRecordDoesNotExist; otherwise only the first
    // match is returned.
    if (found->empty()) return fail(error, kContactsErrorRecordDoesNotExist, "There is no contact " + identifier), std::nullopt;
    return found->front();
}

bool ContactStore::enumerateContacts(const ContactFetchRequest& request, Error* error,
                                     const std::function<void(const Contact&, bool& stop)>& fn) {
    auto contents = readable(error);
    if (!contents) return false;
    // sortOrder() is asked only for UserDefault and None; an explicit order is passed through
    // unchanged.
    const bool usersOrder =
        request.sortOrder == ContactSortOrder::UserDefault || request.sortOrder == ContactSortOrder::None;
    return enumerateContacts(*contents, request, usersOrder ? sortOrder() : request.sortOrder, error, fn);
}

bool ContactStore::enumerateContacts(const StoreContents& contents, const ContactFetchRequest& request,
                                     ContactSortOrder nameOrder, Error* error,
                                     const std::function<void(const Contact&, bool& stop)>& fn) {
    const std::optional<Predicate>& predicate = request.predicate;
    // The target is checked before any selection, so a Groups or Containers predicate fails
    // without fn ever being called.
    if (predicate && predicate->target() != Predicate::Target::Contacts) return wrongPredicate(error, "contacts");

    std::vector<const StoreContents::Card*> chosen;
    if (predicate && predicate->kind() == Predicate::Kind::ContactsInGroup) {
        // Members are contacts of the group's own container, each the card
        // that holds the named id there; a line naming a missing card or one
        // elsewhere is no member.
        const std::string groupId = predicate->identifiers().empty() ? "" : predicate->identifiers().front();
        // A group id that is not found selects no contacts, yet the call still returns true.
        if (const auto* group = contents.group(groupId)) {
            std::set<const StoreContents::Card*> members;
            for (const std::string& member : group->card.members)
                if (const auto* card = contents.member(group->containerId, member)) members.insert(card);
            // Walking the cards instead of the set gives members in store order, each only once
            // even when listed twice; the sort below may reorder them.
            for (const StoreContents::Card& card : contents.cards)
                if (members.count(&card)) chosen.push_back(&card);
        }
    } else {
        std::set<std::string> ids;
        if (predicate)
            for (const std::string& id : predicate->identifiers()) {
                ids.insert(id);
                // A copy a save gave a UID of its own is still found by its old id.
                if (auto former = contents.formerIds.find(id); former != contents.formerIds.end())
                    ids.insert(former->second);
            }
        for (const StoreContents::Card& card : contents.cards) {
            if (card.card.isGroup) continue;
            if (predicate && predicate->kind() == Predicate::Kind::ContactsWithIdentifiers &&
                !ids.count(card.card.contact.identifier))
                continue;
            // For ContactsInContainer the ids are container ids. Any other Contacts kind selects
            // every contact card.
            if (predicate && predicate->kind() == Predicate::Kind::ContactsInContainer && !ids.count(card.containerId))
                continue;
            chosen.push_back(&card);
        }
    }

    // The store's own order is the user's name order, as on the phone, by
    // the key every list of contacts sorts by.
    ContactSortOrder order = request.sortOrder;
    if (order == ContactSortOrder::UserDefault || order == ContactSortOrder::None) order = nameOrder;
    // Only the two name orders sort; any other order leaves the chosen cards in store order.
    if (order == ContactSortOrder::GivenName || order == ContactSortOrder::FamilyName) {
        const bool givenFirst = order == ContactSortOrder::GivenName;
        // The name a contact without a given or family name shows, where it
        // has one; reserved whole, so the keys' views stay valid.
        std::vector<std::string> otherNames(chosen.size());
        std::vector<std::pair<ContactNameKey, const StoreContents::Card*>> keyed;
        keyed.reserve(chosen.size());
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const ContactFields& f = chosen[i]->card.contact;
            // Only a contact with neither a given nor a family name gets its formatted name, for
            // example one with just a middle name. Otherwise the string stays empty, and
            // contactNameKey returns before using it.
            if (f.givenName.empty() && f.familyName.empty()) otherNames[i] = formattedContactName(f, order);
            keyed.emplace_back(contactNameKey(f.givenName, f.familyName, otherNames[i], f.organizationName, givenFirst),
                               chosen[i]);
        }
        // Names in the order of the user's language, as on the phone.
        const Collator& collator = Collator::current();
        // stable_sort keeps store order among equal keys, which includes all the unnamed contacts.
        std::stable_sort(keyed.begin(), keyed.end(), [&collator](const auto& a, const auto& b) {
            return compareContactNameKeys(a.first, b.first, collator) < 0;
        });
        // Writes the sorted card pointers back over chosen, which has the same length.
        for (std::size_t i = 0; i < keyed.size(); ++i) chosen[i] = keyed[i].second;
    }
    for (const auto* card : chosen) {
        bool stop = false;
        // Each Contact is built from the card's fields with only the requested keys readable. When
        // fn sets stop, the walk ends.
        fn(Contact(card->card.contact, request.keysToFetch), stop);
        if (stop) break;
    }
    // True even when fn stopped early or nothing matched.
    return true;
}

bool ContactStore::execute(const SaveRequest& request, Error* error) {
    if (!checkAccess(error)) return false;
    // Access is checked before locking, so a denied caller never takes the lock.
    if (!lockForSave(error)) return false;
    bool ok = false;
    bool changed = false;
    // Reloading with locked true lets the plan see the store as the commit will find it. If the
    // load or the plan fails, ok stays false with their error.
    if (auto contents = load(true, error)) {
        if (auto changes = contents->planSave(request, error)) {
            // A request that changes nothing (a member added twice) writes
            // nothing and announces nothing.
            changed = !changes->empty();
            // An empty plan succeeds without calling commit. didCommit runs only after a real
            // commit, still under the lock.
            ok = !changed || commit(*changes, error);
            if (ok && changed) didCommit();
        }
    }
    // Reached on every path once the lock was taken, including failed loads, plans and commits.
    unlockForSave();
    // Posted only when something was written, and only after the lock has been released.
    if (ok && changed) NotificationCenter::defaultCenter().post(kDidChangeNotification);
    return ok;
}

}  // namespace pf::addressbook
