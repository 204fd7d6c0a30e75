/*
 * Tests the persistence of the SMS account store. Accounts are archived to a property list in the
 * home's library folder, while their passwords go to the keychain under an identifier built from
 * the server and the user name. Each case runs in a temporary home with a MemoryStore as the
 * keychain, so a case can inspect the items written, clear them to act as another machine, or make
 * writes fail. The cases cover id numbering, lookups by server name, saving only when modified,
 * keychain and file failures, moving and deleting passwords, setting aside unreadable files or
 * entries, and keeping every secret out of the files in the clear.
 */
#include <filesystem>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StoredFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "sms/GVServiceAccount.h"
#include "sms/NexmoServiceAccount.h"
#include "sms/TelapiServiceAccount.h"
#include "sms/TwilioServiceAccount.h"
#include "sms/VTSMSServiceAccounts.h"
#include "tests/sms/SmsTestSupport.h"

namespace {

using AccountPtr = std::shared_ptr<VTSMSServiceAccount>;

class VTSMSServiceAccountsTest : public tabulink::test::KeychainHomeTest {
protected:
    // The id is left empty so the store assigns one on adding.
    static AccountPtr twilio(const std::string& sid, const std::string& token) {
        return std::make_shared<TwilioServiceAccount>("", sid, token, "+15550001111");
    }
    // The ids in the store's order, which in these cases is the order of adding.
    std::vector<std::string> ids(const VTSMSServiceAccounts& store) {
        std::vector<std::string> out;
        for (const auto& a : store.getAllAccounts()) out.push_back(a->accountId);
        return out;
    }
};

TEST_F(VTSMSServiceAccountsTest, EachKindRoundTripsWithoutItsPasswordInTheFile) {
    const std::int64_t large = 5'000'000'123;  // past 32 bits
    const struct {
        const char* name;
        AccountPtr account;
    } cases[] = {
        {"TwilioServiceAccount", std::make_shared<TwilioServiceAccount>("", "ACsid", "twilio-token", "+15551234567")},
        {"NexmoServiceAccount", std::make_shared<NexmoServiceAccount>("", "key", "nexmo-secret", "Tabulink")},
        {"TelapiServiceAccount", std::make_shared<TelapiServiceAccount>("", "ACtel", "telapi-token", "+15557654321")},
        {"GVServiceAccount", std::make_shared<GVServiceAccount>("", "ann@example.com", "gv password")},
    };
    {
        // Scoped so this store is gone before the file is read and a second store reloads it.
        VTSMSServiceAccounts store;
        for (const auto& c : cases) {
            c.account->sentCount = large;
            store.addAccountWithAccount(c.account);
        }
        // Set after adding; the store holds this same object, so the change reaches the file. Only
        // this account gets an expiry key.
        cases[1].account->expiry = pf::Date{1'700'000'000.5};
        ASSERT_TRUE(store.save());
    }
    // The file: the list of archives, each with exactly the agreed keys.
    auto file = pf::PropertyList::readFile(pf::Sandbox::library() / "SMSServiceAccounts" / "accounts.plist");
    ASSERT_TRUE(file && file->isArray());
    ASSERT_EQ(file->arrayValue().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const pf::Value& archived = file->arrayValue()[i];
        std::set<std::string> keys;
        for (const auto& [k, v] : archived.dictionaryValue()) keys.insert(k);
        // No password key is expected: the password lives only in the keychain.
        std::set<std::string> expected{"$class", "accountId", "server", "username", "fromNumber", "sentCount"};
        if (i == 1) expected.insert("expiry");
        EXPECT_EQ(keys, expected);
        EXPECT_EQ(archived["$class"].stringValue(), cases[i].name);
        EXPECT_EQ(archived["sentCount"].integerValue(), large);
    }

    VTSMSServiceAccounts reloaded;
    ASSERT_EQ(reloaded.getAllAccounts().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto& original = *cases[i].account;
        const auto& back = *reloaded.getAllAccounts()[i];
        EXPECT_EQ(back.archiveClassName(), cases[i].name);
        // Ids were given 1 to 4 in the order of adding.
        EXPECT_EQ(back.accountId, std::to_string(i + 1));
        EXPECT_EQ(back.server, original.server);
        EXPECT_EQ(back.username, original.username);
        EXPECT_EQ(back.password, original.password);  // from the keychain
        EXPECT_EQ(back.fromNumber, original.fromNumber);
        EXPECT_EQ(back.sentCount, large);
        EXPECT_EQ(back.expiry, original.expiry);
    }
    // The constructor is given no server, yet the reloaded account names one.
    EXPECT_EQ(dynamic_cast<const GVServiceAccount*>(reloaded.getAllAccounts()[3].get())->server, "Google Voice");
}

TEST_F(VTSMSServiceAccountsTest, AnAccountWithoutAKeychainItemHasAnEmptyPassword) {
    {
        VTSMSServiceAccounts store;
        store.addAccountWithAccount(twilio("AC1", "tok"));
        ASSERT_TRUE(store.save());
    }
    store_->items.clear();  // another machine's keychain
    VTSMSServiceAccounts reloaded;
    ASSERT_EQ(reloaded.getAllAccounts().size(), 1u);
    // A missing keychain item is not an error on load; the account simply has no password.
    EXPECT_EQ(reloaded.getAllAccounts()[0]->password, "");
}

TEST_F(VTSMSServiceAccountsTest, IdsFollowTheLastAccountAndAreNeverShared) {
    VTSMSServiceAccounts store;
    for (int i = 0; i < 3; ++i) store.addAccountWithAccount(twilio("AC" + std::to_string(i), "t"));
    // Ids start at 1.
    EXPECT_EQ(ids(store), (std::vector<std::string>{"1", "2", "3"}));

    store.deleteAccountWithId("3");
    store.addAccountWithAccount(twilio("ACx", "t"));
    // The next id is one past the last remaining account: 2 + 1 = 3.
    EXPECT_EQ(ids(store), (std::vector<std::string>{"1", "2", "3"}));  // the last id is given again

    store.deleteAccountWithId("2");
    store.addAccountWithAccount(twilio("ACy", "t"));
    // With 1 and 3 left, the next id is 3 + 1 = 4; the gap at 2 is not filled.
    EXPECT_EQ(ids(store), (std::vector<std::string>{"1", "3", "4"}));

    // A last id that is not a number reads as 0: the id after it is taken,
    // so the next free one is given.
    store.getAllAccounts().back()->accountId = "abc";
    store.addAccountWithAccount(twilio("ACz", "t"));
    // "abc" reads as 0, 0 + 1 = 1 is taken, so the first free number, 2, is given.
    EXPECT_EQ(ids(store), (std::vector<std::string>{"1", "3", "abc", "2"}));
    store.getAllAccounts().back()->accountId = "x";
    store.getAllAccounts()[1]->accountId = "2";
    store.addAccountWithAccount(twilio("ACw", "t"));
    // The ids are now 1, 2, abc, x; "x" reads as 0, 1 and 2 are taken, so 3 is given.
    EXPECT_EQ(ids(store), (std::vector<std::string>{"1", "2", "abc", "x", "3"}));

    // Deleting an unknown id changes nothing.
    store.deleteAccountWithId("no such id");
    EXPECT_EQ(store.getAllAccounts().size(), 5u);
    // The renamed entry keeps its account: "abc" is still the ACy login added with id 4.
    EXPECT_EQ(store.getAccountWithId("abc")->username, "ACy");
    // An absent id gives null.
    EXPECT_EQ(store.getAccountWithId("7"), nullptr);
}

TEST_F(VTSMSServiceAccountsTest, ServerNamesMatchWithoutRegardToCase) {
    VTSMSServiceAccounts store;
    auto a = twilio("AC1", "t");
    auto b = std::make_shared<NexmoServiceAccount>("", "key", "s", "from");
    auto c = twilio("AC2", "t");
    a->sentCount = 5;
    c->sentCount = 7;
    store.addAccountWithAccount(a);
    store.addAccountWithAccount(b);
    store.addAccountWithAccount(c);
    // The upper-case query matches both accounts of that server, in store order, and skips the
    // other server's account.
    auto found = store.getAllAccountsWithAccountServerName("TWILIO");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], a);
    EXPECT_EQ(found[1], c);
    // 5 + 7 = 12 from the two matches; a server with no account sums to 0.
    EXPECT_EQ(store.getSentCountWithAccountServerName("twilio"), 12);
    EXPECT_EQ(store.getSentCountWithAccountServerName("Telapi"), 0);
}

