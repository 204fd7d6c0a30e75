/*
 * Builds the keychain item name of an account and moves its password between the account and that
 * item, while its id, server and user name go to the keyed archive. Each password operation opens
 * a new KeychainItem under the name computed from the current server and user name, so editing
 * either points later saves and loads at a different item; passwordWrapper_ keeps the last one
 * opened.
 */
#include "core/model/VTKeychainAccount.h"

#include "platform/foundation/Log.h"

namespace {

// Blank and "%" percent-encoded: the parts of an identifier never hold the
// blank that separates them.
std::string escapePart(const std::string& part) {
    std::string out;
    for (char c : part) {
        // "%" is escaped too, so a literal "%20" in a name becomes "%2520" and cannot be mistaken
        // for an escaped blank: server "a b" and user "x%y" give "SMTP a%20b x%25y".
        if (c == '%') out += "%25";
        else if (c == ' ') out += "%20";
        else out += c;
    }
    return out;
}

}  // namespace

VTKeychainAccount::VTKeychainAccount(std::string accountId, std::string server, std::string username,
                                     std::string password)
    : accountId(std::move(accountId)),
      server(std::move(server)),
      username(std::move(username)),
      password(std::move(password)) {}

std::string VTKeychainAccount::keychainIdentifier(const std::string& prefix, const std::string& server,
                                                  const std::string& username) {
    return prefix + " " + escapePart(server) + " " + escapePart(username);
}

bool VTKeychainAccount::savePassword(pf::Error* error) const {
    // passwordWrapper_ is mutable, so this const method can record the item it opened.
    passwordWrapper_ = std::make_shared<KeychainItem>(keychainIdentifier());
    return passwordWrapper_->setObject(password, kSecValueData, error);
}

bool VTKeychainAccount::removePassword(pf::Error* error) {
    passwordWrapper_ = std::make_shared<KeychainItem>(keychainIdentifier());
    return passwordWrapper_->resetKeychainItem(error);
}

void VTKeychainAccount::copyLogin(const VTKeychainAccount& other) {
    // accountId and selected are left as they are, so the account keeps its identity in the store.
    server = other.server;
    username = other.username;
    password = other.password;
}

void VTKeychainAccount::encodeLogin(pf::KeyedArchiver& coder) const {
    coder.encodeString("accountId", accountId);
    coder.encodeString("server", server);
    coder.encodeString("username", username);
}

void VTKeychainAccount::decodeLogin(const pf::KeyedUnarchiver& coder) {
    accountId = coder.decodeString("accountId");
    server = coder.decodeString("server");
    username = coder.decodeString("username");
}

void VTKeychainAccount::savePasswordLoggingFailure() const {
    pf::Error error;
    if (!savePassword(&error))
        pf::log(pf::LogLevel::Error,
                "The password of the " + logName() + " was not saved: " + error.localizedDescription);
}

void VTKeychainAccount::loadPassword() {
    passwordWrapper_ = std::make_shared<KeychainItem>(keychainIdentifier());
    password = passwordWrapper_->objectForKey(kSecValueData);
    if (passwordWrapper_->lookupError())
        pf::log(pf::LogLevel::Error, "The password of the " + logName() + " could not be read: " +
                                         passwordWrapper_->lookupError().localizedDescription);
}
