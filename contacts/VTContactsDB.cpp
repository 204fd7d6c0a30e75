/*
 * Fronts the device address book and an in-app local address book behind one process-wide facade.
 * reload() reads everything into a fresh Views bundle and settles kept ticks and in-app group
 * members against that read. It then builds the search indexes and swaps the bundle in under
 * viewsMutex_, so each reader's currentViews() snapshot stays whole while later reloads replace
 * it. The static getters read the shared facade's current snapshot. Edits write to a store first
 * and patch the current views only when that write succeeds. Deletions are queued by
 * deleteContactWithId and carried out by saveAddressBook, with the views patched on the main
 * thread.
 */
#include "contacts/VTContactsDB.h"

#include <algorithm>
#include <set>

#include "contacts/VTAddressBook.h"
#include "contacts/VTContact.h"
#include "contacts/VTLocalAddressBook.h"
#include "contacts/VTSource.h"
#include "core/search/VTSearchIndex.h"
#include "core/util/VTContactsUtil.h"
#include "platform/addressbook/AddressBookErrors.h"
#include "platform/addressbook/StoreContents.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Threads.h"
#include "platform/photos/Image.h"

namespace ab = pf::addressbook;

namespace {

// The process-wide facade pointer and the mutex that guards every read and swap of it.
struct SharedFacade {
    std::mutex mutex;  // guards facade
    std::shared_ptr<VTContactsDB> facade;
};

SharedFacade& sharedFacade() {
    // Allocated once and never deleted, so it stays usable during static destruction at exit.
    static SharedFacade* state = new SharedFacade();
    return *state;
}

// What a reload makes of kept choices (VTLocalAddressBook::Settle): each
// under the id its contact has in `contents`, as the person it is now; a
// choice of no card now stays as it was (the card may be back); one whose
// card is another person, with nobody else that person, goes.
std::vector<ab::CardChoice> settled(const ab::StoreContents& contents, const std::vector<ab::CardChoice>& kept,
                                    pf::Date keptAt, int& dropped) {
    // Dedupes by resolved id, first choice wins: kept choices A and B that both resolve Followed
    // to id X leave one choice for X; a Missing choice is deduped by its own id.
    std::vector<ab::CardChoice> out;
    std::set<std::string> ids;
    for (const ab::CardChoice& choice : kept) {
        // keptAt tells resolve when the choices were saved, so it can judge whether the card under
        // an id is still the same person.
        const ab::CardChoice::Resolved found = choice.resolve(contents, keptAt);
        switch (found.kind) {
            case ab::CardChoice::Resolved::Kind::Kept:
            case ab::CardChoice::Resolved::Kind::Followed:
                if (ids.insert(found.id).second) out.push_back(ab::CardChoice::of(contents, found.id));
                break;
            case ab::CardChoice::Resolved::Kind::Missing:
                if (ids.insert(choice.id()).second) out.push_back(choice);
                break;
            case ab::CardChoice::Resolved::Kind::Dropped: ++dropped; break;
        }
    }
    return out;
}

// The contacts as kept choices, as the views have them: the read the lists
// the user chose from were made of, not the folder now, which another
// program may have written anew since.
std::vector<ab::CardChoice> choicesOf(const VTContactsDB::Views& views, const std::vector<std::string>& contactIds) {
    // Each id is resolved against views.people, the snapshot of the read the views were built
    // from, rather than the store as it is now.
    std::vector<ab::CardChoice> out;
    for (const std::string& id : contactIds) out.push_back(ab::CardChoice::of(views.people, id));
    return out;
}

// A view of `views` that keeps the whole reload's views alive.
template <typename T>
std::shared_ptr<T> part(const std::shared_ptr<VTContactsDB::Views>& views, T VTContactsDB::Views::*member) {
    // Aliasing constructor: the returned pointer addresses one member but shares ownership of the
    // whole Views, so a screen holding one list keeps that reload's snapshot alive after a newer
    // reload swaps in.
    return std::shared_ptr<T>(views, &((*views).*member));
}

}  // namespace

