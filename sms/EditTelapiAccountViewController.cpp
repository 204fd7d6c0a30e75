/*
 * Builds the Telapi editor for the shared account editor: a blank account for a new entry, a
 * separate copy of a stored account to edit, a check run through the Telapi client on account SID,
 * auth token and sender number, and the titles of the three sections.
 */
#include "sms/EditTelapiAccountViewController.h"

#include "http/HCFormDataRequest.h"
#include "sms/Telapinator.h"
#include "sms/TelapiServiceAccount.h"

std::shared_ptr<EditTelapiAccountViewController> EditTelapiAccountViewController::create() {
    // Token keeps construction to code that can name it; make_shared is used so the editor lives
    // in a shared_ptr.
    return std::make_shared<EditTelapiAccountViewController>(Token{});
}

void EditTelapiAccountViewController::setAccount(std::shared_ptr<TelapiServiceAccount> account) {
    // The stored account becomes the original; edits go to the copy copyOf makes.
    setOriginal(std::move(account));
}

std::shared_ptr<TelapiServiceAccount> EditTelapiAccountViewController::account() const {
    // Null when no account is being edited or when it is not a Telapi account.
    return std::dynamic_pointer_cast<TelapiServiceAccount>(editedAccount());
}

std::shared_ptr<VTSMSServiceAccount> EditTelapiAccountViewController::makeAccount() const {
    // All four fields start empty; this is the account "Add Account" begins with.
    return std::make_shared<TelapiServiceAccount>("", "", "", "");
}

std::shared_ptr<VTSMSServiceAccount> EditTelapiAccountViewController::copyOf(const VTSMSServiceAccount& account) const {
    // Only accountId is passed in; copyFrom brings the other fields across, so the store's object
    // is untouched during editing.
    auto copy = std::make_shared<TelapiServiceAccount>(account.accountId, "", "", "");
    copy->copyFrom(account);
    return copy;
}

EditTelapiAccountViewController::Verifier EditTelapiAccountViewController::verifier(
    const std::string& username, const std::string& password, const std::string& fromNumber) const {
    // Each check builds its own Telapinator from values captured at the time of the call.
    return [username, password, fromNumber](Verdict verdict) -> std::shared_ptr<HCHTTPRequest> {
        Telapinator telapi(username, password, fromNumber);
        // The request handed back lets the caller stop the check; verdict is moved into the
        // handler, the only place it is used.
        return telapi.verifyAccountWithCompletionHandler(
            [verdict = std::move(verdict)](const pf::Value& reply, const pf::Error& error, int statusCode) {
                // judgeVerification decides from reply, error and status code whether the login
                // holds.
                verdict(Telapinator::judgeVerification(reply, error, statusCode));
            });
    };
}

std::string EditTelapiAccountViewController::sectionTitleKey(int section) const {
    // Any section past 1 is the sender number section.
    switch (section) {
    case 0: return "SID";
    case 1: return "Auth Token";
    default: return "From Number";
    }
}

std::string EditTelapiAccountViewController::noteKey() const {
    return "Tabulink store your account's Auth Token securely in your device\u2019s Keychain.";
}
