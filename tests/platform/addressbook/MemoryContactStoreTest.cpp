// The in-memory store that tests of the contacts model stand on: the same
// rules as the folder store, saves that fail on demand, and access that is
// granted after some polls.
#include <gtest/gtest.h>

#include <string>

#include "platform/addressbook/AddressBookErrors.h"
#include "platform/addressbook/Labels.h"
#include "platform/addressbook/MemoryContactStore.h"
#include "platform/foundation/NotificationCenter.h"

using namespace pf::addressbook;

// Covers four things: a save posts one change notice, a group fetch returns its member with the
// phone's label, a member from another container is refused with the containment-scope code, and a
// save failed on demand leaves contacts and notices as they were.
TEST(MemoryContactStore, SavesFetchesAndRefusals) {
    MemoryContactStore store;
    ContactFields ann;
    ann.givenName = "Ann";
    ann.phoneNumbers = {{"Boat", "+1 555"}};
    SaveRequest add;
    const std::string annId = add.addContact(ann);
    const std::string groupId = add.addGroup(Group{"", "Crew"});
    add.addMember(annId, groupId);
    int notices = 0;
    // Counts every change notice the default center posts while the test runs; the observer is
    // removed at the end of the test.
    const auto token = pf::NotificationCenter::defaultCenter().addObserver(
        ContactStore::kDidChangeNotification, [&](const pf::Notification&) { ++notices; });
    ASSERT_TRUE(store.execute(add));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(store.defaultContainerIdentifier(), MemoryContactStore::kDefaultContainerId);
    auto members = store.unifiedContacts(Predicate::contactsInGroup(groupId), {kContactPhoneNumbersKey});
    ASSERT_TRUE(members && members->size() == 1u);
    EXPECT_EQ(members->front().phoneNumbers().front().label, "Boat");

    // A member from another container is refused, as in the folder store.
    store.addContainer(Container{"exchange", "Office", ContainerType::Exchange});
    SaveRequest other;
    // Bob is put in the "exchange" container added just above, while the group lives in the
    // default container, so adding him as a member crosses containers.
    const std::string bobId = other.addContact(ContactFields{}, "exchange");
    other.addMember(bobId, groupId);
    pf::Error error;
    EXPECT_FALSE(store.execute(other, &error));
    EXPECT_EQ(error.code, kContactsErrorContainmentScope);

    // A save that fails on demand changes nothing and posts nothing.
    store.failNextSaves(1);
    SaveRequest remove;
    remove.deleteContact(annId);
    EXPECT_FALSE(store.execute(remove, &error));
    EXPECT_EQ(error.code, kContactsErrorDataAccess);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(store.unifiedContacts(Predicate::contactsInGroup(groupId), {})->size(), 1u);
    EXPECT_TRUE(store.execute(remove));
    EXPECT_TRUE(store.unifiedContacts(Predicate::contactsInGroup(groupId), {})->empty());
    // Two saves are counted: the first add and the retried delete, while the refused and the
    // forced-failing requests are not.
    EXPECT_EQ(store.saveCount(), 2);
    pf::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(MemoryContactStore, AccessTurnsAuthorizedAfterSomePolls) {
    MemoryContactStore store;
    // Each containers or authorizationStatus call is one poll: the first three report not
    // determined and the fourth reports Authorized.
    store.setAuthorizedAfterPolls(3);
    pf::Error error;
    // While access is not determined, containers fails with the authorization-denied code.
    EXPECT_FALSE(store.containers(std::nullopt, &error));  // poll 1
    EXPECT_EQ(error.code, kContactsErrorAuthorizationDenied);
    EXPECT_EQ(store.authorizationStatus(), AuthorizationStatus::NotDetermined);  // 2
    EXPECT_EQ(store.authorizationStatus(), AuthorizationStatus::NotDetermined);  // 3
    EXPECT_EQ(store.authorizationStatus(), AuthorizationStatus::Authorized);
    EXPECT_TRUE(store.containers(std::nullopt));
    // A status set directly afterwards takes the place of the polled one.
    store.setAuthorizationStatus(AuthorizationStatus::Denied);
    EXPECT_EQ(store.authorizationStatus(), AuthorizationStatus::Denied);
}
