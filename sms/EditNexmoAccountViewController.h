#pragma once

#include "sms/NexmoServiceAccount.h"
#include "sms/VTEditSMSServiceAccountViewController.h"

// The editor of a Nexmo account: API key, API secret and sender number, the login
// checked by the Nexmo client (Nexmonator) before anything is kept (see
// VTEditSMSServiceAccountViewController). The account chooser opens it from its Nexmo section.
//
// Thread safety: main thread only.
class EditNexmoAccountViewController
    : public VTEditSMSServiceAccountViewController::For<EditNexmoAccountViewController, NexmoServiceAccount,
                                                        VTEditSMSServiceAccountViewController::kAPIKeyLabels> {
public:
    using For::For;
};
