#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/model/VTKeychainAccountList.h"
#include "platform/foundation/Error.h"
#include "sms/VTSMSServiceAccount.h"

// The user's service accounts, in the order they were added, kept as a keyed
// archive ("accounts.plist" in "SMSServiceAccounts/" of the library folder)
// whose root is the list of accounts. Passwords are never in the file: save()
// writes each account's password to the keychain first and the file only
// when every one of them was saved, and a keychain item of this store that no
// account uses any more (a deleted account, a changed user name, an account
// lost with a file set aside) is deleted after the file is written. Changes
// only mark the store modified; callers call save().
//
// Thread safety: main thread only.
class VTSMSServiceAccounts : public VTKeychainAccountList<VTSMSServiceAccount> {
public:
    // The process's store, loaded on first use and never destroyed.
    static VTSMSServiceAccounts& shared();

    // Makes the folder when missing and loads the file. A file that cannot
    // be read (or is not a regular file) is moved aside as
    // "accounts.plist.unreadable" (or the first free "-N"), and the store
    // starts empty. A file holding accounts that cannot be read (an unknown
    // kind, a wrong shape) is copied aside whole before any save could drop
    // them; the store holds the others, and the passwords of the accounts
    // set aside are kept. Either way the user is told (pf::StoredFile). When
    // no copy can be made, saves are refused.
    VTSMSServiceAccounts();

    // getAllAccounts(), getAccountWithId(), updateAccount() (copyFrom),
    // isModified() and dataFilePath(): see VTKeychainAccountList.

    // The accounts whose server equals `server` without regard to case, in
    // store order.
    std::vector<std::shared_ptr<VTSMSServiceAccount>> getAllAccountsWithAccountServerName(const std::string& server) const;
    // The sum of their sent counts.
    std::int64_t getSentCountWithAccountServerName(const std::string& server) const;

    // True without writing when nothing changed. Otherwise saves every
    // password, then the file; on any failure returns false with the error
    // (also logged) and stays modified.
    [[nodiscard]] bool save(pf::Error* error = nullptr);

    // Removes the first account with this id (its password goes at the next
    // save); nothing when there is none.
    void deleteAccountWithId(const std::string& accountId);
    // Gives `account` a new id and appends it. The id is the last account's
    // id plus one (1 for an empty list), or the next number after it that no
    // account holds, so two accounts never share an id.
    void addAccountWithAccount(const std::shared_ptr<VTSMSServiceAccount>& account);

private:
    // The keychain items of accounts this store could not read (the file
    // was copied aside), as far as they could be named.
    std::set<std::string> keptIdentifiers_;
    // One of them could not be named: no password is taken for unused.
    bool unnamedEntrySetAside_ = false;
    // False while the file holds accounts this store could not read and that
    // could not be copied aside: saves are refused, never dropping them.
    bool unreadableKept_ = true;

    // Deletes this store's keychain items that no account uses.
    void removeOrphanedSecrets();
};
