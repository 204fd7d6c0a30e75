#include "core/model/VTSMTPAccounts.h"

#include <algorithm>
#include <cassert>

#include "core/util/Translate.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Threads.h"

VTSMTPAccounts& VTSMTPAccounts::shared() {
    static VTSMTPAccounts* instance = new VTSMTPAccounts();
    return *instance;
}

VTSMTPAccounts::VTSMTPAccounts() : VTKeychainAccountList("SMTPAccounts") {
    assert(pf::isMainThread());
    load(trKey("mail accounts"));
    if (std::none_of(accounts_.begin(), accounts_.end(), [](const auto& a) { return a->passwordWasArchived(); }))
        return;
    // An older version kept passwords in the file: they move to the keychain
    // now, and the file is written again without them. Until that works the
    // file stays as it is, so no password is lost.
    isModified_ = true;
    pf::Error error;
    if (!save(&error))
        pf::log(pf::LogLevel::Error, "The mail accounts still hold passwords in their file: " + error.localizedDescription);
}

bool VTSMTPAccounts::save(pf::Error* error) {
    assert(pf::isMainThread());
    if (!isModified_) return true;
    // Passwords first: a file that names an account whose password was not
    // kept would read back without it.
    const auto passwordNotSaved = [](const VTSMTPAccount& a) {
        return pf::format(tr("The password of the mail account %@ at %@ was not saved."), a.username, a.server);
    };
    if (!savePasswords(error, false, passwordNotSaved) || !writeFile(error, tr("The mail accounts were not saved.")))
        return false;
    removeUnusedPasswords("An unused mail password could not be deleted: ");
    return true;
}

void VTSMTPAccounts::addAccountWithAccount(const std::shared_ptr<VTSMTPAccount>& account) {
    if (!account) return;
    auto added = std::make_shared<VTSMTPAccount>();
    added->accountId = nextAccountId();
    added->copyFrom(*account);
    accounts_.push_back(std::move(added));
    isModified_ = true;
}

void VTSMTPAccounts::addAccountWithServer(const std::string& server, const std::string& username,
                                          const std::string& password, const std::string& emailaddress,
                                          const std::string& displayName) {
    addAccountWithAccount(std::make_shared<VTSMTPAccount>("", server, username, password, emailaddress, displayName));
}

void VTSMTPAccounts::deleteAccountWithId(const std::string& accountId) {
    std::shared_ptr<VTSMTPAccount> account = removeAccount(accountId);
    // Another account with the same server and user name shares the item.
    if (!account || usedByAnAccount(account->keychainIdentifier())) return;
    pf::Error error;
    if (!account->removePassword(&error)) {
        pf::log(pf::LogLevel::Error, "The password of a deleted mail account could not be deleted: " +
                                         error.localizedDescription);
        unusedIdentifiers_.insert(account->keychainIdentifier());
    }
}
