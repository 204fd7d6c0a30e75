/*
 * Checks how Keychain picks a secret store from the environment. With no session bus and no
 * passphrase variable, the chosen store refuses to save, writes nothing and names both ways to set
 * one up. With a passphrase in the environment, it chooses an encrypted file under the temporary
 * home. The fixture clears the bus and runtime-directory variables for each case, and TearDown
 * removes any store installed with setStore.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Sandbox.h"
#include "platform/security/EncryptedFileStore.h"
#include "platform/security/Keychain.h"
#include "tests/support/TestSupport.h"

namespace {

using pf::security::Keychain;

// Sets or clears an environment variable for the length of a case.
class ScopedEnv {
public:
    // The old value is saved before anything changes, so the destructor can put it back; a null
    // value unsets the variable instead of setting it.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the literals and the Keychain
    // constant used here do.
    const char* name_;
    // Empty when the variable was unset beforehand, so the destructor unsets it again instead of
    // leaving an empty string behind.
    std::optional<std::string> old_;
};

class KeychainTest : public tabulink::test::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        if (::isatty(STDIN_FILENO)) GTEST_SKIP() << "standard input is a terminal: the store would ask on it";
    }
    // Without this, the store installed by a case would still be returned by Keychain::store() in
    // the next case.
    void TearDown() override { Keychain::setStore(nullptr); }

    // No session bus for these cases, whatever the machine has.
    ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    // These members are built before SetUp runs, so both variables are already cleared when a case
    // calls chooseStore.
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", nullptr};
};

TEST_F(KeychainTest, WithoutAnyStoreSavingFailsSayingWhatToSetUp) {
    ScopedEnv passphrase(Keychain::kPassphraseVariable, nullptr);
    // With neither a bus nor a passphrase, this is the store that can only fail.
    auto store = Keychain::chooseStore();
    pf::Error error;
    EXPECT_FALSE(store->save(pf::security::GenericPassword{"acct", "", "", "", "secret"}, &error));
    EXPECT_EQ(error.code, pf::security::kErrSecNotAvailable);
    EXPECT_NE(error.localizedDescription.find("Secret Service"), std::string::npos) << error.localizedDescription;
    EXPECT_NE(error.localizedDescription.find("TABULINK_KEYCHAIN_PASSPHRASE"), std::string::npos);
    EXPECT_FALSE(store->find("acct", ""));
    // Nothing anywhere under the home.
    for (const auto& e : std::filesystem::recursive_directory_iterator(home()))
        EXPECT_FALSE(e.is_regular_file()) << e.path();

    Keychain::setStore(store);
    // rfind with position 0 only matches at the start, so this checks that the description begins
    // with the phrase.
    EXPECT_EQ(Keychain::storeDescription().rfind("Secrets: none can be saved", 0), 0u) << Keychain::storeDescription();
}

TEST_F(KeychainTest, APassphraseInTheEnvironmentChoosesTheEncryptedFileOfTheHome) {
    ScopedEnv passphrase(Keychain::kPassphraseVariable, "from the environment");
    auto store = Keychain::chooseStore();
    auto* file = dynamic_cast<pf::security::EncryptedFileStore*>(store.get());
    ASSERT_NE(file, nullptr);
    // The file sits at the default path under the sandbox library of the temporary home.
    EXPECT_EQ(file->path(), pf::security::EncryptedFileStore::defaultPath(pf::Sandbox::library()));
    ASSERT_TRUE(store->save(pf::security::GenericPassword{"acct", "", "", "", "secret"}));
    EXPECT_TRUE(std::filesystem::is_regular_file(file->path()));

    Keychain::setStore(store);
    EXPECT_EQ(Keychain::store(), store);
    const std::string line = Keychain::storeDescription();
    EXPECT_NE(line.find(file->path().string()), std::string::npos) << line;
    EXPECT_NE(line.find("TABULINK_KEYCHAIN_PASSPHRASE"), std::string::npos) << line;
}

}  // namespace
