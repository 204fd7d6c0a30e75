/*
 * Keeps the address book in memory as a shared, immutable StoreContents snapshot. Each change
 * builds an edited copy and then replaces the snapshot, so one already handed out by load never
 * changes under its holder. mutex_ guards the snapshot and the test settings. saveMutex_ alone
 * spans lockForSave to unlockForSave. commit applies changes in order, and each new snapshot is
 * indexed before it is published.
 */
#include "platform/addressbook/MemoryContactStore.h"

#include <algorithm>

#include "platform/addressbook/AddressBookErrors.h"
#include "platform/addressbook/VCardReader.h"

namespace pf::addressbook {

MemoryContactStore::MemoryContactStore() {
    auto contents = std::make_shared<StoreContents>();
    contents->containers.push_back({kDefaultContainerId, "Local", ContainerType::Local});
    contents->defaultContainerId = kDefaultContainerId;
    contents->index();
    contents_ = contents;
}

void MemoryContactStore::addContainer(const Container& container, bool makeDefault) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto contents = std::make_shared<StoreContents>(*contents_);
    contents->containers.push_back(container);
    if (makeDefault) contents->defaultContainerId = container.identifier;
    contents->index();
    contents_ = contents;
}

AuthorizationStatus MemoryContactStore::authorizationStatus() {
    std::lock_guard<std::mutex> lock(mutex_);
    // While polls remain, each call reports NotDetermined, and the call that brings the count to
    // zero sets Authorized. With 2 polls, the first two calls say NotDetermined and the third says
    // Authorized.
    if (pollsUntilAuthorized_ > 0) {
        if (--pollsUntilAuthorized_ == 0) status_ = AuthorizationStatus::Authorized;
        return AuthorizationStatus::NotDetermined;
    }
    return status_;
}

ContactSortOrder MemoryContactStore::sortOrder() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sortOrder_;
}

bool MemoryContactStore::setAuthorizationStatus(AuthorizationStatus status, Error*) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    // Setting a status outright ends any countdown, so no later poll overwrites it.
    pollsUntilAuthorized_ = 0;
    return true;
}

void MemoryContactStore::setAuthorizedAfterPolls(int polls) {
    std::lock_guard<std::mutex> lock(mutex_);
    pollsUntilAuthorized_ = polls;
    // With zero or a negative count, authorizationStatus returns Authorized at once, since the
    // countdown runs only while the count is above zero.
    status_ = polls > 0 ? AuthorizationStatus::NotDetermined : AuthorizationStatus::Authorized;
}

void MemoryContactStore::setSortOrder(ContactSortOrder order) {
    std::lock_guard<std::mutex> lock(mutex_);
    sortOrder_ = order;
}

void MemoryContactStore::failNextSaves(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    failingSaves_ = count;
}

int MemoryContactStore::saveCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return saves_;
}

std::shared_ptr<const StoreContents> MemoryContactStore::load(bool, Error*) {
    std::lock_guard<std::mutex> lock(mutex_);
    return contents_;
}

bool MemoryContactStore::lockForSave(Error*) {
    // Locked here and unlocked only in unlockForSave, so the two must come in pairs on the same
    // thread.
    saveMutex_.lock();
    return true;
}

void MemoryContactStore::unlockForSave() { saveMutex_.unlock(); }

bool MemoryContactStore::commit(const std::vector<CardChange>& changes, Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each failing save uses up one of the count and leaves the contents and saves_ untouched.
    if (failingSaves_ > 0) {
        --failingSaves_;
        if (error) *error = Error{kContactsErrorDomain, kContactsErrorDataAccess, "The save failed as the test asked", {}};
        return false;
    }
    auto contents = std::make_shared<StoreContents>(*contents_);
    for (const CardChange& change : changes) {
        // Cards are matched by container id and file name, not by identifier.
        auto it = std::find_if(contents->cards.begin(), contents->cards.end(), [&](const StoreContents::Card& c) {
            return c.containerId == change.containerId && c.fileName == change.fileName;
        });
        if (change.kind == CardChange::Kind::Trash) {
            // Trashing a card that is not there is no error.
            if (it != contents->cards.end()) contents->cards.erase(it);
            continue;
        }
        // The card goes through the writer and back through the reader, as
        // it would through a file.
        VCardReader reader(change.bytes);
        auto item = reader.next();
        // Bytes that hold no readable card are skipped, yet the commit still succeeds and counts
        // as a save.
        if (!item || !item->ok) continue;
        ContactCard read = ContactCard::fromVCard(std::move(item->card));
        const std::string id = read.identifier();
        StoreContents::Card card{change.containerId, change.fileName, std::move(read), false, false, nullptr, nullptr,
                                 id, false, 0};
        if (it != contents->cards.end())
            *it = std::move(card);
        else
            contents->cards.push_back(std::move(card));
    }
    // The edited copy is indexed before it replaces contents_, as in the constructor and
    // addContainer.
    contents->index();
    contents_ = contents;
    ++saves_;
    return true;
}

}  // namespace pf::addressbook
