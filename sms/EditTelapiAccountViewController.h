#pragma once

#include <memory>
#include <string>

#include "sms/VTEditSMSServiceAccountViewController.h"

class TelapiServiceAccount;

// The editor of a Telapi account: account SID, auth token and sender number, the login
// checked by the Telapi client (Telapinator) before anything is kept (see
// VTEditSMSServiceAccountViewController). No screen of the program opens it.
//
// Thread safety: main thread only.
class EditTelapiAccountViewController : public VTEditSMSServiceAccountViewController {
public:
    static std::shared_ptr<EditTelapiAccountViewController> create();

    // Before the view loads: the store's account to edit (otherwise
    // setIsNewAccount).
    void setAccount(std::shared_ptr<TelapiServiceAccount> account);
    // The account being edited: a copy of the store's (or the new account)
    // once the view has loaded.
    std::shared_ptr<TelapiServiceAccount> account() const;

    struct Token {};  // lets make_shared reach the constructor, nobody else
    explicit EditTelapiAccountViewController(Token) {}

protected:
    std::shared_ptr<VTSMSServiceAccount> makeAccount() const override;
    std::shared_ptr<VTSMSServiceAccount> copyOf(const VTSMSServiceAccount& account) const override;
    Verifier verifier(const std::string& username, const std::string& password,
                      const std::string& fromNumber) const override;
    std::string sectionTitleKey(int section) const override;
    std::string noteKey() const override;
};
