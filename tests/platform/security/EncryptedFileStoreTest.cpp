/*
 * Tests a password store kept as one encrypted file. Items made of account, group and secret are
 * saved, found, removed and listed through an EncryptedFileStore that gets its passphrase from a
 * callback. Each test opens stores on the same path under a temporary folder at the lowest
 * key-derivation cost, and asked_ counts the callback's calls. The tests fix how a wrong
 * passphrase, a missing passphrase or a changed file is refused without the file being rewritten,
 * that nothing readable is left in the file, and how file and folder rights are narrowed on save.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Base64.h"
#include "platform/security/EncryptedFileStore.h"
#include "tests/support/TestSupport.h"

namespace {

using pf::security::EncryptedFileStore;
using pf::security::GenericPassword;
namespace fs = std::filesystem;

// The lowest cost the store accepts keeps each derivation short; the format
// and the checks are the same at every cost.
constexpr int kTestCost = EncryptedFileStore::kMinCostLog2;

const char* kSecret = "s3cret-T0ken\xE2\x82\xAC+/=";  // with a euro sign and Base64's own symbols

class EncryptedFileStoreTest : public testing::Test {
protected:
    // defaultPath() is given the temporary Library folder, so every store in a test opens the same
    // file there.
    fs::path path() const { return EncryptedFileStore::defaultPath(dir_.path() / "Library"); }

    // A store whose passphrase source counts how often it is asked.
    std::shared_ptr<EncryptedFileStore> open(const std::string& passphrase) {
        // The callback ignores whether the file is being made and always answers with the given
        // passphrase and an empty reason. asked_ counts each call so tests can check how often a
        // store asks.
        return std::make_shared<EncryptedFileStore>(
            path(),
            [this, passphrase](bool) {
                ++asked_;
                return EncryptedFileStore::PassphraseAnswer{passphrase, ""};
            },
            "given by the test", kTestCost);
    }

    // The raw file as a string, for comparing before and after or searching for clear text.
    std::string fileBytes() const {
        auto bytes = tabulink::test::readFileBytes(path());
        return std::string(bytes.begin(), bytes.end());
    }

    // Builds an item from account, group and secret. The two middle strings stay empty.
    static GenericPassword item(const std::string& account, const std::string& secret,
                                const std::string& group = "") {
        return GenericPassword{account, group, "", "", secret};
    }

    tabulink::test::TempDir dir_;
    int asked_ = 0;
};

// Items are keyed by account and group together: the same account in group.b is a separate item, a
// secret with a NUL byte is stored whole, and saving under an existing key replaces it. A second
// store with the same passphrase reads them back.
TEST_F(EncryptedFileStoreTest, KeepsItemsAcrossStoresWithTheSamePassphrase) {
    {
        auto store = open("correct horse");
        ASSERT_TRUE(store->save(item("SMSService Twilio AC1", kSecret)));
        ASSERT_TRUE(store->save(item("SMSService Twilio AC1", "other group", "group.b")));
        ASSERT_TRUE(store->save(item("SMSService Nexmo key", std::string("a\0b", 3))));
        // Replacing keeps one item under the name.
        ASSERT_TRUE(store->save(item("SMSService Nexmo key", "replaced")));
        ASSERT_TRUE(store->remove("gone", ""));  // absent: no error
    }
    auto store = open("correct horse");
    auto found = store->find("SMSService Twilio AC1", "");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->secret, kSecret);
    EXPECT_EQ(store->find("SMSService Twilio AC1", "group.b")->secret, "other group");
    EXPECT_EQ(store->find("SMSService Nexmo key", "")->secret, "replaced");

    ASSERT_TRUE(store->remove("SMSService Twilio AC1", ""));
    pf::Error error;
    EXPECT_FALSE(store->find("SMSService Twilio AC1", "", &error));
    EXPECT_EQ(error.code, pf::security::kErrSecItemNotFound);
    // Removing one key leaves the same account in another group.
    EXPECT_TRUE(store->find("SMSService Twilio AC1", "group.b"));
    EXPECT_EQ(asked_, 2);  // once per store
}

// With no file, find and remove answer from nothing: not found, nothing to remove, no passphrase
// asked and no file made.
TEST_F(EncryptedFileStoreTest, WithoutAFileFindsNothingWithoutAskingForThePassphrase) {
    auto store = open("pw");
    pf::Error error;
    EXPECT_FALSE(store->find("x", "", &error));
    EXPECT_EQ(error.code, pf::security::kErrSecItemNotFound);
    EXPECT_TRUE(store->remove("x", ""));
    EXPECT_EQ(asked_, 0);
    EXPECT_FALSE(fs::exists(path()));
}

// A wrong passphrase is reported as kErrSecAuthFailed, not as damage, and the message names the
// file.
TEST_F(EncryptedFileStoreTest, WrongPassphraseIsRefusedClearlyAndTheFileIsKept) {
    ASSERT_TRUE(open("right")->save(item("acct", kSecret)));
    const std::string before = fileBytes();

    auto store = open("wrong");
    pf::Error error;
    EXPECT_FALSE(store->find("acct", "", &error));
    EXPECT_EQ(error.code, pf::security::kErrSecAuthFailed);
    EXPECT_NE(error.localizedDescription.find("passphrase does not open"), std::string::npos)
        << error.localizedDescription;
    EXPECT_NE(error.localizedDescription.find(path().string()), std::string::npos);
    // A save under the wrong passphrase would lose every other secret.
    EXPECT_FALSE(store->save(item("new", "x"), &error));
    EXPECT_EQ(error.code, pf::security::kErrSecAuthFailed);
    // The file is byte-for-byte unchanged after the refused save.
    EXPECT_EQ(fileBytes(), before);
}

// open() asks for the passphrase once whatever the outcome, and a regular file exists afterwards
// in all three cases: newly made when there was none, or the one already there.
TEST_F(EncryptedFileStoreTest, OpeningAsksOnceAndMakesAMissingFile) {
    const struct {
        const char* name;
        bool fileBefore;
        const char* passphrase;
        bool opens;
        long code;
    } cases[] = {
        {"no file yet: made under the new passphrase", false, "first", true, 0},
        {"the file's own passphrase", true, "right", true, 0},
        {"a wrong passphrase", true, "wrong", false, pf::security::kErrSecAuthFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the Library folder gives each case a fresh start. The first case has no file at
        // all.
        fs::remove_all(dir_.path() / "Library");
        if (c.fileBefore) {
            ASSERT_TRUE(open("right")->save(item("acct", kSecret)));
        }
        // asked_ is reset after the setup save, so only the store under test is counted.
        asked_ = 0;
        auto store = open(c.passphrase);
        pf::Error error;
        EXPECT_EQ(store->open(&error), c.opens) << error.localizedDescription;
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(asked_, 1);
        EXPECT_TRUE(fs::is_regular_file(path()));
        // Later uses ask nothing more.
        (void)store->find("acct", "", &error);
        EXPECT_EQ(asked_, 1);
    }
    // The file made on opening takes the passphrase it was made with.
    fs::remove_all(dir_.path() / "Library");
    // Opening alone writes the file. A later store under the same passphrase can save into it, and
    // another passphrase is refused.
    ASSERT_TRUE(open("made")->open());
    EXPECT_TRUE(open("made")->save(item("acct", "x")));
    pf::Error error;
    EXPECT_FALSE(open("other")->find("acct", "", &error));
    EXPECT_EQ(error.code, pf::security::kErrSecAuthFailed);
}

TEST_F(EncryptedFileStoreTest, NoPassphraseMeansNothingIsStored) {
    // The advice fits the reason: the variable where nobody gives one, none
    // where another question may still give one.
    const struct {
        const char* reason;
        bool mayAskAgain;
        const char* says;
        bool namesTheVariable;
    } cases[] = {
        {"nobody answered", false, "cannot be opened: nobody answered.", true},
        {"the two passphrases typed differ", true, "No secret file was made at ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        asked_ = 0;
        // The callback gives no passphrase, and creating is true because no file exists.
        auto store = std::make_shared<EncryptedFileStore>(
            path(),
            [this, &c](bool creating) {
                ++asked_;
                EXPECT_TRUE(creating);
                return EncryptedFileStore::PassphraseAnswer{std::nullopt, c.reason, c.mayAskAgain};
            },
            "from nowhere", kTestCost);
        pf::Error error;
        // The save fails with kErrSecNotAvailable, and the message carries the callback's reason.
        EXPECT_FALSE(store->save(item("acct", kSecret), &error));
        EXPECT_EQ(error.code, pf::security::kErrSecNotAvailable);
        EXPECT_NE(error.localizedDescription.find(c.reason), std::string::npos) << error.localizedDescription;
        EXPECT_NE(error.localizedDescription.find(c.says), std::string::npos) << error.localizedDescription;
        EXPECT_EQ(error.localizedDescription.find("TABULINK_KEYCHAIN_PASSPHRASE") != std::string::npos,
                  c.namesTheVariable)
            << error.localizedDescription;
        // A second save also fails, and no file appears.
        EXPECT_FALSE(store->save(item("acct", kSecret)));
        EXPECT_EQ(asked_, 1);  // asked once, not at every save
        EXPECT_FALSE(fs::exists(path()));
    }
}

// One bit is flipped in each part of a good file, and the file is also cut short, lengthened by
// one byte and replaced by unrelated content. Each variant must fail to read, save and remove, and
// the file must stay exactly as written.
TEST_F(EncryptedFileStoreTest, ChangedFilesAreRefusedAndNeverOverwritten) {
    ASSERT_TRUE(open("pw")->save(item("acct", kSecret)));
    const std::string good = fileBytes();
    // More than 70 bytes are needed so that every fixed offset below, the last at 60, lies inside
    // the file.
    ASSERT_GT(good.size(), 70u);
    // The tag is taken as the last 16 bytes of the file.
    const std::size_t tagStart = good.size() - 16;
    const struct {
        const char* name;
        std::size_t offset;  // byte flipped; npos: the change below
        std::string replacement;
    } cases[] = {
        {"magic", 0, ""},
        {"version", 8, ""},
        {"cost", 9, ""},
        {"salt", 12, ""},
        {"check", 30, ""},
        {"nonce", 50, ""},
        {"ciphertext", 60, ""},
        {"tag", tagStart + 3, ""},
        {"truncated", std::string::npos, good.substr(0, good.size() - 1)},
        {"too short", std::string::npos, good.substr(0, 40)},
        {"extended", std::string::npos, good + "x"},
        {"not ours", std::string::npos, "<?xml version=\"1.0\"?><plist/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bad = c.replacement;
        if (c.offset != std::string::npos) {
            bad = good;
            // XOR with 0x01 changes a single bit, the smallest change that must still be caught.
            bad[c.offset] = static_cast<char>(bad[c.offset] ^ 0x01);
        }
        tabulink::test::writeFileBytes(path(), bad);
        auto store = open("pw");
        pf::Error error;
        EXPECT_FALSE(store->find("acct", "", &error));
        // A changed salt, cost or check value cannot be told from another
        // passphrase; everything else is reported as damage.
        EXPECT_TRUE(error.code == pf::security::kErrSecDecode || error.code == pf::security::kErrSecAuthFailed)
            << error.code;
        EXPECT_FALSE(store->save(item("new", "x")));
        EXPECT_FALSE(store->remove("acct", ""));
        EXPECT_EQ(fileBytes(), bad);
    }
    // Writing the good bytes back shows the store still reads them, so each failure came from the
    // change alone.
    tabulink::test::writeFileBytes(path(), good);
    EXPECT_EQ(open("pw")->find("acct", "")->secret, kSecret);
}

// Flipping the top bit 20 bytes from the end, before the 16-byte tag, under the right passphrase
// gives kErrSecDecode and a message calling the file damaged.
TEST_F(EncryptedFileStoreTest, DamageIsNamedAsSuch) {
    ASSERT_TRUE(open("pw")->save(item("acct", kSecret)));
    std::string bad = fileBytes();
    bad[bad.size() - 20] = static_cast<char>(bad[bad.size() - 20] ^ 0x80);  // inside the ciphertext
    tabulink::test::writeFileBytes(path(), bad);
    pf::Error error;
    EXPECT_FALSE(open("pw")->find("acct", "", &error));
    EXPECT_EQ(error.code, pf::security::kErrSecDecode);
    EXPECT_NE(error.localizedDescription.find("damaged"), std::string::npos) << error.localizedDescription;
}

// The secret, its Base64 form, a part of it and the account name must all be absent from the
// file's bytes. The file must be 0600 and its folder 0700, with nothing else in the folder.
TEST_F(EncryptedFileStoreTest, TheFileHoldsNothingInTheClearAndOnlyItsOwnerMayReadIt) {
    const std::string account = "SMSService Twilio ACaccountname";
    auto store = open("pw");
    ASSERT_TRUE(store->save(item(account, kSecret)));
    ASSERT_TRUE(store->save(item("second", kSecret)));  // a second write with a fresh nonce
    const std::string bytes = fileBytes();
    pf::Data secretData;
    secretData.bytes.assign(kSecret, kSecret + std::strlen(kSecret));
    for (const std::string& clear :
         {std::string(kSecret), pf::base64Encode(secretData), std::string("s3cret"), account, std::string("Twilio")}) {
        SCOPED_TRACE(clear);
        EXPECT_EQ(bytes.find(clear), std::string::npos);
    }
    struct stat st;
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The atomic writes leave no temporary file beside it.
    int entries = 0;
    // Counting every entry, hidden ones included, catches any temporary copy left behind.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(path().parent_path())) ++entries;
    EXPECT_EQ(entries, 1);
}

// A file opened to 0644 from outside is set back to 0600 by the next successful save.
TEST_F(EncryptedFileStoreTest, AFileOpenToOthersIsClosedOnTheNextSave) {
    ASSERT_TRUE(open("pw")->save(item("acct", kSecret)));
    ASSERT_EQ(::chmod(path().c_str(), 0644), 0);
    ASSERT_TRUE(open("pw")->save(item("acct", "new")));
    struct stat st;
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The store takes the rights of group and others, and never gives back a
// right the user took: a read-only file or folder stays read-only.
TEST_F(EncryptedFileStoreTest, TheFileAndItsFolderAreOnlyEverTightened) {
    // Worked case: a folder of 0555 and a file of 0444 become 0500 and 0400. The group and other
    // bits are removed, the owner's bits stay, and no write right is added.
    const struct {
        const char* name;
        mode_t folder, file;            // as the user left them
        mode_t folderAfter, fileAfter;  // after a save
    } cases[] = {
        {"open to others", 0777, 0666, 0700, 0600},
        {"the group may read", 0750, 0640, 0700, 0600},
        {"private", 0700, 0600, 0700, 0600},
        {"a read-only file", 0700, 0400, 0700, 0400},
        {"a read-only folder", 0500, 0600, 0500, 0600},
        {"both read-only for all", 0555, 0444, 0500, 0400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path().parent_path());
        ASSERT_TRUE(open("pw")->save(item("acct", kSecret)));
        ASSERT_EQ(::chmod(path().c_str(), c.file), 0);
        ASSERT_EQ(::chmod(path().parent_path().c_str(), c.folder), 0);
        (void)open("pw")->save(item("acct", "new"));  // may fail where the user forbade writing
        struct stat st;
        ASSERT_EQ(::stat(path().c_str(), &st), 0);
        // The mask 07777 includes the setuid, setgid and sticky bits, so none of them may appear
        // either.
        EXPECT_EQ(st.st_mode & 07777, c.fileAfter);
        ASSERT_EQ(::stat(path().parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.folderAfter);
        ::chmod(path().parent_path().c_str(), 0700);
    }
}

// What saves cut short left beside the file (old copies of the secrets,
// encrypted) goes when a store is made; nothing else does.
TEST_F(EncryptedFileStoreTest, LeftoverCopiesOfTheFileAreRemovedAtStart) {
    ASSERT_TRUE(open("pw")->save(item("acct", kSecret)));
    const fs::path folder = path().parent_path();
    // Names that differ from the removed ones in suffix length or prefix, plus an unrelated file.
    // All must survive.
    const std::string kept[] = {"notes.txt", ".secrets.keychain.toolong", ".other.keychain.AbC123"};
    for (const char* leftover : {".secrets.keychain.AbC123", ".secrets.keychain.x0Y9z8"})
        tabulink::test::writeFileBytes(folder / leftover, fileBytes());
    for (const auto& name : kept) tabulink::test::writeFileBytes(folder / name, "the user's");
    // Making the store alone, with no call on it, removes the leftovers.
    auto store = open("pw");
    EXPECT_FALSE(fs::exists(folder / ".secrets.keychain.AbC123"));
    EXPECT_FALSE(fs::exists(folder / ".secrets.keychain.x0Y9z8"));
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
    // The real file is untouched and still opens.
    EXPECT_EQ(store->find("acct", "")->secret, kSecret);
}

// A store with no file lists an empty group. Names are listed per group, and the test sorts them
// before comparing.
TEST_F(EncryptedFileStoreTest, ListsTheNamesOfAGroup) {
    auto store = open("pw");
    auto none = store->accountNames("");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    ASSERT_TRUE(store->save(item("a", "1")));
    ASSERT_TRUE(store->save(item("b", "2")));
    ASSERT_TRUE(store->save(item("c", "3", "group")));
    auto names = open("pw")->accountNames("");
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*open("pw")->accountNames("group"), std::vector<std::string>{"c"});
    pf::Error error;
    // Listing needs the file opened, so a wrong passphrase makes it fail.
    EXPECT_FALSE(open("wrong")->accountNames("", &error));
    EXPECT_EQ(error.code, pf::security::kErrSecAuthFailed);
}

// A symlink stands where the file should be and points at another file. The store refuses it as
// not a regular file, and the target's bytes stay unchanged.
TEST_F(EncryptedFileStoreTest, SomethingElseInThePlaceOfTheFileIsNotFollowed) {
    const fs::path elsewhere = dir_.path() / "elsewhere";
    tabulink::test::writeFileBytes(elsewhere, "not a secret file");
    fs::create_directories(path().parent_path());
    fs::create_symlink(elsewhere, path());
    auto store = open("pw");
    pf::Error error;
    EXPECT_FALSE(store->save(item("acct", kSecret), &error));
    EXPECT_NE(error.localizedDescription.find("not a regular file"), std::string::npos) << error.localizedDescription;
    EXPECT_FALSE(store->find("acct", ""));
    auto bytes = tabulink::test::readFileBytes(elsewhere);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "not a secret file");
}

// An empty account name is rejected with kErrSecParam, and no file is made.
TEST_F(EncryptedFileStoreTest, ItemsNeedAName) {
    pf::Error error;
    EXPECT_FALSE(open("pw")->save(item("", kSecret), &error));
    EXPECT_EQ(error.code, pf::security::kErrSecParam);
    EXPECT_FALSE(fs::exists(path()));
}

}  // namespace
