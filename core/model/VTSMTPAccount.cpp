/*
 * Registers VTSMTPAccount with the archiver's class registry and implements its copying and
 * archiving. Encoding writes the base login, then the address fields, port, kinds and SSL flag,
 * and afterwards stores a non-empty password in the keychain. Decoding reads the same keys and
 * takes the password from the archive when it holds one, else from the keychain.
 */
#include "core/model/VTSMTPAccount.h"

namespace {

// Runs once as this file's statics are initialized, so that an archive naming "VTSMTPAccount" can
// be read back as this type.
const bool registeredVTSMTPAccount = [] {
    pf::registerArchivableClass("VTSMTPAccount", [] { return std::make_shared<VTSMTPAccount>(); });
    return true;
}();

}  // namespace

VTSMTPAccount::VTSMTPAccount(std::string accountId, std::string server, std::string username, std::string password,
                             std::string emailaddress, std::string displayName)
    : VTKeychainAccount(std::move(accountId), std::move(server), std::move(username), std::move(password)),
      emailaddress(std::move(emailaddress)),
      displayName(std::move(displayName)) {}

// accountId is left alone: VTSMTPAccounts::addAccountWithAccount assigns a fresh id before copying
// into the new account.
void VTSMTPAccount::copyFrom(const VTSMTPAccount& other) {
    copyLogin(other);
    emailaddress = other.emailaddress;
    displayName = other.displayName;
    port = other.port;
    authenticationType = other.authenticationType;
    connectionType = other.connectionType;
    useSSL = other.useSSL;
}

void VTSMTPAccount::encodeWithCoder(pf::KeyedArchiver& coder) const {
    encodeLogin(coder);
    coder.encodeString("emailaddress", emailaddress);
    coder.encodeString("displayname", displayName);
    coder.encodeInteger("port", port);
    coder.encodeInteger("authenticationType", authenticationType);
    coder.encodeInteger("connectionType", connectionType);
    coder.encodeBool("useSSL", useSSL);
    // An empty password writes nothing, so a password already in the keychain is not overwritten
    // with blank.
    if (!password.empty()) savePasswordLoggingFailure();
}

void VTSMTPAccount::initWithCoder(const pf::KeyedUnarchiver& coder) {
    decodeLogin(coder);
    emailaddress = coder.decodeString("emailaddress");
    displayName = coder.decodeString("displayname");
    // Each of these keys is read only when present, so an archive without them keeps the defaults:
    // port 587, kinds 1, SSL on.
    if (coder.containsValue("port")) port = coder.decodeInteger("port");
    if (coder.containsValue("authenticationType")) authenticationType = coder.decodeInt("authenticationType");
    if (coder.containsValue("connectionType")) connectionType = coder.decodeInt("connectionType");
    if (coder.containsValue("useSSL")) useSSL = coder.decodeBool("useSSL");
    password = coder.decodeString("password");
    // A non-empty archived password sets this flag, which makes the VTSMTPAccounts constructor
    // save again so that the password moves to the keychain.
    passwordWasArchived_ = !password.empty();
    if (!passwordWasArchived_) loadPassword();
}