VTContactsDB::VTContactsDB(std::shared_ptr<VTAddressBook> addressBook,
                           std::shared_ptr<VTLocalAddressBook> localAddressBook)
    : addressBook_(std::move(addressBook)),
      localAddressBook_(std::move(localAddressBook)),
      views_(std::make_shared<Views>()) {
    if (addressBook_) addressBook_->watchForOutsideChanges();
}

VTContactsDB::~VTContactsDB() = default;

std::shared_ptr<VTContactsDB> VTContactsDB::shared() {
    SharedFacade& s = sharedFacade();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Created under the lock, so concurrent first calls build exactly one default facade.
    if (!s.facade)
        s.facade = std::make_shared<VTContactsDB>(std::make_shared<VTAddressBook>(VTAddressBook::defaultStore()),
                                                  std::make_shared<VTLocalAddressBook>());
    return s.facade;
}

void VTContactsDB::setShared(std::shared_ptr<VTContactsDB> facade) {
    SharedFacade& s = sharedFacade();
    // Declared before the lock guard, so the replaced facade is released after the mutex unlocks;
    // its destructor can then call shared() or existing() without deadlocking on the non-recursive
    // mutex.
    std::shared_ptr<VTContactsDB> previous;  // goes after the lock is given back
    std::lock_guard<std::mutex> lock(s.mutex);
    previous = std::exchange(s.facade, std::move(facade));
}

// Unlike shared(), never creates a facade; returns null before one exists.
std::shared_ptr<VTContactsDB> VTContactsDB::existing() {
    SharedFacade& s = sharedFacade();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.facade;
}

std::shared_ptr<VTContactsDB::Views> VTContactsDB::currentViews() const {
    // Copies the pointer under the lock; the caller's copy keeps that snapshot alive however many
    // reloads follow.
    std::lock_guard<std::mutex> lock(viewsMutex_);
    return views_;
}

// --- Fields -------------------------------------------------------------------

std::shared_ptr<VTCategoryContacts> VTContactsDB::companyContacts() const {
    return part(currentViews(), &Views::companyContacts);
}
std::shared_ptr<VTCategoryContacts> VTContactsDB::cityContacts() const { return part(currentViews(), &Views::cityContacts); }
std::shared_ptr<VTCategoryContacts> VTContactsDB::jobTitleContacts() const {
    return part(currentViews(), &Views::jobTitleContacts);
}
std::shared_ptr<VTGroupContacts> VTContactsDB::groupContacts() const { return part(currentViews(), &Views::groupContacts); }
std::shared_ptr<VTSourceContacts> VTContactsDB::sourceContacts() const {
    return part(currentViews(), &Views::sourceContacts);
}
std::shared_ptr<VTAllContacts> VTContactsDB::allContacts() const { return part(currentViews(), &Views::allContacts); }
std::shared_ptr<VTAnniversaryContacts> VTContactsDB::anniversaryContacts() const {
    return part(currentViews(), &Views::anniversaryContacts);
}
// These read fields straight off one snapshot; two separate calls may see different reloads.
std::string VTContactsDB::allContactsIndexFilePath() const { return currentViews()->allContactsIndexFilePath; }
VTContactsDB::ContactList VTContactsDB::noNameContacts() const { return currentViews()->noNameContacts; }
VTContactsDB::ContactList VTContactsDB::noPhoneContacts() const { return currentViews()->noPhoneContacts; }
VTContactsDB::ContactList VTContactsDB::noPhoneAndEmailContacts() const {
    return currentViews()->noPhoneAndEmailContacts;
}

// --- Reload -------------------------------------------------------------------

std::string VTContactsDB::documentFilePath() { return VTContactsUtil::documentFilePath(); }

// Both flag accessors just forward to VTAddressBook's static flag.
bool VTContactsDB::addressBookIsChanged() { return VTAddressBook::getAddressBookIsChanged(); }

void VTContactsDB::setAddressBookIsChanged(bool changed) { VTAddressBook::setAddressBookIsChanged(changed); }