TEST_F(VTSMSServiceAccountsTest, SavingWithoutAChangeWritesNothing) {
    VTSMSServiceAccounts store;
    // A fresh store over an empty home is unmodified, so save succeeds without writing the file or
    // calling the keychain.
    EXPECT_FALSE(store.isModified());
    EXPECT_TRUE(store.save());
    EXPECT_FALSE(std::filesystem::exists(store.dataFilePath()));
    EXPECT_EQ(store_->saves, 0);
}

TEST_F(VTSMSServiceAccountsTest, AKeychainFailureIsReportedAndTheFileIsNotWritten) {
    VTSMSServiceAccounts store;
    // Set after the store is built, so only the save meets the unavailable store.
    pf::security::Keychain::setStore(pf::security::Keychain::unavailableStore());
    store.addAccountWithAccount(twilio("AC1", "tok"));
    pf::Error error;
    EXPECT_FALSE(store.save(&error));
    EXPECT_NE(error.localizedDescription.find("was not saved"), std::string::npos) << error.localizedDescription;
    EXPECT_NE(error.localizedDescription.find("TABULINK_KEYCHAIN_PASSPHRASE"), std::string::npos);
    // A failed keychain save leaves the store modified and the file unwritten, so a later save
    // with a working store writes both.
    EXPECT_TRUE(store.isModified());
    EXPECT_FALSE(std::filesystem::exists(store.dataFilePath()));

    pf::security::Keychain::setStore(store_);
    EXPECT_TRUE(store.save());
    EXPECT_FALSE(store.isModified());
    // The item is named "SMSService", then the server, then the user name.
    EXPECT_EQ(*store_->secret("SMSService Twilio AC1"), "tok");
}

