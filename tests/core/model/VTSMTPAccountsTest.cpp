// Mail server accounts: ids, the archive file, and passwords that live in
// the keychain only, under the account's current server and user name.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/VTSMTPAccounts.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/security/EncryptedFileStore.h"
#include "platform/security/Keychain.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using pf::security::Keychain;

namespace {

// A home whose keychain is the encrypted file of that home.
class VTSMTPAccountsTest : public tabulink::test::TempHomeTest {
protected:
    void SetUp() override {
        // The base SetUp runs first so the keychain file path is taken from the library directory
        // of the home that the base class prepares.
        TempHomeTest::SetUp();
        useKeychainFile();
    }
    // Keychain::setStore is static, so it is cleared here to keep later tests from using this
    // test's file.
    void TearDown() override { Keychain::setStore(nullptr); }

    static void useKeychainFile() {
        // The passphrase callback answers every prompt with a fixed passphrase, and the store uses
        // the smallest key-derivation cost it defines.
        Keychain::setStore(std::make_shared<pf::security::EncryptedFileStore>(
            pf::security::EncryptedFileStore::defaultPath(pf::Sandbox::library()),
            [](bool) { return pf::security::EncryptedFileStore::PassphraseAnswer{"test passphrase", ""}; },
            "given by the test", pf::security::EncryptedFileStore::kMinCostLog2));
    }

    // Reads a secret directly from the keychain by account name with an empty service, bypassing
    // VTSMTPAccounts; nullopt means no item exists.
    static std::optional<std::string> secret(const std::string& account) {
        auto item = Keychain::store()->find(account, "");
        if (!item) return std::nullopt;
        return item->secret;
    }
    static void storeSecret(const std::string& account, const std::string& value) {
        // Saves the item under the same empty service that secret() reads.
        ASSERT_TRUE(Keychain::store()->save(pf::security::GenericPassword{account, "", "", "", value}));
    }

    fs::path file() const { return pf::Sandbox::library() / "SMTPAccounts" / "accounts.plist"; }
    // Returns the archive as plain text so tests can search it for strings that must or must not
    // be stored.
    std::string fileText() const {
        auto bytes = tabulink::test::readFileBytes(file());
        return std::string(bytes.begin(), bytes.end());
    }

    // An archive as an older version wrote it: `fields` of each account.
    void writeArchive(const std::vector<pf::Dictionary>& accounts) {
        pf::Array list;
        // Each dictionary is taken by value, so adding the class key leaves the caller's data as
        // it was.
        for (pf::Dictionary fields : accounts) {
            fields["$class"] = "VTSMTPAccount";
            list.emplace_back(std::move(fields));
        }
        // The accounts directory is created first because a fresh home need not have it.
        fs::create_directories(file().parent_path());
        ASSERT_TRUE(pf::PropertyList::writeFile(file(), pf::Value(std::move(list))));
    }

    static std::vector<std::string> ids(const VTSMTPAccounts& store) {
        std::vector<std::string> out;
        // The ids come back in the store's list order.
        for (const auto& a : store.getAllAccounts()) out.push_back(a->accountId);
        return out;
    }
};

TEST_F(VTSMTPAccountsTest, KeychainNamesCannotRunTogether) {
    const struct {
        const char* server;
        const char* user;
        const char* identifier;
    } cases[] = {
        {"smtp.example.com", "ann", "SMTP smtp.example.com ann"},
        {"a b", "c", "SMTP a%20b c"},
        {"a", "b c", "SMTP a b%20c"},
        {"100%", "x", "SMTP 100%25 x"},
    };
    // Server and user are each percent-encoded and then joined by single spaces, so a space
    // becomes %20 and a literal percent becomes %25. Without this, server "a b" with user "c" and
    // server "a" with user "b c" would both give "SMTP a b c".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(VTSMTPAccount::keychainIdentifier(c.server, c.user), c.identifier);
    }
}

