#pragma once

#include <memory>
#include <string>

#include "core/util/KeychainItem.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedArchiver.h"

// An account whose password lives in the keychain, never in an archive: the
// base of the mail account and the text-message service accounts. Its
// archive holds the id, server and user name under "accountId", "server" and
// "username" (encodeLogin, decodeLogin); the password goes to the keychain
// item named by keychainIdentifier(): the kind's prefix, the server and the
// user name, separated by single blanks, with every blank and "%" inside the
// server and the user name percent-encoded, so no two accounts' names run
// together ("SMTP smtp.example.com ann").
//
// Thread safety: one thread at a time (the thread that owns the account).
class VTKeychainAccount : public pf::Archivable {
public:
    bool selected = false;  // free flag; not archived
    std::string accountId;  // decimal, unique within the store
    std::string server;     // the server's host or the service's name
    std::string username;   // the login name
    std::string password;   // kept in the keychain only

    // The name of the password's keychain item.
    std::string keychainIdentifier() const { return keychainIdentifier(keychainPrefix(), server, username); }
    static std::string keychainIdentifier(const std::string& prefix, const std::string& server,
                                          const std::string& username);

    // Writes `password` to the account's keychain item (when it differs from
    // the stored one). False with the store's error when it was not saved.
    [[nodiscard]] bool savePassword(pf::Error* error = nullptr) const;
    // Deletes the account's keychain item. False when the delete failed.
    [[nodiscard]] bool removePassword(pf::Error* error = nullptr);
    // The keychain item opened by the last archive, unarchive or password
    // operation; null before any.
    std::shared_ptr<KeychainItem> passwordWrapper() const { return passwordWrapper_; }

protected:
    VTKeychainAccount() = default;
    VTKeychainAccount(std::string accountId, std::string server, std::string username, std::string password);

    // The first part of the keychain item's name ("SMTP").
    virtual std::string keychainPrefix() const = 0;
    // The account as the log names it ("mail account 3").
    virtual std::string logName() const = 0;

    // Takes the server, user name and password of `other`.
    void copyLogin(const VTKeychainAccount& other);
    // Writes and reads the archive keys of the id, server and user name.
    void encodeLogin(pf::KeyedArchiver& coder) const;
    void decodeLogin(const pf::KeyedUnarchiver& coder);
    // savePassword, a failure logged without the secret: an archive being
    // written cannot report one.
    void savePasswordLoggingFailure() const;
    // Reads `password` from the keychain item; "" when there is no item or
    // the store cannot be read, which is logged without the secret.
    void loadPassword();

    mutable std::shared_ptr<KeychainItem> passwordWrapper_;
};
