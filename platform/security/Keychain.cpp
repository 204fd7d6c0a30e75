/*
 * Chooses the process-wide secret store, holds it, and asks a terminal-backed store for its
 * passphrase before any command is read. chooseStore tries the desktop Secret Service, then an
 * encrypted file whose passphrase comes from the environment variable, then the same file with the
 * passphrase asked on the terminal when standard input is one, and otherwise a store that keeps
 * nothing. store() makes that choice lazily under gMutex and hands every caller the same shared
 * pointer until setStore replaces it. openBeforeCommands acts only when the chosen store is a
 * TerminalFileStore and retries its open() up to kPassphraseAttempts answers.
 */
#include "platform/security/Keychain.h"

#include <cstdlib>
#include <mutex>

#include <unistd.h>

#include "platform/foundation/Sandbox.h"
#include "platform/security/EncryptedFileStore.h"
#include "platform/security/SecretServiceStore.h"
#include "platform/security/TerminalPassphrase.h"

namespace pf::security {
namespace {

// The store of last resort: find reports not found, save fails with advice on what to set up, and
// listing gives an empty list.
class UnavailableStore : public SecretStore {
public:
    std::string description() const override {
        return std::string("none can be saved: no desktop Secret Service answers and ") +
               Keychain::kPassphraseVariable + " is not set";
    }
    std::optional<GenericPassword> find(const std::string& account, const std::string&, Error* error) override {
        if (error) *error = secretStoreError(kErrSecItemNotFound, "No secret is kept for " + account + ".");
        return std::nullopt;
    }
    bool save(const GenericPassword&, Error* error) override {
        if (error)
            *error = secretStoreError(
                kErrSecNotAvailable,
                std::string("The secret was not saved: there is no place to keep it safely. Start a desktop "
                            "Secret Service (such as gnome-keyring), or set ") +
                    Keychain::kPassphraseVariable + " to a passphrase that encrypts a secret file.");
        return false;
    }
    // Removal succeeds because nothing is ever kept, so the item is already absent.
    bool remove(const std::string&, const std::string&, Error*) override { return true; }
    std::optional<std::vector<std::string>> accountNames(const std::string&, Error*) override {
        return std::vector<std::string>{};
    }
};

// The secret file when its passphrase is asked on the terminal.
class TerminalFileStore : public EncryptedFileStore {
public:
    explicit TerminalFileStore(const std::filesystem::path& path)
        : EncryptedFileStore(path, terminalPassphraseSource(path, STDIN_FILENO, STDERR_FILENO),
                             "asked on the terminal") {}
};

std::mutex gMutex;
// Null until the first store() call, and again after setStore(nullptr), which makes the next call
// choose afresh.
std::shared_ptr<SecretStore> gStore;  // guarded by gMutex

}  // namespace

Error secretStoreError(long code, const std::string& description) {
    return Error{kOSStatusErrorDomain, code, description, {}};
}

std::optional<std::vector<std::string>> SecretStore::accountNames(const std::string&, Error*) { return std::nullopt; }

std::shared_ptr<SecretStore> Keychain::unavailableStore() { return std::make_shared<UnavailableStore>(); }

std::shared_ptr<SecretStore> Keychain::chooseStore() {
    if (auto service = SecretServiceStore::connect()) return service;
    const auto path = EncryptedFileStore::defaultPath(Sandbox::library());
    // An empty variable counts as unset, so the choice falls through to the terminal or to no
    // store.
    if (const char* p = std::getenv(kPassphraseVariable); p && *p) {
        // The value is copied into the lambda, so every question gets this same passphrase, even
        // if the environment changes later; mayAskAgain stays false.
        std::string passphrase = p;
        return std::make_shared<EncryptedFileStore>(
            path,
            [passphrase](bool) { return EncryptedFileStore::PassphraseAnswer{passphrase, ""}; },
            std::string("from ") + kPassphraseVariable);
    }
    if (::isatty(STDIN_FILENO)) return std::make_shared<TerminalFileStore>(path);
    return unavailableStore();
}

Keychain::StartOpening Keychain::openBeforeCommands(Error* error) {
    // Only a terminal-asking store is opened here; any other store, including a file store fed
    // from the environment, counts as Opened without being opened.
    auto asking = std::dynamic_pointer_cast<TerminalFileStore>(store());
    if (!asking) return StartOpening::Opened;
    // With kPassphraseAttempts at 3, a wrong first answer prints "2 tries left", a wrong second
    // prints "1 try left", and a wrong third returns GaveUp.
    for (int answers = 1;; ++answers) {
        Error failed;
        if (asking->open(&failed)) return StartOpening::Opened;
        // Asked again only where another answer may open it: a wrong
        // passphrase, or two for a new file that differ. An empty answer
        // or the end of the input means the person does not want to.
        const bool again = failed.code == kErrSecAuthFailed || asking->mayAskAgain();
        if (!again || answers == kPassphraseAttempts) {
            if (error) *error = failed;
            // GaveUp when another answer might still have worked but the attempts ran out;
            // NotOpened when no further answer could help.
            return again ? StartOpening::GaveUp : StartOpening::NotOpened;
        }
        const int left = kPassphraseAttempts - answers;
        const std::string tell = failed.localizedDescription + " Try again (" + std::to_string(left) +
                                 (left == 1 ? " try" : " tries") + " left).\n";
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, tell.data(), tell.size());
        // Without this, the next open() would reuse the rejected passphrase instead of asking
        // again.
        asking->forgetPassphrase();
    }
}

std::shared_ptr<SecretStore> Keychain::store() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gStore) gStore = chooseStore();
    return gStore;
}

void Keychain::setStore(std::shared_ptr<SecretStore> store) {
    std::lock_guard<std::mutex> lock(gMutex);
    gStore = std::move(store);
}

std::string Keychain::storeDescription() { return "Secrets: " + store()->description(); }

}  // namespace pf::security
