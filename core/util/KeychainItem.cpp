/*
 * Keeps one generic-password keychain entry, chosen by account and optional access group, as an
 * in-memory dictionary that mirrors the stored item. The constructor loads the stored item or
 * starts with blank fields; setObject changes one field and saves the whole item, undoing the
 * change when the save fails. The two conversion functions map between the dictionary and the
 * store's GenericPassword record.
 */
#include "core/util/KeychainItem.h"

#include "platform/security/Keychain.h"

namespace {

std::string text(const pf::Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? std::string() : it->second.stringValue();
}

}  // namespace

KeychainItem::KeychainItem(const std::string& identifier, const std::string& accessGroup) {
    genericPasswordQuery_[kSecClass] = kSecClassGenericPassword;
    genericPasswordQuery_[kSecAttrAccount] = identifier;
    if (!accessGroup.empty()) genericPasswordQuery_[kSecAttrAccessGroup] = accessGroup;
    genericPasswordQuery_[kSecMatchLimit] = kSecMatchLimitOne;
    genericPasswordQuery_[kSecReturnAttributes] = true;

    pf::Error error;
    auto found = pf::security::Keychain::store()->find(identifier, accessGroup, &error);
    if (found) {
        keychainItemData_ = secItemFormatToDictionary(*found);
        return;
    }
    // Not finding an item is the normal first-run case; any other lookup error is kept in
    // lookupError_.
    if (error.code != pf::security::kErrSecItemNotFound) lookupError_ = error;
    (void)resetKeychainItem();  // nothing is held yet, so nothing is deleted
    // The reset blanks the account, so the identifier is put back for later saves to target the
    // right entry.
    keychainItemData_[kSecAttrAccount] = identifier;
    if (!accessGroup.empty()) keychainItemData_[kSecAttrAccessGroup] = accessGroup;
}

bool KeychainItem::setObject(const std::string& value, const std::string& key, pf::Error* error) {
    auto it = keychainItemData_.find(key);
    // An unchanged value is not written again.
    if (it != keychainItemData_.end() && it->second == pf::Value(value)) return true;
    pf::Value previous = it == keychainItemData_.end() ? pf::Value() : it->second;
    keychainItemData_[key] = value;
    if (writeToKeychain(error)) return true;
    // A null previous value means the key was absent, so it is removed again rather than kept
    // empty.
    if (previous.isNull()) keychainItemData_.erase(key);
    else keychainItemData_[key] = previous;
    return false;
}

std::string KeychainItem::objectForKey(const std::string& key) const { return text(keychainItemData_, key.c_str()); }

bool KeychainItem::resetKeychainItem(pf::Error* error) {
    bool ok = true;
    if (!keychainItemData_.empty()) {
        const pf::security::GenericPassword item = dictionaryToSecItemFormat(keychainItemData_);
        // An empty account skips the store call, leaving ok true.
        if (!item.account.empty()) ok = pf::security::Keychain::store()->remove(item.account, item.accessGroup, error);
    }
    keychainItemData_.clear();
    // Blank fields make objectForKey answer "" and let a later save build a complete item.
    keychainItemData_[kSecAttrAccount] = "";
    keychainItemData_[kSecAttrLabel] = "";
    keychainItemData_[kSecAttrDescription] = "";
    keychainItemData_[kSecValueData] = "";
    return ok;
}

pf::security::GenericPassword KeychainItem::dictionaryToSecItemFormat(const pf::Dictionary& data) {
    // Missing keys become empty text through text().
    return pf::security::GenericPassword{text(data, kSecAttrAccount), text(data, kSecAttrAccessGroup),
                                         text(data, kSecAttrLabel), text(data, kSecAttrDescription),
                                         text(data, kSecValueData)};
}

pf::Dictionary KeychainItem::secItemFormatToDictionary(const pf::security::GenericPassword& item) {
    pf::Dictionary d;
    d[kSecClass] = kSecClassGenericPassword;
    d[kSecAttrAccount] = item.account;
    if (!item.accessGroup.empty()) d[kSecAttrAccessGroup] = item.accessGroup;
    d[kSecAttrLabel] = item.label;
    d[kSecAttrDescription] = item.description;
    d[kSecValueData] = item.secret;
    return d;
}

bool KeychainItem::writeToKeychain(pf::Error* error) {
    // Every save writes the whole item, never one field alone.
    return pf::security::Keychain::store()->save(dictionaryToSecItemFormat(keychainItemData_), error);
}
