#pragma once

#include <memory>
#include <string>

#include "platform/security/SecretStore.h"

namespace pf::security {

// Where the process keeps its generic-password items, chosen once:
//   1. the desktop Secret Service, when one answers on the session bus;
//   2. otherwise the encrypted file Library/Keychain/secrets.keychain of the
//      current home, under the passphrase in $TABULINK_KEYCHAIN_PASSPHRASE,
//      or asked once on the terminal when standard input is one;
//   3. otherwise no store: every item reads as absent, and saving fails with
//      a message saying what to set up; nothing is stored anywhere.
//
// Thread safety: any thread. Choose after the sandbox home is set.
class Keychain {
public:
    static constexpr const char* kPassphraseVariable = "TABULINK_KEYCHAIN_PASSPHRASE";

    // The store in use; chosen on the first call (or after setStore(nullptr)).
    static std::shared_ptr<SecretStore> store();
    // Puts `store` in use (tests give each case its own); null chooses again
    // on the next call.
    static void setStore(std::shared_ptr<SecretStore> store);

    // The choice above, made now from the environment and the current home.
    static std::shared_ptr<SecretStore> chooseStore();
    // The store of the last case: finds nothing, keeps nothing.
    static std::shared_ptr<SecretStore> unavailableStore();

    // One line for the program's start: "Secrets: the desktop Secret Service".
    static std::string storeDescription();

    // When the store asks for its passphrase on the terminal, asks now
    // (EncryptedFileStore::open), before the program reads any command from
    // that terminal. True when there is nothing to ask or the store opened;
    // false with the reason otherwise (the store then keeps failing, and
    // says why, wherever a secret is needed).
    static bool openBeforeCommands(Error* error);
};

}  // namespace pf::security