TEST_F(VTSMTPAccountsTest, NewIdsFollowTheLastAccount) {
    const struct {
        const char* name;
        std::vector<std::string> existing;
        const char* deleted;  // "" for none
        const char* next;
    } cases[] = {
        {"empty", {}, "", "1"},
        {"after 1 and 5", {"1", "5"}, "", "6"},
        {"after deleting the last of 1, 2, 3", {"1", "2", "3"}, "3", "3"},
        {"a last id that is no number", {"1", "mine"}, "", "2"},
    };
    // The cases fix the next id: an empty list gives 1, ids 1 and 5 give 6, deleting 3 from 1, 2,
    // 3 gives 3 again, and a non-numeric last id leaves 1 as the number to follow, giving 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The archive is removed and rewritten for each case, so every store starts from exactly
        // the listed accounts.
        fs::remove(file());
        std::vector<pf::Dictionary> accounts;
        for (const auto& id : c.existing) accounts.push_back({{"accountId", id}, {"server", "s" + id}});
        writeArchive(accounts);
        VTSMTPAccounts store;
        if (*c.deleted) store.deleteAccountWithId(c.deleted);
        store.addAccountWithServer("smtp.example.com", "ann", "", "ann@example.com", "Ann");
        EXPECT_EQ(store.getAllAccounts().back()->accountId, c.next);
        // Adding an account marks the store modified before anything is saved.
        EXPECT_TRUE(store.isModified());
    }
}

TEST_F(VTSMTPAccountsTest, AccountsRoundTripAndPasswordsStayOutOfTheFile) {
    {
        VTSMTPAccounts store;
        EXPECT_TRUE(store.save());  // nothing changed: nothing written
        EXPECT_FALSE(fs::exists(file()));

        // addAccountWithAccount assigns "1" as the first id in place of the id given here, and the
        // later lookup by "1" relies on that.
        auto given = std::make_shared<VTSMTPAccount>("ignored", "smtp.example.com", "ann", "s3cret pass",
                                                     "ann@example.com", "Ann Example");
        given->port = 465;
        given->useSSL = false;
        given->authenticationType = 2;
        given->connectionType = 3;
        given->selected = true;
        store.addAccountWithAccount(given);
        store.addAccountWithServer("mail.example.org", "bob", "", "bob@example.org", "Bob");
        pf::Error error;
        // A successful save clears the modified flag; the error text is printed only if the
        // assertion fails.
        ASSERT_TRUE(store.save(&error)) << error.localizedDescription;
        EXPECT_FALSE(store.isModified());
    }
    const std::string text = fileText();
    EXPECT_NE(text.find("ann@example.com"), std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    // The file is also searched for the word "password", so not even an empty password key may be
    // written.
    EXPECT_EQ(text.find("password"), std::string::npos);
    EXPECT_EQ(secret("SMTP smtp.example.com ann"), "s3cret pass");
    EXPECT_EQ(secret("SMTP mail.example.org bob"), std::nullopt);  // no password, no item

    // A new store reads the file back and fills each password from the keychain item named after
    // the account's server and user.
    VTSMTPAccounts again;
    EXPECT_EQ(ids(again), (std::vector<std::string>{"1", "2"}));
    auto ann = again.getAccountWithId("1");
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->server, "smtp.example.com");
    EXPECT_EQ(ann->username, "ann");
    EXPECT_EQ(ann->password, "s3cret pass");
    EXPECT_EQ(ann->emailaddress, "ann@example.com");
    EXPECT_EQ(ann->displayName, "Ann Example");
    EXPECT_EQ(ann->port, 465);
    EXPECT_FALSE(ann->useSSL);
    EXPECT_EQ(ann->authenticationType, 2);
    EXPECT_EQ(ann->connectionType, 3);
    EXPECT_FALSE(ann->selected);  // never archived
    EXPECT_EQ(again.getAccountWithId("2")->password, "");
    EXPECT_EQ(again.getAccountWithId("3"), nullptr);
    EXPECT_EQ(again.getAccountWithId(" 1"), nullptr);  // ids compare exactly
}

