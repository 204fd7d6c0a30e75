#include "core/model/VTSMTPAccounts.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StoredFile.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"

namespace {

auto withId(const std::string& accountId) {
    return [&accountId](const std::shared_ptr<VTSMTPAccount>& a) { return a->accountId == accountId; };
}

}  // namespace

VTSMTPAccounts& VTSMTPAccounts::shared() {
    static VTSMTPAccounts* instance = new VTSMTPAccounts();
    return *instance;
}

VTSMTPAccounts::VTSMTPAccounts() {
    assert(pf::isMainThread());
    const std::string folder = pf::format("%@SMTPAccounts/", VTContactsUtil::libraryFilePath());
    pf::FileManager::createDirectory(folder, true);
    dataFilePath_ = pf::format("%@/accounts.plist", folder);

    bool archivedPasswords = false;
    if (auto archive = pf::StoredFile::loadPropertyList(dataFilePath_, pf::Value::Kind::Array, "mail accounts")) {
        for (const pf::Value& item : archive->arrayValue()) {
            if (auto a = std::dynamic_pointer_cast<VTSMTPAccount>(pf::KeyedUnarchiver::objectFromValue(item))) {
                archivedPasswords = archivedPasswords || a->passwordWasArchived();
                savedIdentifiers_[a.get()] = a->keychainIdentifier();
                accounts_.push_back(std::move(a));
            }
        }
    }
    if (!archivedPasswords) return;
    // An older version kept passwords in the file: they move to the keychain
    // now, and the file is written again without them. Until that works the
    // file stays as it is, so no password is lost.
    isModified_ = true;
    pf::Error error;
    if (!save(&error))
        pf::log(pf::LogLevel::Error, "The mail accounts still hold passwords in their file: " + error.localizedDescription);
}

bool VTSMTPAccounts::usedByAnAccount(const std::string& identifier) const {
    return std::any_of(accounts_.begin(), accounts_.end(),
                       [&](const auto& a) { return a->keychainIdentifier() == identifier; });
}

bool VTSMTPAccounts::save(pf::Error* error) {
    assert(pf::isMainThread());
    if (!isModified_) return true;
    auto fail = [&](const pf::Error& cause, const std::string& what) {
        pf::Error e = cause;
        e.localizedDescription = what + " " + cause.localizedDescription;
        pf::log(pf::LogLevel::Error, e.localizedDescription);
        if (error) *error = e;
        return false;
    };
    // Passwords first: a file that names an account whose password was not
    // kept would read back without it.
    for (const auto& a : accounts_) {
        if (a->password.empty()) continue;
        pf::Error keychainError;
        if (!a->savePassword(&keychainError))
            return fail(keychainError, pf::format(tr("The password of the mail account %@ at %@ was not saved."),
                                                  a->username, a->server));
    }
    pf::Array archive;
    for (const auto& a : accounts_) archive.push_back(pf::KeyedArchiver::archivedValue(*a));
    pf::Error writeError;
    if (!pf::StoredFile::writePropertyList(dataFilePath_, pf::Value(std::move(archive)), &writeError))
        return fail(writeError, tr("The mail accounts were not saved."));
    isModified_ = false;

    // The file no longer names the old items: delete those no account uses.
    for (const auto& a : accounts_) {
        auto& saved = savedIdentifiers_[a.get()];
        if (!saved.empty() && saved != a->keychainIdentifier()) unusedIdentifiers_.insert(saved);
        saved = a->keychainIdentifier();
    }
    for (auto it = unusedIdentifiers_.begin(); it != unusedIdentifiers_.end();) {
        pf::Error removeError;
        if (!usedByAnAccount(*it) && !KeychainItem(*it).resetKeychainItem(&removeError)) {
            // Tried again after the next save; the accounts themselves are saved.
            pf::log(pf::LogLevel::Error, "An unused mail password could not be deleted: " +
                                             removeError.localizedDescription);
            ++it;
            continue;
        }
        it = unusedIdentifiers_.erase(it);
    }
    return true;
}

void VTSMTPAccounts::addAccountWithAccount(const std::shared_ptr<VTSMTPAccount>& account) {
    if (!account) return;
    std::int64_t next = 1;
    if (!accounts_.empty()) {
        const std::int64_t last = pf::integerValue(accounts_.back()->accountId);
        next = last < INT64_MAX ? last + 1 : 1;
    }
    // An id that does not read as a number (or a file edited by hand) could
    // give an id in use; take the next free one instead.
    while (getAccountWithId(std::to_string(next))) ++next;
    auto added = std::make_shared<VTSMTPAccount>(std::to_string(next), account->server, account->username,
                                                 account->password, account->emailaddress, account->displayName);
    added->port = account->port;
    added->authenticationType = account->authenticationType;
    added->connectionType = account->connectionType;
    added->useSSL = account->useSSL;
    accounts_.push_back(std::move(added));
    isModified_ = true;
}

void VTSMTPAccounts::addAccountWithServer(const std::string& server, const std::string& username,
                                          const std::string& password, const std::string& emailaddress,
                                          const std::string& displayName) {
    addAccountWithAccount(std::make_shared<VTSMTPAccount>("", server, username, password, emailaddress, displayName));
}

std::shared_ptr<VTSMTPAccount> VTSMTPAccounts::getAccountWithId(const std::string& accountId) const {
    auto it = std::find_if(accounts_.begin(), accounts_.end(), withId(accountId));
    return it == accounts_.end() ? nullptr : *it;
}

void VTSMTPAccounts::updateAccount(const std::shared_ptr<VTSMTPAccount>& account) {
    isModified_ = true;
    if (!account) return;
    auto stored = getAccountWithId(account->accountId);
    if (!stored || stored == account) return;
    stored->server = account->server;
    stored->username = account->username;
    stored->password = account->password;
    stored->emailaddress = account->emailaddress;
    stored->displayName = account->displayName;
    stored->port = account->port;
    stored->authenticationType = account->authenticationType;
    stored->connectionType = account->connectionType;
    stored->useSSL = account->useSSL;
}

void VTSMTPAccounts::deleteAccountWithId(const std::string& accountId) {
    auto it = std::find_if(accounts_.begin(), accounts_.end(), withId(accountId));
    if (it == accounts_.end()) return;
    std::shared_ptr<VTSMTPAccount> account = *it;
    accounts_.erase(it);
    isModified_ = true;
    if (auto saved = savedIdentifiers_.find(account.get()); saved != savedIdentifiers_.end()) {
        // The item it was loaded from or saved to goes too, should its name
        // have changed since.
        if (saved->second != account->keychainIdentifier()) unusedIdentifiers_.insert(saved->second);
        savedIdentifiers_.erase(saved);
    }
    // Another account with the same server and user name shares the item.
    if (usedByAnAccount(account->keychainIdentifier())) return;
    pf::Error error;
    if (!account->removePassword(&error)) {
        pf::log(pf::LogLevel::Error, "The password of a deleted mail account could not be deleted: " +
                                         error.localizedDescription);
        unusedIdentifiers_.insert(account->keychainIdentifier());
    }
}