// Reloads the shared facade, whichever facade setShared last installed.
void VTContactsDB::readAllFromDatabase() { shared()->reload(); }

void VTContactsDB::reload() {
    // Serializes reloads; a second caller waits for the first to finish, then reads again itself.
    std::lock_guard<std::mutex> reloading(reloadMutex_);
    isUpdating_ = true;
    // A guard object clears isUpdating_ on every exit from reload, including an exception.
    struct Done {
        std::atomic<bool>& updating;
        ~Done() { updating = false; }
    } done{isUpdating_};
    // Cleared before the read: a change made while it runs raises the flag
    // again, and the next look at it reloads.
    VTAddressBook::setAddressBookIsChanged(false);
    // Built off to the side: readers keep seeing the previous views until the swap below.
    auto fresh = std::make_shared<Views>();
    Views& v = *fresh;
    // The read the views are made of: kept only while the reload runs.
    std::shared_ptr<const ab::StoreContents> read;
    // Ticks and in-app groups' members this reload drops: their cards are
    // other people now (CardChoice).
    int droppedNow = 0;
    // Without a device address book the views hold only what the local address book adds.
    if (addressBook_) {
        addressBook_->readAllContacts(v.allContacts, v.companyContacts, v.groupContacts, v.sourceContacts,
                                      v.anniversaryContacts, v.cityContacts, v.jobTitleContacts, v.noNameContacts,
                                      v.noPhoneContacts, v.noPhoneAndEmailContacts, &read);
        v.passedOver = addressBook_->passedOver();
        v.cardsNotShown = addressBook_->cardsNotShown();
        v.recoveries = addressBook_->takeRecoveries();
    }
    if (localAddressBook_) {
        // The ticks and in-app groups' members stay with the people chosen:
        // a choice whose card is now someone else is dropped (and counted),
        // never moved to that card. Without a read nothing is settled.
        VTLocalAddressBook::Settle settle;
        // settle stays empty without a read; the kept ticks below are then applied unchanged and
        // nothing counts as dropped.
        if (read)
            settle = [read](const std::vector<ab::CardChoice>& kept, pf::Date keptAt, int& dropped) {
                return settled(*read, kept, keptAt, dropped);
            };
        // readAllGroupContacts returns how many in-app group members it dropped, added to this
        // reload's count.
        droppedNow += localAddressBook_->readAllGroupContacts(v.groupContacts, v.allContacts, settle);
        // Sorted after the in-app groups join the device groups, so both kinds are ordered
        // together.
        v.groupContacts.sortByCount();
        pf::Date keptAt;
        // keptAt is filled in with when the ticks were saved, and handed to settle.
        if (auto ticked = localAddressBook_->readAllSelectedContacts(&keptAt)) {
            const std::vector<ab::CardChoice> now = settle ? settle(*ticked, keptAt, droppedNow) : *ticked;
            for (const ab::CardChoice& choice : now)
                if (auto contact = v.allContacts.getContactWithId(choice.id())) contact->selected = true;
            // Kept at once, so a tick dropped is never settled again
            // against a file that changed once more.
            if (now != *ticked) localAddressBook_->saveAllSelectedContacts(now);
        }
    }
    // Accumulates across reloads; nothing in this file resets it.
    droppedChoices_ += droppedNow;
    // Kept in the views so later choicesOf calls resolve ids against the read the user saw.
    if (read) v.people = ab::CardChoice::peopleOf(*read);
    read.reset();
    // The indexes are whole before anyone is told the reload is done.
    createIndexFile(v);
    {
        std::lock_guard<std::mutex> lock(viewsMutex_);
        // After the swap views_ holds the new snapshot and fresh holds the old one.
        views_.swap(fresh);
    }
    fresh.reset();  // the old views, unless a screen still holds them
    // Set only after the swap, so selectionFromMain never reads the empty initial views as real
    // ticks.
    loaded_ = true;
}