TEST_F(VTSMTPAccountsTest, AnArchiveOfOnlyTextsReadsWithTheDefaultsAndTheKeychainsPassword) {
    storeSecret("SMTP smtp.example.com ann", "from the keychain");
    // The archive holds only id, server and user, so every other field must come from the
    // decoder's defaults: port 587, SSL on and both type codes 1.
    writeArchive({{{"accountId", "1"}, {"server", "smtp.example.com"}, {"username", "ann"}}});
    VTSMTPAccounts store;
    ASSERT_EQ(store.getAllAccounts().size(), 1u);
    const auto& a = *store.getAllAccounts()[0];
    EXPECT_EQ(a.port, 587);
    EXPECT_TRUE(a.useSSL);
    EXPECT_EQ(a.authenticationType, 1);
    EXPECT_EQ(a.connectionType, 1);
    EXPECT_EQ(a.password, "from the keychain");
    // Filling the password from the keychain during load does not count as a change.
    EXPECT_FALSE(store.isModified());
}

TEST_F(VTSMTPAccountsTest, AChangedServerOrUserNameMovesThePassword) {
    const struct {
        const char* name;
        const char* server;
        const char* user;
        bool otherAccountKeepsOldName;
    } cases[] = {
        {"server", "smtp.new.example", "ann", false},
        {"user name", "smtp.example.com", "anne", false},
        {"both, the old item still used by another account", "smtp.new.example", "anne", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file());
        // Each case starts with no item under the old name, so an item left over from an earlier
        // case cannot satisfy the checks below.
        ASSERT_TRUE(Keychain::store()->remove("SMTP smtp.example.com ann", ""));
        {
            VTSMTPAccounts store;
            store.addAccountWithServer("smtp.example.com", "ann", "pw", "", "");
            // In the third case a second account with the same server and user shares the old
            // item, so moving account 1 must leave that item in place.
            if (c.otherAccountKeepsOldName) store.addAccountWithServer("smtp.example.com", "ann", "pw", "", "");
            ASSERT_TRUE(store.save());
        }
        VTSMTPAccounts store;
        // The edit keeps the same password and changes only the server and user, so the secret
        // must end up under the new name.
        auto edited = std::make_shared<VTSMTPAccount>("1", c.server, c.user, "pw", "", "");
        store.updateAccount(edited);
        ASSERT_TRUE(store.save());
        const std::string moved = VTSMTPAccount::keychainIdentifier(c.server, c.user);
        EXPECT_EQ(secret(moved), "pw");
        EXPECT_EQ(secret("SMTP smtp.example.com ann"),
                  c.otherAccountKeepsOldName ? std::optional<std::string>("pw") : std::nullopt);
        // Removing the moved item resets the keychain for the next case.
        EXPECT_TRUE(Keychain::store()->remove(moved, ""));
    }
}

TEST_F(VTSMTPAccountsTest, AnUpdateTakesEveryFieldButTheIdAndTheSelection) {
    VTSMTPAccounts store;
    store.addAccountWithServer("smtp.example.com", "ann", "pw", "ann@example.com", "Ann");
    auto edited = std::make_shared<VTSMTPAccount>("1", "mail.example.org", "bob", "new pw", "bob@example.org", "Bob");
    edited->port = 465;
    edited->useSSL = false;
    edited->authenticationType = 2;
    edited->connectionType = 3;
    edited->selected = true;
    store.updateAccount(edited);

    auto stored = store.getAccountWithId("1");
    ASSERT_TRUE(stored);
    // The stored pointer differs from the one passed in, so updateAccount does not keep the
    // caller's object.
    EXPECT_NE(stored, edited);
    EXPECT_EQ(stored->server, "mail.example.org");
    EXPECT_EQ(stored->username, "bob");
    EXPECT_EQ(stored->password, "new pw");
    EXPECT_EQ(stored->emailaddress, "bob@example.org");
    EXPECT_EQ(stored->displayName, "Bob");
    EXPECT_EQ(stored->port, 465);
    EXPECT_FALSE(stored->useSSL);
    EXPECT_EQ(stored->authenticationType, 2);
    EXPECT_EQ(stored->connectionType, 3);
    // The selection set on the edit is not taken over.
    EXPECT_FALSE(stored->selected);
    // Updating an existing id changes that account in place and adds none.
    EXPECT_EQ(store.getAllAccounts().size(), 1u);
}

