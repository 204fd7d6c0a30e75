#include <cstdlib>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/security/SecretServiceStore.h"

namespace {

using pf::security::GenericPassword;
using pf::security::SecretServiceStore;

// These cases talk to a real Secret Service. They run only inside the
// private session bus that with-secret-service.sh sets up, never against the
// keyring of the person running the tests.
class SecretServiceStoreTest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("TABULINK_PRIVATE_SECRET_SERVICE"))
            GTEST_SKIP() << "runs only under with-secret-service.sh (a private session bus with gnome-keyring)";
        pf::Error error;
        store_ = SecretServiceStore::connect(&error);
        if (!store_) GTEST_SKIP() << "no Secret Service answers: " << error.localizedDescription;
    }

    std::shared_ptr<SecretServiceStore> store_;
};

TEST_F(SecretServiceStoreTest, KeepsReplacesAndDeletesItems) {
    const std::string secret("tok\0en \xE2\x82\xAC", 9);  // a NUL byte and a euro sign
    ASSERT_TRUE(store_->save(GenericPassword{"SMSService Twilio AC1", "", "", "", secret}));
    ASSERT_TRUE(store_->save(GenericPassword{"SMSService Twilio AC1", "group.b", "", "", "other"}));

    auto found = store_->find("SMSService Twilio AC1", "");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->secret, secret);
    EXPECT_EQ(store_->find("SMSService Twilio AC1", "group.b")->secret, "other");
    // Listed by group, without the secrets.
    auto names = store_->accountNames("");
    ASSERT_TRUE(names);
    EXPECT_EQ(std::count(names->begin(), names->end(), "SMSService Twilio AC1"), 1);
    EXPECT_EQ(*store_->accountNames("group.b"), std::vector<std::string>{"SMSService Twilio AC1"});

    // A new label replaces the item rather than adding a second one.
    ASSERT_TRUE(store_->save(GenericPassword{"SMSService Twilio AC1", "", "label", "about", "new"}));
    found = store_->find("SMSService Twilio AC1", "");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->secret, "new");
    EXPECT_EQ(found->label, "label");
    EXPECT_EQ(found->description, "about");

    ASSERT_TRUE(store_->remove("SMSService Twilio AC1", ""));
    pf::Error error;
    EXPECT_FALSE(store_->find("SMSService Twilio AC1", "", &error));
    EXPECT_EQ(error.code, pf::security::kErrSecItemNotFound);
    EXPECT_TRUE(store_->find("SMSService Twilio AC1", "group.b"));
    EXPECT_TRUE(store_->remove("SMSService Twilio AC1", "group.b"));
    EXPECT_TRUE(store_->remove("never there", ""));
    EXPECT_EQ(store_->description(), "the desktop Secret Service");
}

}  // namespace
