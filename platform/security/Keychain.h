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

    // How many answers at the terminal a start takes before it gives up.
    static constexpr int kPassphraseAttempts = 3;

    enum class StartOpening {
        Opened,     // nothing to ask, or the store opened
        NotOpened,  // no passphrase was given, or the file cannot be read: the
                    // store keeps failing, and says why, wherever a secret is needed
        GaveUp,     // kPassphraseAttempts answers in turn did not open (or make) it
    };

    // When the store asks for its passphrase on the terminal, asks now
    // (EncryptedFileStore::open), before the program reads any command from
    // that terminal. A passphrase that does not open the file (or, for a new
    // file, two that differ) is said on the terminal and asked again, up to
    // kPassphraseAttempts answers; an empty answer or the end of the input
    // stops the asking. The reason in `error` unless Opened.
    static StartOpening openBeforeCommands(Error* error);
};

}  // namespace pf::security