std::vector<std::string> VTContactsDB::getPassedOverCards() {
    // These getters use existing(), not shared(), so asking before any facade exists returns an
    // empty result instead of opening the address book.
    auto facade = existing();
    return facade ? facade->currentViews()->passedOver : std::vector<std::string>();
}

pf::addressbook::FolderContactStore::CardsNotShown VTContactsDB::getCardsNotShown() {
    auto facade = existing();
    return facade ? facade->currentViews()->cardsNotShown : pf::addressbook::FolderContactStore::CardsNotShown{};
}

int VTContactsDB::getDroppedChoices() {
    auto facade = existing();
    return facade ? facade->droppedChoices_.load() : 0;
}

std::vector<std::string> VTContactsDB::getRecoveredSaves() {
    auto facade = existing();
    return facade ? facade->currentViews()->recoveries : std::vector<std::string>();
}

// Writes the all-contacts index plus one index per source, and records each index's name where
// screens look for it.
void VTContactsDB::createIndexFile(Views& v) {
    // An index already holding these contacts (nothing changed since the
    // last start) is left untouched; otherwise only what changed is written.
    // The screens open the index by name.
    auto build = [](const std::string& name, const ContactList& contacts) {
        std::vector<const VTSearchIndexable*> objects;
        objects.reserve(contacts.size());
        for (const auto& contact : contacts) objects.push_back(contact.get());
        VTSearchIndex::updateIndex(name, objects);
    };
    v.allContactsIndexFilePath = kAllContactsIndexName;
    build(v.allContactsIndexFilePath, v.allContacts.getAllContacts());
    // Source index names count from 1: the source at position 0 gets kSourceContactsIndexName
    // formatted with 1.
    for (std::int64_t i = 0; i < v.sourceContacts.getTotalSourceNumbers(); ++i) {
        const std::string name = pf::format(kSourceContactsIndexName, static_cast<int>(i + 1));
        if (auto source = v.sourceContacts.getSource(i)) source->indexFilePath = name;
        // A source whose contacts cannot be listed still gets an index, built from an empty list.
        build(name, v.sourceContacts.getSourceContacts(i, v.allContacts).value_or(ContactList{}));
    }
}

// --- Contacts and views ------------------------------------------------------

VTContactsDB::ContactList VTContactsDB::getAllContacts() { return shared()->currentViews()->allContacts.getAllContacts(); }

// Each static getter takes a fresh snapshot of the shared facade at the moment of the call.
std::int64_t VTContactsDB::getContactsTotalNumber() { return shared()->currentViews()->allContacts.getTotalNumber(); }

std::int64_t VTContactsDB::getContactsSelectedTotalNumber() {
    return shared()->currentViews()->allContacts.getTotalSelectedNumber();
}

std::string VTContactsDB::getAllContactsIndexFilePath() { return shared()->allContactsIndexFilePath(); }

VTContactsDB::ContactList VTContactsDB::getAllSelectedContacts() {
    return shared()->currentViews()->allContacts.getAllSelectedContacts();
}

VTContactsDB::ContactList VTContactsDB::getMutableAllSelectedContacts() {
    return shared()->currentViews()->allContacts.getMutableAllSelectedContacts();
}

VTContactsDB::Categories VTContactsDB::getAllGroups() {
    // One snapshot serves both lookups, so group ids and contacts come from the same reload.
    auto v = shared()->currentViews();
    return v->groupContacts.getAllGroups(v->allContacts);
}

std::int64_t VTContactsDB::getGroupsTotalNumber() { return shared()->currentViews()->groupContacts.getTotalGroupNumbers(); }

std::shared_ptr<VTContactsDB::Categories> VTContactsDB::getAllMutableGroups() {
    return shared()->currentViews()->groupContacts.getMutableGroups();
}

std::optional<VTContactsDB::ContactList> VTContactsDB::getContactsWithGroupId(const std::string& groupId) {
    auto v = shared()->currentViews();
    return v->groupContacts.getGroupContacts(v->groupContacts.getIndexWithId(groupId), v->allContacts);
}

