#pragma once

#include <memory>

class VTChooseSMSServiceAccountViewController;
class VTSMSServiceAccount;

// What the account chooser tells the screen that asked how to send. The
// receiver takes the choice and removes the chooser itself.
class VTChooseSMSServiceAccountViewControllerDelegate {
public:
    virtual ~VTChooseSMSServiceAccountViewControllerDelegate() = default;
    // `account` is the store's own object, or null for "Local" (the phone's
    // message composer). On the main thread, outside edit mode only.
    virtual void vtChooseSMSServiceAccountViewController_smsServiceAccount(
        VTChooseSMSServiceAccountViewController& chooser, const std::shared_ptr<VTSMSServiceAccount>& account) = 0;
};
