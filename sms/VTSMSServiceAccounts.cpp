#include "sms/VTSMSServiceAccounts.h"

#include <algorithm>

#include "core/util/MyTranslationHelper.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StoredFile.h"
#include "platform/security/Keychain.h"
#include "platform/foundation/Strings.h"

namespace {

auto withId(const std::string& accountId) {
    return [&accountId](const std::shared_ptr<VTSMSServiceAccount>& a) { return a->accountId == accountId; };
}

// The keychain items of this store all begin so (keychainIdentifier).
constexpr const char* kSecretPrefix = "SMSService ";

}  // namespace

VTSMSServiceAccounts& VTSMSServiceAccounts::shared() {
    static VTSMSServiceAccounts* instance = new VTSMSServiceAccounts();
    return *instance;
}

VTSMSServiceAccounts::VTSMSServiceAccounts() {
    const std::string folder = pf::format("%@SMSServiceAccounts/", VTContactsUtil::libraryFilePath());
    pf::FileManager::createDirectory(folder, true);
    dataFilePath_ = pf::format("%@/accounts.plist", folder);

    auto archive = pf::StoredFile::loadPropertyList(dataFilePath_, pf::Value::Kind::Array, "service accounts");
    if (!archive) return;
    int unreadable = 0;
    for (const pf::Value& item : archive->arrayValue()) {
        if (auto a = std::dynamic_pointer_cast<VTSMSServiceAccount>(pf::KeyedUnarchiver::objectFromValue(item))) {
            savedIdentifiers_[a.get()] = a->keychainIdentifier();
            accounts_.push_back(std::move(a));
            continue;
        }
        ++unreadable;
        // Its password stays for the copy set aside below, when it can be named.
        if (item["server"].isString() && item["username"].isString()) {
            keptIdentifiers_.insert(
                VTSMSServiceAccount::keychainIdentifier(item["server"].stringValue(), item["username"].stringValue()));
        } else {
            unnamedEntrySetAside_ = true;
        }
    }
    if (unreadable > 0) {
        // The next save would drop what could not be read: the whole file is
        // kept aside first, and the user is told.
        unreadableKept_ = pf::StoredFile::copyAside(dataFilePath_, "service accounts",
                                                    pf::format("%d of its accounts cannot be read", unreadable))
                              .has_value();
    }
}

std::vector<std::shared_ptr<VTSMSServiceAccount>> VTSMSServiceAccounts::getAllAccountsWithAccountServerName(
    const std::string& server) const {
    std::vector<std::shared_ptr<VTSMSServiceAccount>> out;
    for (const auto& a : accounts_)
        if (pf::equalsIgnoringCase(a->server, server)) out.push_back(a);
    return out;
}

std::int64_t VTSMSServiceAccounts::getSentCountWithAccountServerName(const std::string& server) const {
    std::int64_t sum = 0;
    for (const auto& a : getAllAccountsWithAccountServerName(server)) sum += a->sentCount;
    return sum;
}