std::optional<VTContactsDB::ContactList> VTContactsDB::getMutableContactsWithGroupId(const std::string& groupId) {
    auto v = shared()->currentViews();
    return v->groupContacts.getMutableGroupContacts(v->groupContacts.getIndexWithId(groupId), v->allContacts);
}

VTContactsDB::Categories VTContactsDB::getAllCompanies() {
    auto v = shared()->currentViews();
    return v->companyContacts.getAllCategories(v->allContacts);
}

std::int64_t VTContactsDB::getCompaniesTotalNumber() {
    return shared()->currentViews()->companyContacts.getTotalCategoryNumbers();
}

VTContactsDB::Categories VTContactsDB::getAllCities() {
    auto v = shared()->currentViews();
    return v->cityContacts.getAllCategories(v->allContacts);
}

std::int64_t VTContactsDB::getCitiesTotalNumber() { return shared()->currentViews()->cityContacts.getTotalCategoryNumbers(); }

VTContactsDB::Categories VTContactsDB::getAllJobTitles() {
    auto v = shared()->currentViews();
    return v->jobTitleContacts.getAllCategories(v->allContacts);
}

std::int64_t VTContactsDB::getJobTitlesTotalNumber() {
    return shared()->currentViews()->jobTitleContacts.getTotalCategoryNumbers();
}

VTContactsDB::Categories VTContactsDB::getAllAnniversaries() {
    auto v = shared()->currentViews();
    return v->anniversaryContacts.getAllAnniversaries(v->allContacts);
}

std::int64_t VTContactsDB::getAnniversaryContactsTotalNumber() {
    return shared()->currentViews()->anniversaryContacts.getTotalContactsNumber();
}

std::optional<VTContactsDB::Categories> VTContactsDB::getAllAnniversaries(const std::string& monthId) {
    auto v = shared()->currentViews();
    // A negative index means an unknown month id and yields nullopt.
    const std::int64_t month = v->anniversaryContacts.getIndexWithId(monthId);
    if (month < 0) return std::nullopt;
    return v->anniversaryContacts.getAllAnniversaries(v->allContacts, month);
}

std::optional<VTContactsDB::ContactList> VTContactsDB::getContactsWithAnniversaryId(const std::string& anniversaryId) {
    auto v = shared()->currentViews();
    std::int64_t month = -1;
    // getDateIndexWithId returns the day and fills month through its out parameter; a negative day
    // means the id is unknown.
    const std::int64_t day = v->anniversaryContacts.getDateIndexWithId(anniversaryId, month);
    if (day < 0) return std::nullopt;
    return v->anniversaryContacts.getAnniversaryContacts(month, day, v->allContacts);
}

std::optional<VTContactsDB::ContactList> VTContactsDB::getContactsWithCompanyId(const std::string& companyId) {
    auto v = shared()->currentViews();
    return v->companyContacts.getCategoryContacts(v->companyContacts.getIndexWithId(companyId), v->allContacts);
}

std::optional<VTContactsDB::ContactList> VTContactsDB::getContactsWithCityId(const std::string& cityId) {
    auto v = shared()->currentViews();
    return v->cityContacts.getCategoryContacts(v->cityContacts.getIndexWithId(cityId), v->allContacts);
}

std::optional<VTContactsDB::ContactList> VTContactsDB::getContactsWithJobTitleId(const std::string& jobTitleId) {
    auto v = shared()->currentViews();
    return v->jobTitleContacts.getCategoryContacts(v->jobTitleContacts.getIndexWithId(jobTitleId), v->allContacts);
}

std::shared_ptr<VTContact> VTContactsDB::getContactWithId(const std::string& contactId) {
    return shared()->currentViews()->allContacts.getContactWithId(contactId);
}

std::optional<pf::addressbook::Contact> VTContactsDB::getPersonWithContactId(const std::string& contactId) {
    auto db = shared();
    // These picture and person lookups go straight to the device address book and answer empty
    // when there is none.
    if (!db->addressBook_) return std::nullopt;
    return db->addressBook_->getPersonWithRecordId(contactId);
}

