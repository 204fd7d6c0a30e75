#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/addressbook/ContactStore.h"
#include "platform/addressbook/StoreContents.h"

namespace pf::addressbook {

// An address book held in memory, with the folder store's interface and
// rules (its cards go through the same vCard writer and reader), for tests
// of the code above it. It starts with one local default container,
// "Local" (id "local"), and access Authorized.
//
// Test controls: saves that fail, and an access state that stays
// NotDetermined for a number of polls before it turns Authorized.
//
// Thread safety: every member from any thread.
class MemoryContactStore : public ContactStore {
public:
    static constexpr const char* kDefaultContainerId = "local";

    MemoryContactStore();

    // Adds a container; the first added becomes the default when `makeDefault`.
    void addContainer(const Container& container, bool makeDefault = false);

    AuthorizationStatus authorizationStatus() override;
    ContactSortOrder sortOrder() override;
    bool setAuthorizationStatus(AuthorizationStatus status, Error* error = nullptr) override;
    // NotDetermined for the next `polls` calls of authorizationStatus(),
    // then Authorized.
    void setAuthorizedAfterPolls(int polls);
    void setSortOrder(ContactSortOrder order);

    // The next `count` save requests fail with kContactsErrorDataAccess and
    // change nothing.
    void failNextSaves(int count = 1);
    // Save requests carried out so far.
    int saveCount();

protected:
    std::shared_ptr<const StoreContents> load(bool locked, Error* error) override;
    bool lockForSave(Error* error) override;
    void unlockForSave() override;
    bool commit(const std::vector<CardChange>& changes, Error* error) override;

private:
    std::mutex saveMutex_;  // held during a save
    std::mutex mutex_;      // guards the fields below
    std::shared_ptr<const StoreContents> contents_;
    AuthorizationStatus status_ = AuthorizationStatus::Authorized;
    int pollsUntilAuthorized_ = 0;
    ContactSortOrder sortOrder_ = ContactSortOrder::GivenName;
    int failingSaves_ = 0;
    int saves_ = 0;
};

}  // namespace pf::addressbook