bool VTSMSServiceAccounts::save(pf::Error* error) {
    if (!isModified_) return true;
    auto fail = [&](const pf::Error& cause, const std::string& what) {
        pf::Error e = cause;
        e.localizedDescription = what + " " + cause.localizedDescription;
        pf::log(pf::LogLevel::Error, e.localizedDescription);
        if (error) *error = e;
        return false;
    };
    if (!unreadableKept_) {
        // The accounts this store could not read are nowhere else.
        pf::Error refused{pf::kCocoaErrorDomain, pf::PropertyList::kPropertyListWriteInvalidError,
                          pf::format(MyTranslationHelper::shared().localizedStringForKey(
                                         "The accounts were not saved: %@ holds accounts that cannot be read, and no "
                                         "copy of it could be kept."),
                                     dataFilePath_),
                          {}};
        pf::log(pf::LogLevel::Error, refused.localizedDescription);
        if (error) *error = refused;
        return false;
    }
    // Passwords first: a file that names an account whose password was not
    // kept would read back with an empty one.
    for (const auto& a : accounts_) {
        pf::Error keychainError;
        if (!a->savePassword(&keychainError))
            return fail(keychainError,
                        pf::format(MyTranslationHelper::shared().localizedStringForKey(
                                       "The password of the %@ account %@ was not saved."),
                                   a->server, a->username));
    }
    pf::Array archive;
    for (const auto& a : accounts_) archive.push_back(pf::KeyedArchiver::archivedValue(*a));
    pf::Error writeError;
    if (!pf::StoredFile::writePropertyList(dataFilePath_, pf::Value(std::move(archive)), &writeError))
        return fail(writeError, MyTranslationHelper::shared().localizedStringForKey("The accounts were not saved."));
    isModified_ = false;

    // The file no longer names the old items: delete those no account uses.
    for (const auto& a : accounts_) {
        auto& saved = savedIdentifiers_[a.get()];
        if (!saved.empty() && saved != a->keychainIdentifier()) unusedIdentifiers_.insert(saved);
        saved = a->keychainIdentifier();
    }
    for (auto it = unusedIdentifiers_.begin(); it != unusedIdentifiers_.end();) {
        const std::string& identifier = *it;
        bool used = std::any_of(accounts_.begin(), accounts_.end(),
                                [&](const auto& a) { return a->keychainIdentifier() == identifier; });
        pf::Error removeError;
        if (!used && !KeychainItem(identifier).resetKeychainItem(&removeError)) {
            // Kept for the next save; the accounts themselves are saved.
            pf::log(pf::LogLevel::Error, "An unused password could not be deleted: " + removeError.localizedDescription);
            ++it;
            continue;
        }
        it = unusedIdentifiers_.erase(it);
    }
    removeOrphanedSecrets();
    return true;
}

void VTSMSServiceAccounts::removeOrphanedSecrets() {
    // Passwords whose account went another way (a file set aside, a process
    // ended between writing the file and deleting the password) go as well;
    // those of accounts the store could not read stay with their copy. With
    // an entry it could not even name, nothing is taken on a guess.
    if (unnamedEntrySetAside_) return;
    auto store = pf::security::Keychain::store();
    pf::Error error;
    auto names = store->accountNames("", &error);
    if (!names) {
        if (error) pf::log(pf::LogLevel::Error, "The unused passwords could not be listed: " + error.localizedDescription);
        return;
    }
    for (const std::string& name : *names) {
        if (!name.starts_with(kSecretPrefix) || keptIdentifiers_.count(name)) continue;
        if (std::any_of(accounts_.begin(), accounts_.end(), [&](const auto& a) { return a->keychainIdentifier() == name; }))
            continue;
        pf::Error removeError;
        if (!store->remove(name, "", &removeError))
            pf::log(pf::LogLevel::Error, "An unused password could not be deleted: " + removeError.localizedDescription);
    }
}

void VTSMSServiceAccounts::deleteAccountWithId(const std::string& accountId) {
    auto it = std::find_if(accounts_.begin(), accounts_.end(), withId(accountId));
    if (it == accounts_.end()) return;
    unusedIdentifiers_.insert((*it)->keychainIdentifier());
    if (auto saved = savedIdentifiers_.find(it->get()); saved != savedIdentifiers_.end()) {
        unusedIdentifiers_.insert(saved->second);
        savedIdentifiers_.erase(saved);
    }
    accounts_.erase(it);
    isModified_ = true;
}

void VTSMSServiceAccounts::addAccountWithAccount(const std::shared_ptr<VTSMSServiceAccount>& account) {
    if (!account) return;
    std::int64_t next = 1;
    if (!accounts_.empty()) {
        std::int64_t last = pf::integerValue(accounts_.back()->accountId);
        next = last < INT64_MAX ? last + 1 : 1;
    }
    // An id that does not read as a number (or a list edited by hand) could
    // give an id in use; take the next free one instead.
    while (getAccountWithId(std::to_string(next))) ++next;
    account->accountId = std::to_string(next);
    accounts_.push_back(account);
    isModified_ = true;
}

std::shared_ptr<VTSMSServiceAccount> VTSMSServiceAccounts::getAccountWithId(const std::string& accountId) const {
    auto it = std::find_if(accounts_.begin(), accounts_.end(), withId(accountId));
    return it == accounts_.end() ? nullptr : *it;
}

void VTSMSServiceAccounts::updateAccount(const std::shared_ptr<VTSMSServiceAccount>& account) {
    isModified_ = true;
    if (!account) return;
    auto stored = getAccountWithId(account->accountId);
    if (stored && stored != account) stored->copyFrom(*account);
}
