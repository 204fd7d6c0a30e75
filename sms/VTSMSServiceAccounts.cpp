#include "sms/VTSMSServiceAccounts.h"

#include "core/util/Translate.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StoredFile.h"
#include "platform/security/Keychain.h"
#include "platform/foundation/Strings.h"

namespace {

// The keychain items of this store all begin so (keychainIdentifier).
constexpr const char* kSecretPrefix = "SMSService ";

}  // namespace

VTSMSServiceAccounts& VTSMSServiceAccounts::shared() {
    static VTSMSServiceAccounts* instance = new VTSMSServiceAccounts();
    return *instance;
}

VTSMSServiceAccounts::VTSMSServiceAccounts() : VTKeychainAccountList("SMSServiceAccounts") {
    const std::vector<pf::Value> unreadable = load(trKey("service accounts"));
    for (const pf::Value& item : unreadable) {
        // Its password stays for the copy set aside below, when it can be named.
        if (item["server"].isString() && item["username"].isString()) {
            keptIdentifiers_.insert(
                VTSMSServiceAccount::keychainIdentifier(item["server"].stringValue(), item["username"].stringValue()));
        } else {
            unnamedEntrySetAside_ = true;
        }
    }
    if (!unreadable.empty()) {
        // The next save would drop what could not be read: the whole file is
        // kept aside first, and the user is told.
        const int count = static_cast<int>(unreadable.size());
        unreadableKept_ = pf::StoredFile::copyAside(dataFilePath_, "service accounts",
                                                    pf::format("%d of its accounts cannot be read", count))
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
    if (!unreadableKept_) {
        // The accounts this store could not read are nowhere else.
        pf::Error refused{pf::kCocoaErrorDomain, pf::PropertyList::kPropertyListWriteInvalidError,
                          pf::format(tr(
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
    const auto passwordNotSaved = [](const VTSMSServiceAccount& a) {
        return pf::format(tr("The password of the %@ account %@ was not saved."), a.server, a.username);
    };
    if (!savePasswords(error, true, passwordNotSaved) || !writeFile(error, tr("The accounts were not saved.")))
        return false;
    removeUnusedPasswords("An unused password could not be deleted: ");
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
        if (!name.starts_with(kSecretPrefix) || keptIdentifiers_.count(name) || usedByAnAccount(name)) continue;
        pf::Error removeError;
        if (!store->remove(name, "", &removeError))
            pf::log(pf::LogLevel::Error, "An unused password could not be deleted: " + removeError.localizedDescription);
    }
}

void VTSMSServiceAccounts::deleteAccountWithId(const std::string& accountId) {
    if (auto account = removeAccount(accountId)) unusedIdentifiers_.insert(account->keychainIdentifier());
}

void VTSMSServiceAccounts::addAccountWithAccount(const std::shared_ptr<VTSMSServiceAccount>& account) {
    if (!account) return;
    account->accountId = nextAccountId();
    accounts_.push_back(account);
    isModified_ = true;
}
