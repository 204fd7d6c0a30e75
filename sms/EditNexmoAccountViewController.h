#pragma once

#include <memory>
#include <string>

#include "sms/VTEditSMSServiceAccountViewController.h"

class NexmoServiceAccount;

// The editor of a Nexmo account: API key, API secret and sender number, the login
// checked by the Nexmo client (Nexmonator) before anything is kept (see
// VTEditSMSServiceAccountViewController). The account chooser opens it from its Nexmo section.
//
// Thread safety: main thread only.
class EditNexmoAccountViewController : public VTEditSMSServiceAccountViewController {
public:
    static std::shared_ptr<EditNexmoAccountViewController> create();

    // Before the view loads: the store's account to edit (otherwise
    // setIsNewAccount).
    void setAccount(std::shared_ptr<NexmoServiceAccount> account);
    // The account being edited: a copy of the store's (or the new account)
    // once the view has loaded.
    std::shared_ptr<NexmoServiceAccount> account() const;

    struct Token {};  // lets make_shared reach the constructor, nobody else
    explicit EditNexmoAccountViewController(Token) {}

protected:
    std::shared_ptr<VTSMSServiceAccount> makeAccount() const override;
    std::shared_ptr<VTSMSServiceAccount> copyOf(const VTSMSServiceAccount& account) const override;
    Verifier verifier(const std::string& username, const std::string& password,
                      const std::string& fromNumber) const override;
    std::string sectionTitleKey(int section) const override;
    std::string noteKey() const override;
};
