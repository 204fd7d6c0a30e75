#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/security/SecretStore.h"

namespace pf::security {

// Generic-password items in one file, encrypted with AES-256-GCM under a key
// derived with scrypt from a passphrase. The file holds no byte of any
// secret, account name or label in the clear; the whole item list is one
// ciphertext, so nothing about the items can be read or changed without the
// passphrase. Every change rewrites the file atomically (written beside it,
// then renamed); a new file gets mode 0600, and the file and its folder are
// only ever tightened (group and others lose every right; the owner's rights
// stay as the user set them). Temporary copies that saves cut short left
// beside the file are removed when the store is made.
//
// File layout (all fields fixed size, in order):
//   "TLKEYCH\0"   magic, 8 bytes
//   version       1 byte, 1
//   cost          1 byte, log2 of scrypt's N (r = 8, p = 1)
//   salt          16 bytes, made afresh for each new file
//   check         16 bytes, the second half of the scrypt output: a wrong
//                 passphrase is told apart from a damaged file
//   nonce         12 bytes, made afresh for every write
//   ciphertext    the item list as JSON
//   tag           16 bytes; the header above is authenticated with it
//
// The passphrase is asked of `passphrase` at most once per store, and only
// when a file must be opened or made; a store without a file finds nothing
// without asking. The derived key is kept in memory for the store's life.
//
// Thread safety: any thread; one operation at a time.
class EncryptedFileStore : public SecretStore {
public:
    static constexpr int kDefaultCostLog2 = 15;  // N = 32768: 32 MiB and some 0.1 s per derivation
    static constexpr int kMinCostLog2 = 10;      // files with a lower cost are refused as damaged
    static constexpr int kMaxCostLog2 = 20;

    // Gives the passphrase, or nullopt (with a reason for the user) when there
    // is none. `creating` is true when the passphrase will make a new file.
    struct PassphraseAnswer {
        std::optional<std::string> passphrase;
        std::string reason;        // why there is none
        bool mayAskAgain = false;  // none, but another question may give one (two typed differ)
    };
    using PassphraseSource = std::function<PassphraseAnswer(bool creating)>;

    // `where` says in the description where the passphrase comes from
    // ("from TABULINK_KEYCHAIN_PASSPHRASE").
    EncryptedFileStore(std::filesystem::path path, PassphraseSource passphrase, std::string where,
                       int costLog2 = kDefaultCostLog2);
    ~EncryptedFileStore() override;

    // The file for a home's library folder: Library/Keychain/secrets.keychain.
    static std::filesystem::path defaultPath(const std::filesystem::path& library);

    std::string description() const override;
    std::optional<GenericPassword> find(const std::string& account, const std::string& accessGroup,
                                        Error* error = nullptr) override;
    [[nodiscard]] bool save(const GenericPassword& item, Error* error = nullptr) override;
    [[nodiscard]] bool remove(const std::string& account, const std::string& accessGroup,
                              Error* error = nullptr) override;
    std::optional<std::vector<std::string>> accountNames(const std::string& accessGroup,
                                                         Error* error = nullptr) override;

    // Opens the file now, asking for the passphrase if it has not been
    // asked (a missing file is made, empty, under a new passphrase), so a
    // terminal is asked before anything else reads from it. False with the
    // error when the file cannot be opened with the passphrase given.
    [[nodiscard]] bool open(Error* error = nullptr);

    const std::filesystem::path& path() const { return path_; }

    // Lets go of the passphrase and its key, so the next opening asks again:
    // after open() failed on a wrong one.
    void forgetPassphrase();
    // Whether the last question gave no passphrase but asking again may.
    bool mayAskAgain();

private:
    struct Key {
        std::array<std::uint8_t, 32> encryption{};
        std::array<std::uint8_t, 16> check{};
    };

    // The items of the file (none when there is no file). nullopt and the
    // error when it cannot be opened.
    std::optional<std::vector<GenericPassword>> readItems(Error* error);
    bool writeItems(const std::vector<GenericPassword>& items, Error* error);
    // The key for the salt and cost, derived once and kept.
    std::optional<Key> keyFor(const std::array<std::uint8_t, 16>& salt, int costLog2, bool creating, Error* error);
    std::optional<std::string> passphraseFor(bool creating, Error* error);

    const std::filesystem::path path_;
    const PassphraseSource passphraseSource_;
    const std::string where_;
    const int costLog2_;

    std::mutex mutex_;  // guards everything below and the file itself
    bool asked_ = false;
    std::optional<std::string> passphrase_;  // wiped when the store goes
    std::string noPassphraseReason_;
    bool mayAskAgain_ = false;
    // The derived key and what it was derived from.
    std::optional<Key> key_;
    std::array<std::uint8_t, 16> keySalt_{};
    int keyCostLog2_ = 0;
};

}  // namespace pf::security
