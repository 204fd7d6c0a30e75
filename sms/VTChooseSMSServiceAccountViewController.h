#pragma once

#include <memory>

#include "shell/ui/VTBaseViewController.h"
#include "sms/VTChooseSMSServiceAccountViewControllerDelegate.h"

class VTSMSServiceAccount;

// What the callers of the account chooser set, before they push it: whether
// "Local" is offered, whether services without accounts are left out,
// whether accounts can be edited, who hears the choice and which account is
// the present one. Callers make the registered chooser
// (VTGroupMessages::getChooseSMSServiceAccountViewControllerClass), check it
// is one of these and set it up; the screen itself is
// ChooseSMSServiceAccountViewController.
//
// Thread safety: main thread only.
class VTChooseSMSServiceAccountViewController : public VTBaseViewController {
public:
    using VTBaseViewController::VTBaseViewController;

    // Leave out the "Local" section.
    bool excludeLocal() const { return excludeLocal_; }
    void setExcludeLocal(bool exclude) { excludeLocal_ = exclude; }
    // Leave out the section of a service that has no account.
    bool excludeEmpty() const { return excludeEmpty_; }
    void setExcludeEmpty(bool exclude) { excludeEmpty_ = exclude; }
    // Offer the Edit button (before the view loads).
    bool allowEdit() const { return allowEdit_; }
    void setAllowEdit(bool allow) { allowEdit_ = allow; }
    // Hears the choice; not owned.
    std::shared_ptr<VTChooseSMSServiceAccountViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VTChooseSMSServiceAccountViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    // The caller's present choice, marked with a checkmark; null: "Local".
    const std::shared_ptr<VTSMSServiceAccount>& currentAccount() const { return currentAccount_; }
    void setCurrentAccount(std::shared_ptr<VTSMSServiceAccount> account) { currentAccount_ = std::move(account); }

private:
    bool excludeLocal_ = false;
    bool excludeEmpty_ = false;
    bool allowEdit_ = false;
    std::weak_ptr<VTChooseSMSServiceAccountViewControllerDelegate> delegate_;
    std::shared_ptr<VTSMSServiceAccount> currentAccount_;
};
