#pragma once

#include <memory>
#include <string>

#include "core/model/VTKeychainAccountList.h"
#include "core/model/VTSMTPAccount.h"
#include "platform/foundation/Error.h"

// The user's outgoing mail server accounts, in the order they were added,
// kept as a keyed archive ("accounts.plist" in "SMTPAccounts/" of the library
// folder) whose root is the list of accounts. Passwords are never in the
// file: save() writes each account's password to the keychain first and the
// file only when every one of them was saved; the keychain item of an account
// whose server or user name changed is deleted once the file names the new
// one, so no password is left behind under the old name. A file written by an
// older version with passwords in it is rewritten without them as soon as
// they are in the keychain. Changes only mark the store modified; callers
// call save().
//
// Thread safety: main thread only.
class VTSMTPAccounts : public VTKeychainAccountList<VTSMTPAccount> {
public:
    // The process's store, loaded on first use and never destroyed.
    static VTSMTPAccounts& shared();

    // Makes the folder when missing and loads the file. A file that cannot
    // be read is moved aside (pf::StoredFile) and the store starts empty.
    VTSMTPAccounts();

    // getAllAccounts(), getAccountWithId(), updateAccount() (the login,
    // password, addresses, port, kinds and SSL flag), isModified() and
    // dataFilePath(): see VTKeychainAccountList.

    // True without writing when nothing changed. Otherwise saves every
    // password, then the file; on any failure returns false with the error
    // (also logged) and stays modified.
    [[nodiscard]] bool save(pf::Error* error = nullptr);

    // Appends a new account with the login, addresses, port, kinds and SSL
    // flag of `account` (not its selection) under a new id: the last
    // account's id plus one (1 for an empty list), or the next number after
    // it that no account holds, so two accounts never share an id.
    void addAccountWithAccount(const std::shared_ptr<VTSMTPAccount>& account);
    // The same for an account made of these values.
    void addAccountWithServer(const std::string& server, const std::string& username, const std::string& password,
                              const std::string& emailaddress, const std::string& displayName);
    // Removes the first account with this id and deletes its password at
    // once (unless another account shares its keychain item); nothing when
    // there is none.
    void deleteAccountWithId(const std::string& accountId);
};
