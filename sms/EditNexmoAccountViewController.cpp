/*
 * Builds the Nexmo editor for the shared account editor: a blank account to start from, a separate
 * copy of a stored account to work on, a check that asks the Nexmo client whether key, secret and
 * sender number log in, and the titles of the three input sections.
 */
#include "sms/EditNexmoAccountViewController.h"

#include "http/HCFormDataRequest.h"
#include "sms/Nexmonator.h"
#include "sms/NexmoServiceAccount.h"

std::shared_ptr<EditNexmoAccountViewController> EditNexmoAccountViewController::create() {
    // Token is only reachable where its type is, so make_shared here is the way to build one.
    return std::make_shared<EditNexmoAccountViewController>(Token{});
}

void EditNexmoAccountViewController::setAccount(std::shared_ptr<NexmoServiceAccount> account) {
    // setOriginal gets the account held in the store; the editor changes a copy made by copyOf.
    setOriginal(std::move(account));
}

std::shared_ptr<NexmoServiceAccount> EditNexmoAccountViewController::account() const {
    // dynamic_pointer_cast returns null when the edited account is missing or is not a Nexmo
    // account.
    return std::dynamic_pointer_cast<NexmoServiceAccount>(editedAccount());
}

std::shared_ptr<VTSMSServiceAccount> EditNexmoAccountViewController::makeAccount() const {
    // The four empty strings give an account with nothing filled in, for "Add Account".
    return std::make_shared<NexmoServiceAccount>("", "", "", "");
}

std::shared_ptr<VTSMSServiceAccount> EditNexmoAccountViewController::copyOf(const VTSMSServiceAccount& account) const {
    // The copy keeps the original's accountId and copyFrom fills in the rest, so editing it leaves
    // the stored object as it was until the editor keeps the result.
    auto copy = std::make_shared<NexmoServiceAccount>(account.accountId, "", "", "");
    copy->copyFrom(account);
    return copy;
}

EditNexmoAccountViewController::Verifier EditNexmoAccountViewController::verifier(const std::string& username,
                                                                                  const std::string& password,
                                                                                  const std::string& fromNumber) const {
    // The credentials are captured by value, so the check can run after the text fields have
    // changed; a new Nexmonator is built for each run.
    return [username, password, fromNumber](Verdict verdict) -> std::shared_ptr<HCHTTPRequest> {
        Nexmonator nexmo(username, password, fromNumber);
        // The returned request is what the caller gets to stop the check with.
        return nexmo.verifyAccountWithCompletionHandler(
            [verdict = std::move(verdict)](const pf::Value& reply, const pf::Error& error, int statusCode) {
                // judgeVerification turns the reply, the transport error and the HTTP status into
                // the single verdict the editor expects.
                verdict(Nexmonator::judgeVerification(reply, error, statusCode));
            });
    };
}

std::string EditNexmoAccountViewController::sectionTitleKey(int section) const {
    // Section 0 is the key and 1 the secret; every other section, negative ones included, gets
    // "From Number".
    switch (section) {
    case 0: return "Key";
    case 1: return "Secret";
    default: return "From Number";
    }
}

std::string EditNexmoAccountViewController::noteKey() const {
    return "Tabulink store your account's Secret securely in your device\u2019s Keychain.";
}