std::shared_ptr<pf::photos::Image> VTContactsDB::getPersonImageWithContactId(const std::string& contactId) {
    auto db = shared();
    if (!db->addressBook_) return nullptr;
    return db->addressBook_->getPersonImageWithRecordId(contactId);
}

std::shared_ptr<pf::photos::Image> VTContactsDB::getPersonThumbnailWithContactId(const std::string& contactId,
                                                                                double pointSide) {
    auto db = shared();
    if (!db->addressBook_) return nullptr;
    return db->addressBook_->getPersonThumbnailWithRecordId(contactId, pointSide);
}

std::optional<std::shared_ptr<pf::photos::Image>> VTContactsDB::keptPersonThumbnail(const std::string& contactId,
                                                                                    double pointSide) {
    auto db = shared();
    // An engaged optional holding null means "known to have no picture", so a row shows the
    // placeholder at once and starts no decode; nullopt would mean not yet decoded.
    if (!db->addressBook_) return std::shared_ptr<pf::photos::Image>();
    return db->addressBook_->keptPersonThumbnail(contactId, pointSide);
}

void VTContactsDB::updateContact(const std::shared_ptr<VTContact>& contact) {
    if (!contact) return;
    auto db = shared();
    // Captured first because saving may give the contact a new id.
    const std::string former = contact->contactId;
    if (db->addressBook_) db->addressBook_->updateContact(*contact, former);
    // A save gave its card a UID of its own (a card without one, a copy):
    // the in-app groups name it by that from now on, as its ticks do.
    if (contact->contactId != former && db->localAddressBook_)
        db->localAddressBook_->renameMember(former, contact->contactId);
    // Looked up by the id the contact has after saving; when the list holds a different object,
    // the edit is copied into it so the lists show the change.
    auto listed = db->currentViews()->allContacts.getContactWithId(contact->contactId);
    if (listed && listed != contact) listed->copyFromAnother(*contact);
}

// --- Sources ------------------------------------------------------------------

std::shared_ptr<VTSource> VTContactsDB::getSourceWithGroupId(const std::string& groupId) {
    // In-app group ids belong to no source.
    if (VTLocalAddressBook::isLocalGroupId(groupId)) return nullptr;
    auto db = shared();
    if (!db->addressBook_) return nullptr;
    // An empty source id means the group has none, giving null.
    const std::string sourceId = db->addressBook_->getSourceIdWithGroupRecordId(groupId);
    if (sourceId.empty()) return nullptr;
    return getSourceWithSourceId(sourceId);
}

std::shared_ptr<VTSource> VTContactsDB::getSourceWithSourceId(const std::string& sourceId) {
    auto v = shared()->currentViews();
    return v->sourceContacts.getSource(v->sourceContacts.getIndexWithId(sourceId));
}

std::optional<VTContactsDB::ContactList> VTContactsDB::getContactsWithSourceId(const std::string& sourceId) {
    auto v = shared()->currentViews();
    return v->sourceContacts.getSourceContacts(v->sourceContacts.getIndexWithId(sourceId), v->allContacts);
}

std::vector<std::shared_ptr<VTSource>> VTContactsDB::getAllSources() {
    return shared()->currentViews()->sourceContacts.getAllSources();
}

std::int64_t VTContactsDB::getSourcesTotalNumber() {
    return shared()->currentViews()->sourceContacts.getTotalSourceNumbers();
}

VTContactsDB::Categories VTContactsDB::getAllSourceCategories() {
    auto v = shared()->currentViews();
    return v->sourceContacts.getAllSourceCategories(v->allContacts);
}

// --- Groups -------------------------------------------------------------------

namespace {

// The error reported when an operation needs the device address book and there is none.
pf::Error noAddressBook() {
    return pf::Error{pf::addressbook::kContactsErrorDomain, pf::addressbook::kContactsErrorDataAccess,
                     "The address book could not be opened", {}};
}

}  // namespace

