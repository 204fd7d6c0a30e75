/*
 * Builds the Twilio editor for the shared account editor: a blank account for a new entry, a
 * separate copy of a stored account to edit, a login check run by the Twilio client on SID, auth
 * token and sender number, and the titles of the three sections.
 */
#include "sms/EditTwilioAccountViewController.h"

#include "http/HCFormDataRequest.h"
#include "sms/Twilinator.h"
#include "sms/TwilioServiceAccount.h"

std::shared_ptr<EditTwilioAccountViewController> EditTwilioAccountViewController::create() {
    // The Token argument means only code that can name it builds an editor, and always inside a
    // shared_ptr.
    return std::make_shared<EditTwilioAccountViewController>(Token{});
}

void EditTwilioAccountViewController::setAccount(std::shared_ptr<TwilioServiceAccount> account) {
    // Keeps the store's account as the original; the fields shown come from its copy.
    setOriginal(std::move(account));
}

std::shared_ptr<TwilioServiceAccount> EditTwilioAccountViewController::account() const {
    // Gives null if nothing is being edited or the edited account is not a Twilio one.
    return std::dynamic_pointer_cast<TwilioServiceAccount>(editedAccount());
}

std::shared_ptr<VTSMSServiceAccount> EditTwilioAccountViewController::makeAccount() const {
    // A new account with every field empty, used when adding.
    return std::make_shared<TwilioServiceAccount>("", "", "", "");
}

std::shared_ptr<VTSMSServiceAccount> EditTwilioAccountViewController::copyOf(const VTSMSServiceAccount& account) const {
    // The copy shares only accountId at construction; copyFrom fills the rest, so changes stay off
    // the stored object until kept.
    auto copy = std::make_shared<TwilioServiceAccount>(account.accountId, "", "", "");
    copy->copyFrom(account);
    return copy;
}

EditTwilioAccountViewController::Verifier EditTwilioAccountViewController::verifier(
    const std::string& username, const std::string& password, const std::string& fromNumber) const {
    // Credentials are copied into the check, and each run makes a fresh Twilinator.
    return [username, password, fromNumber](Verdict verdict) -> std::shared_ptr<HCHTTPRequest> {
        Twilinator twilio(username, password, fromNumber);
        // The caller keeps the returned request to stop the check; the verdict travels into the
        // handler by move.
        return twilio.verifyAccountWithCompletionHandler(
            [verdict = std::move(verdict)](const pf::Value& reply, const pf::Error& error, int statusCode) {
                // judgeVerification maps the reply, the error and the HTTP status to the verdict.
                verdict(Twilinator::judgeVerification(reply, error, statusCode));
            });
    };
}

std::string EditTwilioAccountViewController::sectionTitleKey(int section) const {
    // Sections 0 and 1 are SID and auth token; every other index is the sender number.
    switch (section) {
    case 0: return "SID";
    case 1: return "Auth Token";
    default: return "From Number";
    }
}

std::string EditTwilioAccountViewController::noteKey() const {
    return "Tabulink store your account's Auth Token securely in your device\u2019s Keychain.";
}
