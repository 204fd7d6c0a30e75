#include "core/model/VTSMTPAccount.h"

#include "platform/foundation/Log.h"

namespace {

const bool registered = [] {
    pf::registerArchivableClass("VTSMTPAccount", [] { return std::make_shared<VTSMTPAccount>(); });
    return true;
}();

// Blank and "%" percent-encoded: the parts of an identifier never hold the
// blank that separates them.
std::string escapePart(const std::string& part) {
    std::string out;
    for (char c : part) {
        if (c == '%') out += "%25";
        else if (c == ' ') out += "%20";
        else out += c;
    }
    return out;
}

}  // namespace

VTSMTPAccount::VTSMTPAccount(std::string accountId, std::string server, std::string username, std::string password,
                             std::string emailaddress, std::string displayName)
    : accountId(std::move(accountId)),
      server(std::move(server)),
      username(std::move(username)),
      password(std::move(password)),
      emailaddress(std::move(emailaddress)),
      displayName(std::move(displayName)) {}

std::string VTSMTPAccount::keychainIdentifier(const std::string& server, const std::string& username) {
    return "SMTP " + escapePart(server) + " " + escapePart(username);
}

bool VTSMTPAccount::savePassword(pf::Error* error) const {
    passwordWrapper_ = std::make_shared<KeychainItem>(keychainIdentifier());
    return passwordWrapper_->setObject(password, kSecValueData, error);
}

bool VTSMTPAccount::removePassword(pf::Error* error) {
    passwordWrapper_ = std::make_shared<KeychainItem>(keychainIdentifier());
    return passwordWrapper_->resetKeychainItem(error);
}

void VTSMTPAccount::encodeWithCoder(pf::KeyedArchiver& coder) const {
    coder.encodeString("accountId", accountId);
    coder.encodeString("server", server);
    coder.encodeString("username", username);
    coder.encodeString("emailaddress", emailaddress);
    coder.encodeString("displayname", displayName);
    coder.encodeInteger("port", port);
    coder.encodeInteger("authenticationType", authenticationType);
    coder.encodeInteger("connectionType", connectionType);
    coder.encodeBool("useSSL", useSSL);
    if (password.empty()) return;
    pf::Error error;
    if (!savePassword(&error))
        pf::log(pf::LogLevel::Error, "The password of the mail account " + accountId +
                                         " was not saved: " + error.localizedDescription);
}

void VTSMTPAccount::initWithCoder(const pf::KeyedUnarchiver& coder) {
    accountId = coder.decodeString("accountId");
    server = coder.decodeString("server");
    username = coder.decodeString("username");
    emailaddress = coder.decodeString("emailaddress");
    displayName = coder.decodeString("displayname");
    if (coder.containsValue("port")) port = coder.decodeInteger("port");
    if (coder.containsValue("authenticationType")) authenticationType = coder.decodeInt("authenticationType");
    if (coder.containsValue("connectionType")) connectionType = coder.decodeInt("connectionType");
    if (coder.containsValue("useSSL")) useSSL = coder.decodeBool("useSSL");
    password = coder.decodeString("password");
    passwordWasArchived_ = !password.empty();
    if (passwordWasArchived_) return;
    passwordWrapper_ = std::make_shared<KeychainItem>(keychainIdentifier());
    password = passwordWrapper_->objectForKey(kSecValueData);
    if (passwordWrapper_->lookupError())
        pf::log(pf::LogLevel::Error, "The password of the mail account " + accountId + " could not be read: " +
                                         passwordWrapper_->lookupError().localizedDescription);
}