TEST_F(VTSMSServiceAccountsTest, AFileWriteFailureIsReported) {
    VTSMSServiceAccounts store;
    std::filesystem::create_directories(store.dataFilePath());  // a folder where the file belongs
    store.addAccountWithAccount(twilio("AC1", "tok"));
    pf::Error error;
    EXPECT_FALSE(store.save(&error));
    EXPECT_NE(error.localizedDescription.find("The accounts were not saved."), std::string::npos)
        << error.localizedDescription;
    // The store stays modified, so a later save tries again.
    EXPECT_TRUE(store.isModified());
}

TEST_F(VTSMSServiceAccountsTest, AChangedUserNameMovesThePassword) {
    VTSMSServiceAccounts store;
    store.addAccountWithAccount(twilio("AC1", "tok"));
    ASSERT_TRUE(store.save());

    // The editor works on a copy and hands it back.
    auto copy = twilio("AC2", "tok2");
    // The copy carries the stored account's id, so updateAccount replaces that account.
    copy->accountId = "1";
    store.updateAccount(copy);
    ASSERT_TRUE(store.save());
    // The save writes the password under the new name and removes the old item.
    EXPECT_EQ(*store_->secret("SMSService Twilio AC2"), "tok2");
    EXPECT_FALSE(store_->secret("SMSService Twilio AC1"));

    // The stored object itself changed.
    store.getAllAccounts()[0]->username = "AC3";
    // Even when the stored object itself is passed, the save still removes the item under the
    // previous name, AC2.
    store.updateAccount(store.getAllAccounts()[0]);
    ASSERT_TRUE(store.save());
    EXPECT_EQ(*store_->secret("SMSService Twilio AC3"), "tok2");
    EXPECT_FALSE(store_->secret("SMSService Twilio AC2"));

    VTSMSServiceAccounts reloaded;
    // The moved password loads back.
    EXPECT_EQ(reloaded.getAccountWithId("1")->password, "tok2");
}

