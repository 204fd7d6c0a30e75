#pragma once

#include <memory>
#include <string>

#include "sms/GVServiceAccount.h"
#include "sms/VTEditSMSServiceAccountViewController.h"

class ShadedButton;

// The Google Voice editor's titles ("Account Name", "Password"), note and
// footer height.
extern const VTEditSMSServiceAccountViewController::Labels kGVAccountEditorLabels;

// The editor of a Google Voice account: its user name and password, checked
// by logging in to the service (GVnator, on the overlay's worker) before
// anything is kept; a verified account takes the service's primary number
// as its sender number. The login runs within the check, to its end: the
// time limit of a check does not cut it short. Otherwise it is the shared
// account editor (see VTEditSMSServiceAccountViewController), with a shaded
// delete button. No screen of the program opens it.
//
// Thread safety: main thread only.
class EditGVAccountViewController
    : public VTEditSMSServiceAccountViewController::For<EditGVAccountViewController, GVServiceAccount,
                                                        kGVAccountEditorLabels> {
public:
    using For::For;

    // The delete button (red below iOS 7, white from then on).
    std::shared_ptr<ShadedButton> deleteButton() const;

protected:
    Verifier verifier(const std::string& username, const std::string& password,
                      const std::string& fromNumber) const override;
    std::shared_ptr<pf::ui::Button> makeDeleteButton() const override;
};
