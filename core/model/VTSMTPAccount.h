#pragma once

#include <cstdint>
#include <string>

#include "core/model/VTKeychainAccount.h"
#include "platform/foundation/KeyedArchiver.h"

// The user's outgoing mail server account. Archived under the keys
// "accountId", "server", "username", "emailaddress", "displayname", "port",
// "authenticationType", "connectionType" and "useSSL"; the password never
// goes into an archive, only into the keychain, under keychainIdentifier().
//
// Thread safety: one thread at a time (the thread that owns the store).
class VTSMTPAccount : public VTKeychainAccount {
public:
    VTSMTPAccount() = default;  // for unarchiving
    VTSMTPAccount(std::string accountId, std::string server, std::string username, std::string password,
                  std::string emailaddress, std::string displayName);

    bool useSSL = true;
    std::int32_t authenticationType = 1;
    std::int32_t connectionType = 1;
    std::string emailaddress;
    std::string displayName;
    std::int64_t port = 587;

    // Takes the login, password, addresses, port, kinds and SSL flag of
    // `other`, not its id or selection.
    void copyFrom(const VTSMTPAccount& other);

    // The name of the password's keychain item: "SMTP", the server (the mail
    // server's host) and the user name ("SMTP smtp.example.com ann").
    using VTKeychainAccount::keychainIdentifier;
    static std::string keychainIdentifier(const std::string& server, const std::string& username) {
        return VTKeychainAccount::keychainIdentifier(kKeychainPrefix, server, username);
    }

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

protected:
    std::string keychainPrefix() const override { return kKeychainPrefix; }
    std::string logName() const override { return "mail account " + accountId; }

private:
    static constexpr const char* kKeychainPrefix = "SMTP";
    bool passwordWasArchived_ = false;
};