TEST_F(VTSMSServiceAccountsTest, DeletingRemovesThePasswordOnlyWhenNoAccountUsesIt) {
    VTSMSServiceAccounts store;
    store.addAccountWithAccount(twilio("AC1", "tok"));
    store.addAccountWithAccount(twilio("AC1", "tok"));  // the same login twice
    store.addAccountWithAccount(twilio("AC9", "other"));
    ASSERT_TRUE(store.save());

    // Ids are 1, 2 and 3; deleting 1 and 3 leaves the second AC1.
    store.deleteAccountWithId("1");
    store.deleteAccountWithId("3");
    // Nothing goes before the file no longer names the account.
    EXPECT_TRUE(store_->secret("SMSService Twilio AC9"));
    ASSERT_TRUE(store.save());
    // On save AC9's item goes, since no account names it, while AC1's stays because account 2
    // still uses it.
    EXPECT_FALSE(store_->secret("SMSService Twilio AC9"));
    EXPECT_EQ(*store_->secret("SMSService Twilio AC1"), "tok");
    EXPECT_EQ(VTSMSServiceAccounts().getAccountWithId("2")->password, "tok");
}

TEST_F(VTSMSServiceAccountsTest, AnUnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    const auto path = pf::Sandbox::library() / "SMSServiceAccounts" / "accounts.plist";
    std::filesystem::create_directories(path.parent_path());
    // Not a valid property list.
    tabulink::test::writeFileBytes(path, "<plist><array><dict>broken");
    VTSMSServiceAccounts store;
    EXPECT_TRUE(store.getAllAccounts().empty());
    // The file is moved to its own name plus ".unreadable", byte for byte, so its path is free for
    // the next save.
    auto aside = tabulink::test::readFileBytes(path.string() + ".unreadable");
    EXPECT_EQ(std::string(aside.begin(), aside.end()), "<plist><array><dict>broken");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// An unreadable file is never replaced by a later one set aside: each gets a
// name of its own, and the user is told of each.
TEST_F(VTSMSServiceAccountsTest, UnreadableFilesSetAsideNeverReplaceEachOther) {
    const auto path = pf::Sandbox::library() / "SMSServiceAccounts" / "accounts.plist";
    std::filesystem::create_directories(path.parent_path());
    // Empties the process-wide list of set-aside notices, so the count below holds only this
    // case's notices.
    pf::StoredFile::takeSetAside();
    for (const char* text : {"first broken", "second broken"}) {
        tabulink::test::writeFileBytes(path, text);
        // Each new store sets aside the file just written.
        VTSMSServiceAccounts store;
        EXPECT_TRUE(store.getAllAccounts().empty());
    }
    auto first = tabulink::test::readFileBytes(path.string() + ".unreadable");
    // The second file gets "-2" rather than overwriting the first.
    auto second = tabulink::test::readFileBytes(path.string() + ".unreadable-2");
    EXPECT_EQ(std::string(first.begin(), first.end()), "first broken");
    EXPECT_EQ(std::string(second.begin(), second.end()), "second broken");
    const auto told = pf::StoredFile::takeSetAside();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].what, "service accounts");
    // Here the whole file was moved away, so copied is false; in the next case the file stays in
    // place and copied is true.
    EXPECT_FALSE(told[0].copied);
}

