/*
 * Provides in-memory secret storage and leak checks for the SMS tests. MemoryStore stands in for
 * the keychain's backing store: a mutex-guarded map keyed by (account, group) that counts finds,
 * saves and removes, and fails reads or writes when its flags are set. KeychainHomeTest installs
 * one per case as the process-wide Keychain store on a temporary home, or switches to an encrypted
 * file store in that home. leakedForms lists the spellings a secret could take once written, and
 * filesHolding scans every regular file under a root for any of them.
 */
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Base64.h"
#include "platform/foundation/Sandbox.h"
#include "platform/security/EncryptedFileStore.h"
#include "platform/security/Keychain.h"
#include "tests/support/TestSupport.h"

namespace tabulink::test {

// A secret store in memory that counts its calls and fails on request.
class MemoryStore : public pf::security::SecretStore {
public:
    std::string description() const override { return "memory"; }
    // Counts every call, failing ones included. With failFinds set it reports an authentication
    // failure; otherwise a missing (account, group) pair gives an item-not-found error. When error
    // is null, only the nullopt tells of the failure.
    std::optional<pf::security::GenericPassword> find(const std::string& account, const std::string& group,
                                                      pf::Error* error) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++finds;
        if (failFinds) {
            if (error) *error = pf::security::secretStoreError(pf::security::kErrSecAuthFailed, "locked");
            return std::nullopt;
        }
        auto it = items.find({account, group});
        if (it == items.end()) {
            if (error) *error = pf::security::secretStoreError(pf::security::kErrSecItemNotFound, "none");
            return std::nullopt;
        }
        return it->second;
    }
    // Overwrites any item with the same account and access group, so saving twice keeps one entry.
    // With failWrites set the call is counted but nothing is stored.
    bool save(const pf::security::GenericPassword& item, pf::Error* error) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++saves;
        if (failWrites) {
            if (error) *error = pf::security::secretStoreError(pf::security::kErrSecIO, "the store is full");
            return false;
        }
        items[{item.account, item.accessGroup}] = item;
        return true;
    }
    // Removing an absent pair still succeeds, since erasing a missing map key does nothing.
    // failWrites gives the same I/O error as save.
    bool remove(const std::string& account, const std::string& group, pf::Error* error) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++removes;
        if (failWrites) {
            if (error) *error = pf::security::secretStoreError(pf::security::kErrSecIO, "the store is full");
            return false;
        }
        items.erase({account, group});
        return true;
    }
    // Not counted in finds. Names come in map order, sorted by account, and a group with no items
    // gives an empty vector rather than nullopt.
    std::optional<std::vector<std::string>> accountNames(const std::string& group, pf::Error* error) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (failFinds) {
            if (error) *error = pf::security::secretStoreError(pf::security::kErrSecAuthFailed, "locked");
            return std::nullopt;
        }
        std::vector<std::string> names;
        for (const auto& [key, item] : items)
            if (key.second == group) names.push_back(key.first);
        return names;
    }
    // The secret kept under `account` (no group), or nullopt.
    std::optional<std::string> secret(const std::string& account) {
        // Looks only at the empty access group, so an item saved under any other group is
        // invisible here.
        std::lock_guard<std::mutex> lock(mutex);
        auto it = items.find({account, ""});
        if (it == items.end()) return std::nullopt;
        return it->second.secret;
    }

    // Held by every store method; the fields are public so a case can seed, clear or inspect them
    // between calls.
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, pf::security::GenericPassword> items;
    // failFinds affects find and accountNames; failWrites affects save and remove.
    bool failFinds = false;
    bool failWrites = false;
    int finds = 0, saves = 0, removes = 0;
};

// A temporary home whose keychain is a store of the case's own.
class KeychainHomeTest : public TempHomeTest {
protected:
    // The base prepares the temporary home first; the store is then installed process-wide, so
    // every Keychain call in the case reaches store_.
    void SetUp() override {
        TempHomeTest::SetUp();
        pf::security::Keychain::setStore(store_);
    }
    // Drops the process-wide reference to this case's store.
    void TearDown() override { pf::security::Keychain::setStore(nullptr); }

    // The encrypted file of the home, in place of the memory store.
    void useEncryptedFile() {
        // Once this runs, store_ is no longer consulted and its counters stop moving. The
        // passphrase callback always gives the same fixed passphrase, and the store's minimum cost
        // constant is used.
        pf::security::Keychain::setStore(std::make_shared<pf::security::EncryptedFileStore>(
            pf::security::EncryptedFileStore::defaultPath(pf::Sandbox::library()),
            [](bool) { return pf::security::EncryptedFileStore::PassphraseAnswer{"test passphrase", ""}; },
            "given by the test", pf::security::EncryptedFileStore::kMinCostLog2));
    }

    // Made with the fixture, before SetUp runs, so a case can read its items and counters after
    // any call.
    std::shared_ptr<MemoryStore> store_ = std::make_shared<MemoryStore>();
};

// The forms in which a secret could leak into a file: as it is, Base64 and
// percent-encoded (blanks as "%20" and as "+").
inline std::vector<std::string> leakedForms(const std::string& secret) {
    pf::Data data;
    data.bytes.assign(secret.begin(), secret.end());
    std::string base64 = pf::base64Encode(data);
    while (!base64.empty() && base64.back() == '=') base64.pop_back();  // a prefix is found with any padding
    std::string percent, plus;
    static const char* kHex = "0123456789ABCDEF";
    // Keeps letters, digits, "-", "_", "." and "~", and writes every other byte as upper-case %XX.
    // For "a b/", percent is "a%20b%2F" and plus is "a+b%2F".
    for (unsigned char c : secret) {
        bool plain = std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
        std::string enc = plain ? std::string(1, static_cast<char>(c))
                                : std::string{'%', kHex[c >> 4], kHex[c & 0xF]};
        percent += enc;
        plus += c == ' ' ? "+" : enc;
    }
    // When the secret has no characters to encode, percent and plus equal the plain form, so a
    // file holding it is reported once per form.
    return {secret, base64, percent, plus};
}

// Every regular file under `root` holding `secret` in one of those forms.
inline std::vector<std::string> filesHolding(const std::filesystem::path& root, const std::string& secret) {
    // Each hit names the file and the form found, so one file can appear once for each matching
    // form.
    std::vector<std::string> hits;
    const auto forms = leakedForms(secret);
    // The recursive_directory_iterator constructor throws if root is missing or unreadable, which
    // fails the case rather than returning no hits.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        // The whole file is loaded, so a form is found at any offset.
        auto bytes = readFileBytes(e.path());
        std::string content(bytes.begin(), bytes.end());
        for (const auto& form : forms)
            if (content.find(form) != std::string::npos) hits.push_back(e.path().string() + " holds " + form);
    }
    return hits;
}

}  // namespace tabulink::test
