#pragma once

#include <memory>
#include <string>

#include "sms/VTEditSMSServiceAccountViewController.h"

class TwilioServiceAccount;

// The editor of a Twilio account: account SID, auth token and sender number, the login
// checked by the Twilio client (Twilinator) before anything is kept (see
// VTEditSMSServiceAccountViewController). The account chooser opens it from its Twilio section.
//
// Thread safety: main thread only.
class EditTwilioAccountViewController : public VTEditSMSServiceAccountViewController {
public:
    static std::shared_ptr<EditTwilioAccountViewController> create();

    // Before the view loads: the store's account to edit (otherwise
    // setIsNewAccount).
    void setAccount(std::shared_ptr<TwilioServiceAccount> account);
    // The account being edited: a copy of the store's (or the new account)
    // once the view has loaded.
    std::shared_ptr<TwilioServiceAccount> account() const;

    struct Token {};  // lets make_shared reach the constructor, nobody else
    explicit EditTwilioAccountViewController(Token) {}

protected:
    std::shared_ptr<VTSMSServiceAccount> makeAccount() const override;
    std::shared_ptr<VTSMSServiceAccount> copyOf(const VTSMSServiceAccount& account) const override;
    Verifier verifier(const std::string& username, const std::string& password,
                      const std::string& fromNumber) const override;
    std::string sectionTitleKey(int section) const override;
    std::string noteKey() const override;
};