bool VTContactsDB::updateGroupWithId(const std::string& groupId, const std::string& name,
                                     const std::vector<std::string>& contactIds, pf::Error* error) {
    auto db = shared();
    bool written = false;
    if (VTLocalAddressBook::isLocalGroupId(groupId)) {
        // In-app groups store members as kept choices from the current snapshot; with no local
        // address book this yields false and error is left as it was.
        written = db->localAddressBook_ &&
                  db->localAddressBook_->updateGroupWithMembers(groupId, name,
                                                                choicesOf(*db->currentViews(), contactIds), error);
    } else if (db->addressBook_) {
        written = db->addressBook_->updateGroupWithGroupId(groupId, name, contactIds, error);
    } else if (error) {
        *error = noAddressBook();
    }
    // The views change only after the store accepted the write.
    if (!written) return false;
    auto v = db->currentViews();
    // The group is cleared and then re-added under the same id, so renamed members and the new
    // name replace the old entry.
    v->groupContacts.clearGroupWithId(groupId, name);
    v->groupContacts.addGroup(name, groupId, contactIds, v->allContacts);
    return true;
}

bool VTContactsDB::addGroupWithName(const std::string& name, const std::vector<std::string>& contactIds,
                                    const std::shared_ptr<VTSource>& source, pf::Error* error) {
    auto db = shared();
    std::string groupId;
    bool written = false;
    // No source means an in-app group; groupId is filled in by whichever store writes it.
    if (!source) {
        written = db->localAddressBook_ &&
                  db->localAddressBook_->addGroupWithMembers(name, choicesOf(*db->currentViews(), contactIds),
                                                              groupId, error);
    } else if (db->addressBook_) {
        written = db->addressBook_->addGroupWithGroupName(name, contactIds, groupId, error);
    } else if (error) {
        *error = noAddressBook();
    }
    if (!written) return false;
    auto v = db->currentViews();
    v->groupContacts.addGroup(name, groupId, contactIds, v->allContacts);
    // A new group changes the counts, so the groups are re-sorted as a reload would leave them.
    v->groupContacts.sortByCount();
    return true;
}

bool VTContactsDB::deleteGroupWithId(const std::string& groupId, pf::Error* error) {
    auto db = shared();
    bool written = false;
    if (VTLocalAddressBook::isLocalGroupId(groupId)) {
        written = db->localAddressBook_ && db->localAddressBook_->deleteGroupWithGroupId(groupId, error);
    } else if (db->addressBook_) {
        written = db->addressBook_->deleteGroupWithGroupId(groupId, error);
    } else if (error) {
        *error = noAddressBook();
    }
    if (!written) return false;
    // Removed from the current views only after the store deleted it.
    db->currentViews()->groupContacts.deleteGroupWithId(groupId);
    return true;
}

// --- Deleting, saving ---------------------------------------------------------

bool VTContactsDB::deleteContactWithId(const std::string& contactId, pf::Error* error) {
    auto db = shared();
    if (!db->addressBook_) {
        if (error) *error = noAddressBook();
        return false;
    }
    // The views are the main thread's; from elsewhere the id is taken as it
    // is, and saveAddressBook passes over one the address book has not.
    if (pf::isMainThread() && !db->currentViews()->allContacts.getContactWithId(contactId)) {
        if (error)
            *error = pf::Error{pf::addressbook::kContactsErrorDomain, pf::addressbook::kContactsErrorRecordDoesNotExist,
                               "There is no contact " + contactId, {}};
        return false;
    }
    std::lock_guard<std::mutex> lock(db->pendingMutex_);
    // Only queued here; nothing leaves the address book until saveAddressBook runs.
    db->pendingDeletions_.push_back(contactId);
    return true;
}

