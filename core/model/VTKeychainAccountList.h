#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/util/KeychainItem.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StoredFile.h"
#include "platform/foundation/Strings.h"

// A stored list of accounts whose passwords live in the keychain
// (VTKeychainAccount): the base of the mail and the service account stores.
// The accounts are kept in the order they were added, as a keyed archive
// ("accounts.plist" in a folder of the library folder) whose root is the list
// of accounts. Passwords are never in the file: a store's save writes the
// passwords first (savePasswords), the file only when every one of them was
// saved (writeFile), and then deletes the keychain items no account uses any
// more (removeUnusedPasswords): those an account was loaded from or saved to
// before its server or user name changed, and those of deleted accounts.
// Changes only mark the store modified; callers call save().
//
// Thread safety: main thread only.
template <class Account>
class VTKeychainAccountList {
public:
    using Accounts = std::vector<std::shared_ptr<Account>>;

    VTKeychainAccountList(const VTKeychainAccountList&) = delete;
    VTKeychainAccountList& operator=(const VTKeychainAccountList&) = delete;

    // The live list.
    const Accounts& getAllAccounts() const { return accounts_; }
    // The first account whose id equals `accountId` exactly, or null.
    std::shared_ptr<Account> getAccountWithId(const std::string& accountId) const {
        auto it = findAccount(accountId);
        return it == accounts_.end() ? nullptr : *it;
    }
    // Marks the store modified; the stored account with the same id, when it
    // is another object, takes the fields of `account` (Account::copyFrom).
    void updateAccount(const std::shared_ptr<Account>& account) {
        isModified_ = true;
        if (!account) return;
        auto stored = getAccountWithId(account->accountId);
        if (stored && stored != account) stored->copyFrom(*account);
    }

    bool isModified() const { return isModified_; }
    const std::string& dataFilePath() const { return dataFilePath_; }

protected:
    // Makes the folder `folderName` ("SMTPAccounts") of the library folder
    // when missing; the file is "accounts.plist" in it.
    explicit VTKeychainAccountList(const std::string& folderName) {
        const std::string folder = pf::format("%@%@/", VTContactsUtil::libraryFilePath(), folderName);
        pf::FileManager::createDirectory(folder, true);
        dataFilePath_ = pf::format("%@/accounts.plist", folder);
    }
    ~VTKeychainAccountList() = default;

    // Reads the file: each account read is appended, with the keychain item
    // its password was loaded from. A file that cannot be read is moved aside
    // (pf::StoredFile, which names the list as `what` to the user). Returns
    // the items that are not accounts of this list (an unknown kind, a wrong
    // shape).
    std::vector<pf::Value> load(const std::string& what) {
        std::vector<pf::Value> unreadable;
        auto archive = pf::StoredFile::loadPropertyList(dataFilePath_, pf::Value::Kind::Array, what);
        if (!archive) return unreadable;
        for (const pf::Value& item : archive->arrayValue()) {
            if (auto a = std::dynamic_pointer_cast<Account>(pf::KeyedUnarchiver::objectFromValue(item))) {
                savedIdentifiers_[a.get()] = a->keychainIdentifier();
                accounts_.push_back(std::move(a));
            } else {
                unreadable.push_back(item);
            }
        }
        return unreadable;
    }

    // The id for a new account: the last account's id plus one (1 for an
    // empty list), or the next number after it that no account holds, so two
    // accounts never share an id.
    std::string nextAccountId() const {
        std::int64_t next = 1;
        if (!accounts_.empty()) {
            const std::int64_t last = pf::integerValue(accounts_.back()->accountId);
            next = last < INT64_MAX ? last + 1 : 1;
        }
        // An id that does not read as a number (or a file edited by hand)
        // could give an id in use; take the next free one instead.
        while (getAccountWithId(std::to_string(next))) ++next;
        return std::to_string(next);
    }