TEST_F(VTSMTPAccountsTest, AnOlderArchiveWithPasswordsIsRewrittenWithoutThem) {
    // Account 1 carries a clear-text password in the file, as older archives did, while account 2
    // relies on the keychain.
    writeArchive({{{"accountId", "1"}, {"server", "smtp.example.com"}, {"username", "ann"}, {"password", "clear pw"}},
                  {{"accountId", "2"}, {"server", "smtp.example.com"}, {"username", "bob"}}});
    storeSecret("SMTP smtp.example.com bob", "bob's");

    // Without a keychain that keeps secrets, the file stays as it is.
    Keychain::setStore(Keychain::unavailableStore());
    {
        VTSMTPAccounts store;
        EXPECT_EQ(store.getAccountWithId("1")->password, "clear pw");
        // Reading a clear-text password marks the store modified, yet with no usable keychain the
        // file still holds the password after the block ends.
        EXPECT_TRUE(store.isModified());
    }
    EXPECT_NE(fileText().find("clear pw"), std::string::npos);

    useKeychainFile();
    {
        // With the keychain back, loading moves the clear-text password into the keychain and
        // leaves no unsaved change, and after the block the file no longer holds it.
        VTSMTPAccounts store;
        EXPECT_EQ(store.getAccountWithId("1")->password, "clear pw");
        EXPECT_EQ(store.getAccountWithId("2")->password, "bob's");
        EXPECT_FALSE(store.isModified());
    }
    EXPECT_EQ(fileText().find("clear pw"), std::string::npos);
    EXPECT_EQ(fileText().find("password"), std::string::npos);
    EXPECT_EQ(secret("SMTP smtp.example.com ann"), "clear pw");
    // A later load can now find the password only through the keychain.
    VTSMTPAccounts later;
    EXPECT_EQ(later.getAccountWithId("1")->password, "clear pw");
}

TEST_F(VTSMTPAccountsTest, DeletingAnAccountDeletesItsPasswordUnlessAnotherUsesIt) {
    VTSMTPAccounts store;
    store.addAccountWithServer("smtp.example.com", "ann", "pw", "", "");
    store.addAccountWithServer("smtp.example.com", "ann", "pw", "", "");
    store.addAccountWithServer("smtp.example.com", "bob", "bob pw", "", "");
    ASSERT_TRUE(store.save());

    store.deleteAccountWithId("9");  // no such account: nothing changes
    EXPECT_EQ(ids(store), (std::vector<std::string>{"1", "2", "3"}));
    store.deleteAccountWithId("3");
    EXPECT_EQ(secret("SMTP smtp.example.com bob"), std::nullopt);  // at once
    store.deleteAccountWithId("1");
    EXPECT_EQ(secret("SMTP smtp.example.com ann"), "pw");  // account 2 still uses it
    store.deleteAccountWithId("2");
    EXPECT_EQ(secret("SMTP smtp.example.com ann"), std::nullopt);
    // The deletions mark the store modified, while the keychain items were already removed without
    // a save.
    EXPECT_TRUE(store.isModified());
    EXPECT_TRUE(ids(store).empty());
}

TEST_F(VTSMTPAccountsTest, ASaveThatCannotKeepThePasswordWritesNothing) {
    VTSMTPAccounts store;
    store.addAccountWithServer("smtp.example.com", "ann", "pw", "", "");
    // The keychain is switched to an unavailable one after the account is added, so the save
    // cannot store the password.
    Keychain::setStore(Keychain::unavailableStore());
    pf::Error error;
    EXPECT_FALSE(store.save(&error));
    // The error message must name the user whose password could not be stored.
    EXPECT_NE(error.localizedDescription.find("ann"), std::string::npos) << error.localizedDescription;
    EXPECT_TRUE(store.isModified());
    // No file is written at all, so no account reaches disk without its password.
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(VTSMTPAccountsTest, AnUnreadableFileIsMovedAsideAndTheListStartsEmpty) {
    fs::create_directories(file().parent_path());
    tabulink::test::writeFileBytes(file(), "not a property list");
    VTSMTPAccounts store;
    EXPECT_TRUE(store.getAllAccounts().empty());
    EXPECT_FALSE(fs::exists(file()));
    // The unreadable file is renamed with an ".unreadable" suffix, not deleted or overwritten.
    EXPECT_TRUE(fs::exists(file().string() + ".unreadable"));
}

}  // namespace
