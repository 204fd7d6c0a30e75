#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/util/KeychainItem.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedArchiver.h"

// The user's outgoing mail server account. Archived under the keys
// "accountId", "server", "username", "emailaddress", "displayname", "port",
// "authenticationType", "connectionType" and "useSSL"; the password never
// goes into an archive, only into the keychain, under keychainIdentifier().
//
// Thread safety: one thread at a time (the thread that owns the store).
class VTSMTPAccount : public pf::Archivable {
public:
    VTSMTPAccount() = default;  // for unarchiving
    VTSMTPAccount(std::string accountId, std::string server, std::string username, std::string password,
                  std::string emailaddress, std::string displayName);

    bool useSSL = true;
    bool selected = false;  // free flag; not archived
    std::int32_t authenticationType = 1;
    std::int32_t connectionType = 1;
    std::string accountId;  // decimal, unique within the store
    std::string server;     // the mail server's host
    std::string username;   // the login name
    std::string password;   // kept in the keychain only
    std::string emailaddress;
    std::string displayName;
    std::int64_t port = 587;

    // The name of the password's keychain item: "SMTP", the server and the
    // user name, separated by single blanks, with every blank and "%" inside
    // the server and the user name percent-encoded, so no two accounts'
    // names run together ("SMTP smtp.example.com ann").
    std::string keychainIdentifier() const { return keychainIdentifier(server, username); }
    static std::string keychainIdentifier(const std::string& server, const std::string& username);

    // Writes `password` to the account's keychain item (when it differs from
    // the stored one). False with the store's error when it was not saved.
    [[nodiscard]] bool savePassword(pf::Error* error = nullptr) const;
    // Deletes the account's keychain item. False when the delete failed.
    [[nodiscard]] bool removePassword(pf::Error* error = nullptr);
    // The keychain item opened by the last archive, unarchive or password
    // operation; null before any.
    std::shared_ptr<KeychainItem> passwordWrapper() const { return passwordWrapper_; }

    // The archive this account was read from held its password in the clear
    // (as older versions wrote it); the store then moves it to the keychain.
    bool passwordWasArchived() const { return passwordWasArchived_; }

    std::string archiveClassName() const override { return "VTSMTPAccount"; }
    // Writes the archive keys, then, when there is a password, the password
    // to the keychain (a failure is logged; the store saves passwords itself
    // before it writes its file).
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    // Reads the archive keys (numbers and the SSL flag keep their defaults
    // when absent); the password from the archive when an older version put
    // it there, else from the keychain ("" when there is no item or the store
    // cannot be read, which is logged without the secret).
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;

private:
    bool passwordWasArchived_ = false;
    mutable std::shared_ptr<KeychainItem> passwordWrapper_;
};