    // Takes the first account with this id off the list, marks the store
    // modified and hands the account back (null when there is none). The
    // item its password was loaded from or saved to goes at the next save,
    // should its name have changed since; its present item is the caller's.
    std::shared_ptr<Account> removeAccount(const std::string& accountId) {
        auto it = findAccount(accountId);
        if (it == accounts_.end()) return nullptr;
        std::shared_ptr<Account> account = *it;
        accounts_.erase(it);
        isModified_ = true;
        if (auto saved = savedIdentifiers_.find(account.get()); saved != savedIdentifiers_.end()) {
            if (saved->second != account->keychainIdentifier()) unusedIdentifiers_.insert(saved->second);
            savedIdentifiers_.erase(saved);
        }
        return account;
    }

    // Saves each account's password (an empty one too when `emptyOnesToo`),
    // first to last. On a failure returns false with the store's error under
    // `notSaved(account)` (also logged) and saves no more.
    template <class NotSaved>
    bool savePasswords(pf::Error* error, bool emptyOnesToo, NotSaved&& notSaved) const {
        for (const auto& a : accounts_) {
            if (a->password.empty() && !emptyOnesToo) continue;
            pf::Error keychainError;
            if (!a->savePassword(&keychainError)) return fail(error, keychainError, notSaved(*a));
        }
        return true;
    }

    // Writes the file and marks the store saved. On a failure returns false
    // with the file's error under `notSaved` (also logged).
    bool writeFile(pf::Error* error, const std::string& notSaved) {
        pf::Array archive;
        for (const auto& a : accounts_) archive.push_back(pf::KeyedArchiver::archivedValue(*a));
        pf::Error writeError;
        if (!pf::StoredFile::writePropertyList(dataFilePath_, pf::Value(std::move(archive)), &writeError))
            return fail(error, writeError, notSaved);
        isModified_ = false;
        return true;
    }

    // After writeFile: the file no longer names the old items, so those no
    // account uses are deleted. One that cannot be deleted is logged under
    // `logText` and tried again after the next save.
    void removeUnusedPasswords(const std::string& logText) {
        for (const auto& a : accounts_) {
            auto& saved = savedIdentifiers_[a.get()];
            if (!saved.empty() && saved != a->keychainIdentifier()) unusedIdentifiers_.insert(saved);
            saved = a->keychainIdentifier();
        }
        for (auto it = unusedIdentifiers_.begin(); it != unusedIdentifiers_.end();) {
            pf::Error removeError;
            if (!usedByAnAccount(*it) && !KeychainItem(*it).resetKeychainItem(&removeError)) {
                // The accounts themselves are saved.
                pf::log(pf::LogLevel::Error, logText + removeError.localizedDescription);
                ++it;
                continue;
            }
            it = unusedIdentifiers_.erase(it);
        }
    }

    // Whether an account of the list has its password under `identifier`.
    bool usedByAnAccount(const std::string& identifier) const {
        return std::any_of(accounts_.begin(), accounts_.end(),
                           [&](const auto& a) { return a->keychainIdentifier() == identifier; });
    }

    // Returns false with `cause` under `what` (also logged).
    static bool fail(pf::Error* error, const pf::Error& cause, const std::string& what) {
        pf::Error e = cause;
        e.localizedDescription = what + " " + cause.localizedDescription;
        pf::log(pf::LogLevel::Error, e.localizedDescription);
        if (error) *error = e;
        return false;
    }

    bool isModified_ = false;
    Accounts accounts_;  // owned, shared with callers
    std::string dataFilePath_;
    // Keychain items that may have lost their account; deleted after the
    // next successful save unless an account uses them.
    std::set<std::string> unusedIdentifiers_;

private:
    typename Accounts::const_iterator findAccount(const std::string& accountId) const {
        return std::find_if(accounts_.begin(), accounts_.end(),
                            [&accountId](const std::shared_ptr<Account>& a) { return a->accountId == accountId; });
    }

    // The keychain item each account's password was last loaded from or
    // saved to; a server or user name changed since leaves the old item.
    std::map<const Account*, std::string> savedIdentifiers_;
};
