#include "sms/VTSMSServiceAccounts.h"

#include <algorithm>

#include "core/util/MyTranslationHelper.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Strings.h"

namespace {

auto withId(const std::string& accountId) {
    return [&accountId](const std::shared_ptr<VTSMSServiceAccount>& a) { return a->accountId == accountId; };
}

// Keeps an unreadable file for the user instead of overwriting it later.
void moveAside(const std::string& path, const std::string& why) {
    const std::string aside = path + ".unreadable";
    pf::FileManager::removeItem(aside);
    pf::Error error;
    if (pf::FileManager::moveItem(path, aside, &error)) {
        pf::log(pf::LogLevel::Error, "The service accounts " + path + " could not be read (" + why + "); moved to " +
                                         aside + ", starting with no accounts");
    } else {
        pf::log(pf::LogLevel::Error, "The service accounts " + path + " could not be read (" + why +
                                         ") nor moved aside: " + error.localizedDescription);
    }
}

}  // namespace

VTSMSServiceAccounts& VTSMSServiceAccounts::shared() {
    static VTSMSServiceAccounts* instance = new VTSMSServiceAccounts();
    return *instance;
}

VTSMSServiceAccounts::VTSMSServiceAccounts() {
    const std::string folder = pf::format("%@SMSServiceAccounts/", VTContactsUtil::libraryFilePath());
    pf::FileManager::createDirectory(folder, true);
    dataFilePath_ = pf::format("%@/accounts.plist", folder);

    auto attributes = pf::FileManager::attributes(dataFilePath_);
    if (!attributes) return;  // no file yet
    if (attributes->isDirectory || attributes->isSymbolicLink) {
        moveAside(dataFilePath_, "not a regular file");
        return;
    }
    pf::Error error;
    auto archive = pf::PropertyList::readFile(dataFilePath_, &error);
    if (!archive || !archive->isArray()) {
        moveAside(dataFilePath_, archive ? "not a list of accounts" : error.localizedDescription);
        return;
    }
    for (const pf::Value& item : archive->arrayValue()) {
        if (auto a = std::dynamic_pointer_cast<VTSMSServiceAccount>(pf::KeyedUnarchiver::objectFromValue(item))) {
            savedIdentifiers_[a.get()] = a->keychainIdentifier();
            accounts_.push_back(std::move(a));
        }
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
    if (!pf::PropertyList::writeFile(dataFilePath_, pf::Value(std::move(archive)), &writeError))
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
    return true;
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