// An account the store cannot read is kept aside with the whole file before
// a save drops it, and its password stays; the others load and save as ever.
TEST_F(VTSMSServiceAccountsTest, AnAccountThatCannotBeReadIsKeptAsideWithItsPassword) {
    const auto path = pf::Sandbox::library() / "SMSServiceAccounts" / "accounts.plist";
    std::filesystem::create_directories(path.parent_path());
    {
        VTSMSServiceAccounts store;
        store.addAccountWithAccount(twilio("AC1", "tok"));
        ASSERT_TRUE(store.save());
    }
    auto file = pf::PropertyList::readFile(path);
    ASSERT_TRUE(file);
    pf::Array list = file->arrayValue();
    // An entry of a class the store does not know, so it cannot read it.
    list.push_back(pf::Value(pf::Dictionary{
        {"$class", "VTFutureServiceAccount"}, {"accountId", "2"}, {"server", "Future"}, {"username", "F1"}}));
    ASSERT_TRUE(pf::PropertyList::writeFile(path, pf::Value(list)));
    // The bytes before loading, to compare with the copy set aside.
    const auto original = tabulink::test::readFileBytes(path);
    // Its password is put in directly, under the identifier such an account would use.
    ASSERT_TRUE(pf::security::Keychain::store()->save({"SMSService Future F1", "", "", "", "future-secret"}, nullptr));
    pf::StoredFile::takeSetAside();

    VTSMSServiceAccounts store;
    ASSERT_EQ(store.getAllAccounts().size(), 1u);
    // The whole file is copied aside, unknown entry included, while the file itself stays in
    // place.
    EXPECT_EQ(tabulink::test::readFileBytes(path.string() + ".unreadable"), original);
    const auto told = pf::StoredFile::takeSetAside();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].copied);

    store.addAccountWithAccount(twilio("AC3", "tok3"));
    ASSERT_TRUE(store.save());
    // The unknown account's password survives the save.
    EXPECT_EQ(*store_->secret("SMSService Future F1"), "future-secret");
    // A later save leaves the copy untouched, even though the new file drops the unknown entry.
    EXPECT_EQ(tabulink::test::readFileBytes(path.string() + ".unreadable"), original);
    EXPECT_EQ(VTSMSServiceAccounts().getAllAccounts().size(), 2u);
}

// Passwords of this store whose account is gone (deleted by a run that ended
// before it could delete them, or lost with a file set aside) go at the next
// save; other items, and those of accounts that could not be named, stay.
TEST_F(VTSMSServiceAccountsTest, APasswordWhoseAccountIsGoneGoesAtTheNextSave) {
    const struct {
        const char* name;
        bool unnamedEntry;  // the file holds an entry that names no account
        bool orphanRemoved;
    } cases[] = {
        {"a readable file", false, true},
        {"an entry that cannot be named", true, false},
    };
    const auto path = pf::Sandbox::library() / "SMSServiceAccounts" / "accounts.plist";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no file and an empty keychain.
        std::filesystem::remove_all(path.parent_path());
        store_->items.clear();
        {
            VTSMSServiceAccounts store;
            store.addAccountWithAccount(twilio("AC1", "tok"));
            ASSERT_TRUE(store.save());
        }
        if (c.unnamedEntry) {
            pf::Array list = pf::PropertyList::readFile(path)->arrayValue();
            // A string where an account dictionary belongs: an entry that names no account.
            list.push_back(pf::Value("not an account"));
            ASSERT_TRUE(pf::PropertyList::writeFile(path, pf::Value(list)));
        }
        for (const char* account : {"SMSService Twilio GONE", "SMTP mail.example ann"})
            ASSERT_TRUE(store_->save(pf::security::GenericPassword{account, "", "", "", "left behind"}, nullptr));

        VTSMSServiceAccounts store;
        store.addAccountWithAccount(twilio("AC2", "tok2"));
        ASSERT_TRUE(store.save());
        // The orphan goes only when every entry in the file could be named; with an unnamed entry
        // it stays.
        EXPECT_EQ(store_->secret("SMSService Twilio GONE").has_value(), !c.orphanRemoved);
        // Items without the store's prefix are never touched.
        EXPECT_TRUE(store_->secret("SMTP mail.example ann"));
        EXPECT_EQ(*store_->secret("SMSService Twilio AC1"), "tok");
        EXPECT_EQ(*store_->secret("SMSService Twilio AC2"), "tok2");
    }
}

// A space separates the parts, so blanks in the server or user name are percent-encoded, and so is
// "%" itself: "50%20off" becomes "50%2520off", which keeps it apart from a user name "50 off". An
// empty user name leaves a trailing space.
TEST(VTSMSServiceAccount, KeychainIdentifiersKeepServerAndUserNameApart) {
    const struct {
        const char* server;
        const char* username;
        const char* identifier;
    } cases[] = {
        {"Twilio", "AC123", "SMSService Twilio AC123"},
        {"Google Voice", "ann@example.com", "SMSService Google%20Voice ann@example.com"},
        {"a b", "c", "SMSService a%20b c"},
        {"a", "b c", "SMSService a b%20c"},
        {"Nexmo", "50%20off", "SMSService Nexmo 50%2520off"},
        {"Nexmo", "", "SMSService Nexmo "},
    };
    std::set<std::string> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(VTSMSServiceAccount::keychainIdentifier(c.server, c.username), c.identifier);
        // No two cases give the same identifier.
        EXPECT_TRUE(seen.insert(c.identifier).second);
    }
}

