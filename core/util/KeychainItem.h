#pragma once

#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/security/SecretStore.h"

// Attribute names of a keychain item, as keys of KeychainItem's dictionaries.
inline constexpr const char* kSecClass = "class";
inline constexpr const char* kSecClassGenericPassword = "genp";
inline constexpr const char* kSecAttrAccount = "acct";
inline constexpr const char* kSecAttrAccessGroup = "agrp";
inline constexpr const char* kSecAttrLabel = "labl";
inline constexpr const char* kSecAttrDescription = "desc";
inline constexpr const char* kSecValueData = "v_Data";
inline constexpr const char* kSecMatchLimit = "m_Limit";
inline constexpr const char* kSecMatchLimitOne = "m_LimitOne";
inline constexpr const char* kSecReturnAttributes = "r_Attributes";

// One generic-password item of the keychain (pf::security::Keychain), found
// by its account attribute (the identifier) and an optional access group. It
// holds the item's attributes and its secret, as text under kSecValueData, in
// memory; setObject writes a changed value through at once.
//
// A missing item reads as one with an empty secret. A look-up that failed for
// another reason (a locked or damaged store) reads the same but is kept in
// lookupError(), and a failed write or delete is returned to the caller, so a
// secret is never taken as saved when it was not.
//
// Thread safety: one thread at a time (the main thread in the application).
class KeychainItem {
public:
    // Looks the item up in the keychain's store.
    KeychainItem(const std::string& identifier, const std::string& accessGroup = "");

    // Stores `value` under `key` and writes the item, unless the held value is
    // already equal. On a failed write the held value is put back and false
    // returned with the store's error.
    [[nodiscard]] bool setObject(const std::string& value, const std::string& key, pf::Error* error = nullptr);
    // The held attribute or secret; "" when there is none.
    std::string objectForKey(const std::string& key) const;

    // Deletes the stored item (when one is held) and empties the held one:
    // account, label, description and secret "". False when the delete failed.
    [[nodiscard]] bool resetKeychainItem(pf::Error* error = nullptr);

    // The item as the store keeps it, from held attributes.
    static pf::security::GenericPassword dictionaryToSecItemFormat(const pf::Dictionary& data);
    // The held attributes of a stored item.
    static pf::Dictionary secItemFormatToDictionary(const pf::security::GenericPassword& item);
    // Adds the held item to the store, or replaces the stored one.
    [[nodiscard]] bool writeToKeychain(pf::Error* error = nullptr);

    const pf::Dictionary& keychainItemData() const { return keychainItemData_; }
    const pf::Dictionary& genericPasswordQuery() const { return genericPasswordQuery_; }
    // Why the look-up failed, other than by finding no item; no error otherwise.
    const pf::Error& lookupError() const { return lookupError_; }

private:
    pf::Dictionary keychainItemData_;      // the held item, secret included
    pf::Dictionary genericPasswordQuery_;  // what finds the item
    pf::Error lookupError_;
};
