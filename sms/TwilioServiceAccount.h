#pragma once

#include "core/util/Translate.h"
#include "sms/Twilinator.h"
#include "sms/VTRESTServiceAccount.h"

// A Twilio account: `username` holds the account SID, `password` the auth
// token. A send is confirmed only by the message resource the service made
// (a "sid" and a "status"), judged by its status; another reply is refused
// when it has "message" (and "code").
class TwilioServiceAccount : public VTRESTServiceAccount::For<TwilioServiceAccount, Twilinator> {
public:
    static constexpr const char* kServer = trKey("Twilio");
    using For::For;
};