bool VTContactsDB::saveAddressBook(pf::Error* error) {
    auto db = shared();
    std::vector<std::string> ids;
    {
        std::lock_guard<std::mutex> lock(db->pendingMutex_);
        // The queue is emptied under the lock, so deletions queued while this save runs wait for
        // the next save.
        ids.swap(db->pendingDeletions_);
    }
    // With nothing to delete this is a plain save, and succeeds when there is no address book at
    // all.
    if (ids.empty()) return !db->addressBook_ || db->addressBook_->save();
    if (!db->addressBook_) {
        if (error) *error = noAddressBook();
        return false;
    }
    if (!db->addressBook_->removePeopleWithRecordIds(ids, error)) return false;
    // The views belong to the main thread, so they are patched there, at once or by a posted task.
    if (pf::isMainThread()) {
        db->forgetContacts(ids);
        return true;
    }
    std::weak_ptr<VTContactsDB> weak = db;
    pf::performOnMain(
        [weak, ids] {
            // The weak pointer lets a facade released in the meantime skip the patch.
            if (auto facade = weak.lock()) facade->forgetContacts(ids);
        },
        /*wait=*/false);
    return true;
}

void VTContactsDB::forgetContacts(const std::vector<std::string>& contactIds) {
    auto v = currentViews();
    for (const std::string& id : contactIds) {
        // Passing true lets an emptied company, city or job title disappear; groups and accounts
        // pass false below.
        v->allContacts.removeContactWithId(id);
        v->companyContacts.removeItemId(id, true);
        v->cityContacts.removeItemId(id, true);
        v->jobTitleContacts.removeItemId(id, true);
        // Groups and accounts stay listed when emptied, as a reload lists them.
        v->groupContacts.removeItemId(id, false);
        v->sourceContacts.removeItemId(id, false);
        v->anniversaryContacts.removeContactId(id);
        // Each flat list drops entries with this id; null entries are left in place.
        for (ContactList* list : {&v->noNameContacts, &v->noPhoneContacts, &v->noPhoneAndEmailContacts})
            std::erase_if(*list, [&id](const auto& c) { return c && c->contactId == id; });
    }
}

bool VTContactsDB::selectionFromMain(std::vector<std::string>& ids, std::shared_ptr<Views>& views) {
    bool ready = false;
    // The ticks are the main thread's: they are read there.
    pf::performOnMain(
        [&] {
            // Before the first reload ready stays false and ids stay empty.
            if (!loaded_) return;
            views = currentViews();
            ids = views->allContacts.getAllSelectedContactIds();
            ready = true;
        },
        /*wait=*/true);
    return ready;
}

bool VTContactsDB::saveSelectedContacts() {
    auto db = existing();
    if (!db || !db->localAddressBook_) return false;
    std::vector<std::string> ids;
    std::shared_ptr<Views> views;
    // Before the first reload nothing has been restored: writing the empty
    // views' ticks would wipe the saved ones.
    if (!db->selectionFromMain(ids, views)) return false;
    // Ticks are saved as choices resolved against the same snapshot they were read from.
    return db->localAddressBook_->saveAllSelectedContacts(choicesOf(*views, ids));
}

VTContactsDB::ContactList VTContactsDB::getNoPhoneContacts() { return shared()->noPhoneContacts(); }

std::int64_t VTContactsDB::getNoPhoneContactsTotalNumber() {
    // The counts are the sizes of the current snapshot's lists.
    return static_cast<std::int64_t>(shared()->currentViews()->noPhoneContacts.size());
}

VTContactsDB::ContactList VTContactsDB::getNoNameContacts() { return shared()->noNameContacts(); }

std::int64_t VTContactsDB::getNoNameContactsTotalNumber() {
    return static_cast<std::int64_t>(shared()->currentViews()->noNameContacts.size());
}

VTContactsDB::ContactList VTContactsDB::getNoPhoneAndEmailContacts() { return shared()->noPhoneAndEmailContacts(); }

std::int64_t VTContactsDB::getNoPhoneAndEmailContactsTotalNumber() {
    return static_cast<std::int64_t>(shared()->currentViews()->noPhoneAndEmailContacts.size());
}

bool VTContactsDB::isUpdating() {
    // Reports false when no facade exists yet, without creating one.
    auto db = existing();
    return db && db->isUpdating_;
}
