/*
 * Tests KeychainItem against the in-memory store that the KeychainHomeTest fixture exposes as
 * store_. Its saves counter, failWrites and failFinds switches and secret lookup let each case see
 * what reached the store. The cases cover reading a missing item, skipping a write whose value is
 * unchanged, failed writes and deletes, a store that cannot be read, access groups, and converting
 * to and from the store's dictionary form.
 */
#include <gtest/gtest.h>

#include "core/util/KeychainItem.h"
#include "tests/sms/SmsTestSupport.h"

namespace {

using KeychainItemTest = tabulink::test::KeychainHomeTest;

// A missing item still reports its identifier as the account and an empty password. lookupError
// stays clear, so a missing item is not a failure.
TEST_F(KeychainItemTest, AMissingItemReadsAsAnEmptyPasswordUnderItsIdentifier) {
    KeychainItem item("SMTP smtp.example.com ann", "");
    EXPECT_EQ(item.objectForKey(kSecValueData), "");
    EXPECT_EQ(item.objectForKey(kSecAttrAccount), "SMTP smtp.example.com ann");
    EXPECT_FALSE(item.lookupError());
    EXPECT_EQ(item.genericPasswordQuery().at(kSecAttrAccount).stringValue(), "SMTP smtp.example.com ann");
    EXPECT_EQ(store_->saves, 0);  // looking does not write
}

// A second item built with the same identifier reads "pw1" back from the store. Setting that same
// value again writes nothing, so saves stays at 1 until the value changes to "pw2".
TEST_F(KeychainItemTest, SetObjectWritesOnlyAChangedValue) {
    {
        KeychainItem item("id");
        ASSERT_TRUE(item.setObject("pw1", kSecValueData));
        ASSERT_TRUE(item.setObject("pw1", kSecValueData));
        EXPECT_EQ(store_->saves, 1);
    }
    KeychainItem again("id");
    EXPECT_EQ(again.objectForKey(kSecValueData), "pw1");
    ASSERT_TRUE(again.setObject("pw1", kSecValueData));
    EXPECT_EQ(store_->saves, 1);
    ASSERT_TRUE(again.setObject("pw2", kSecValueData));
    EXPECT_EQ(*store_->secret("id"), "pw2");
}

// The failed write must leave the held value empty, not "pw". Otherwise the retry below would
// match the held value and skip writing.
TEST_F(KeychainItemTest, AFailedWriteIsReportedAndNotHeldAsSaved) {
    KeychainItem item("id");
    store_->failWrites = true;
    pf::Error error;
    EXPECT_FALSE(item.setObject("pw", kSecValueData, &error));
    EXPECT_EQ(error.localizedDescription, "the store is full");
    EXPECT_EQ(item.objectForKey(kSecValueData), "");
    // So the next try writes again instead of taking the value as stored.
    store_->failWrites = false;
    EXPECT_TRUE(item.setObject("pw", kSecValueData));
    EXPECT_EQ(*store_->secret("id"), "pw");
}

// After a reset, every attribute reads empty. A reset whose delete fails reports the store's error
// and leaves the stored secret in place.
TEST_F(KeychainItemTest, ResetDeletesTheStoredItem) {
    ASSERT_TRUE(KeychainItem("id").setObject("pw", kSecValueData));
    KeychainItem item("id");
    ASSERT_TRUE(item.resetKeychainItem());
    EXPECT_FALSE(store_->secret("id"));
    for (const char* key : {kSecAttrAccount, kSecAttrLabel, kSecAttrDescription, kSecValueData})
        EXPECT_EQ(item.objectForKey(key), "") << key;

    ASSERT_TRUE(KeychainItem("other").setObject("x", kSecValueData));
    KeychainItem other("other");
    store_->failWrites = true;
    pf::Error error;
    EXPECT_FALSE(other.resetKeychainItem(&error));
    EXPECT_EQ(error.localizedDescription, "the store is full");
    EXPECT_EQ(*store_->secret("other"), "x");
}

// With finds failing, the value still reads empty, just as for a missing item. Only lookupError,
// carrying kErrSecAuthFailed, tells the two apart.
TEST_F(KeychainItemTest, AStoreThatCannotBeReadIsToldApartFromAMissingItem) {
    ASSERT_TRUE(KeychainItem("id").setObject("pw", kSecValueData));
    store_->failFinds = true;
    KeychainItem item("id");
    EXPECT_EQ(item.objectForKey(kSecValueData), "");
    EXPECT_EQ(item.lookupError().code, pf::security::kErrSecAuthFailed);
}

TEST_F(KeychainItemTest, AccessGroupsKeepItemsApart) {
    ASSERT_TRUE(KeychainItem("id", "group.a").setObject("a", kSecValueData));
    ASSERT_TRUE(KeychainItem("id").setObject("none", kSecValueData));
    EXPECT_EQ(KeychainItem("id", "group.a").objectForKey(kSecValueData), "a");
    EXPECT_EQ(KeychainItem("id", "group.a").objectForKey(kSecAttrAccessGroup), "group.a");
    EXPECT_EQ(KeychainItem("id").objectForKey(kSecValueData), "none");
}

TEST_F(KeychainItemTest, DictionaryFormsRoundTrip) {
    // The three-argument std::string keeps the NUL byte inside "p\0w". A plain literal would end
    // the password at "p", and the round trip would not test binary data.
    const pf::security::GenericPassword stored{"acct", "grp", "label", "about", std::string("p\0w", 3)};
    const pf::Dictionary held = KeychainItem::secItemFormatToDictionary(stored);
    EXPECT_EQ(held.at(kSecClass).stringValue(), kSecClassGenericPassword);
    EXPECT_EQ(KeychainItem::dictionaryToSecItemFormat(held), stored);
}

}  // namespace
