#pragma once

#include "core/util/Translate.h"
#include "sms/Twilinator.h"
#include "sms/VTRESTServiceAccount.h"

// A Twilio account: `username` holds the account SID, `password` the auth
// token. A send is refused by a reply with "message" (and "code"), and
// confirmed only by the message resource the service made (a "sid" and a
// "status").
class TwilioServiceAccount : public VTRESTServiceAccount::For<TwilioServiceAccount, Twilinator> {
public:
    static constexpr const char* kServer = trKey("Twilio");
    using For::For;
};
