#pragma once

#include "sms/TwilioServiceAccount.h"
#include "sms/VTEditSMSServiceAccountViewController.h"

// The editor of a Twilio account: account SID, auth token and sender number, the login
// checked by the Twilio client (Twilinator) before anything is kept (see
// VTEditSMSServiceAccountViewController). The account chooser opens it from its Twilio section.
//
// Thread safety: main thread only.
class EditTwilioAccountViewController
    : public VTEditSMSServiceAccountViewController::For<EditTwilioAccountViewController, TwilioServiceAccount,
                                                        VTEditSMSServiceAccountViewController::kAccountSIDLabels> {
public:
    using For::For;
};
