#pragma once

#include "sms/TelapiServiceAccount.h"
#include "sms/VTEditSMSServiceAccountViewController.h"

// The editor of a Telapi account: account SID, auth token and sender number, the login
// checked by the Telapi client (Telapinator) before anything is kept (see
// VTEditSMSServiceAccountViewController). No screen of the program opens it.
//
// Thread safety: main thread only.
class EditTelapiAccountViewController
    : public VTEditSMSServiceAccountViewController::For<EditTelapiAccountViewController, TelapiServiceAccount,
                                                        VTEditSMSServiceAccountViewController::kAccountSIDLabels> {
public:
    using For::For;
};