TEST_F(VTSMSServiceAccountsTest, RemovePasswordDeletesTheItemAndReportsAFailure) {
    auto account = twilio("AC1", "tok");
    ASSERT_TRUE(account->savePassword());
    ASSERT_TRUE(account->removePassword());
    EXPECT_FALSE(store_->secret("SMSService Twilio AC1"));
    // After removal the account's in-memory password wrapper holds an empty value.
    EXPECT_EQ(account->passwordWrapper()->objectForKey(kSecValueData), "");

    ASSERT_TRUE(account->savePassword());
    store_->failWrites = true;
    pf::Error error;
    EXPECT_FALSE(account->removePassword(&error));
    // The store's own error text reaches the caller unchanged.
    EXPECT_EQ(error.localizedDescription, "the store is full");
}

TEST(VTSMSServiceAccount, CopyFromTakesEverythingButTheId) {
    NexmoServiceAccount from("9", "key", "secret", "Tabulink");
    from.sentCount = 41;
    from.expiry = pf::Date{100};
    TwilioServiceAccount to("1", "AC", "tok", "+1");
    to.copyFrom(from);
    // Only the id stays the target's; the server and every other value come from the source, even
    // across account classes.
    EXPECT_EQ(to.accountId, "1");
    EXPECT_EQ(to.server, "Nexmo");
    EXPECT_EQ(to.username, "key");
    EXPECT_EQ(to.password, "secret");
    EXPECT_EQ(to.fromNumber, "Tabulink");
    EXPECT_EQ(to.sentCount, 41);
    EXPECT_EQ(to.expiry, pf::Date{100});
}

TEST_F(VTSMSServiceAccountsTest, NoSecretIsWrittenInTheClearAnywhereInTheHome) {
    // Secrets then go to the encrypted file inside the home, so the scan below covers that file
    // too.
    useEncryptedFile();
    // The secrets hold "/", "+", "=", "&" and blanks, so their Base64, percent and plus forms
    // differ from the plain one.
    const std::string secrets[] = {"tw1l10 t0k3n/+=", "nexmo s3cret&x=1", "gv p\xC3\xA4ssword"};
    {
        VTSMSServiceAccounts store;
        store.addAccountWithAccount(twilio("ACsid", secrets[0]));
        store.addAccountWithAccount(std::make_shared<NexmoServiceAccount>("", "key", secrets[1], "Tabulink"));
        store.addAccountWithAccount(std::make_shared<GVServiceAccount>("", "ann", secrets[2]));
        ASSERT_TRUE(store.save());
        // An account archived elsewhere (a send batch in the user defaults).
        pf::UserDefaults::standard().setObject(pf::KeyedArchiver::archivedValue(*store.getAllAccounts()[0]),
                                               "vt_smsServiceAccount");
        ASSERT_TRUE(pf::UserDefaults::standard().synchronize());
    }
    for (const auto& secret : secrets) {
        SCOPED_TRACE(secret);
        // Scans every regular file under the home.
        EXPECT_EQ(tabulink::test::filesHolding(home(), secret), std::vector<std::string>{});
        for (const auto& [key, value] : pf::UserDefaults::standard().dictionaryRepresentation()) {
            // Each default is also checked through its XML rendering, so a hit names its key.
            auto xml = pf::PropertyList::xmlFromValue(value);
            ASSERT_TRUE(xml);
            for (const auto& form : tabulink::test::leakedForms(secret))
                EXPECT_EQ(xml->find(form), std::string::npos) << key;
        }
    }
    // And they are kept all the same.
    VTSMSServiceAccounts reloaded;
    ASSERT_EQ(reloaded.getAllAccounts().size(), 3u);
    // The passwords load back in the order of adding.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(reloaded.getAllAccounts()[i]->password, secrets[i]);
}

}  // namespace
