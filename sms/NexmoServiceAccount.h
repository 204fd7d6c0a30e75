#pragma once

#include "core/util/Translate.h"
#include "sms/Nexmonator.h"
#include "sms/VTRESTServiceAccount.h"

// A Nexmo account: `username` holds the API key, `password` the API secret.
// A send's reply has one element of "messages" per part of the message. It
// is confirmed when every part has status 0; refused, when no part was
// taken, by the first element that carries "error-text" (its "status" and
// "error-text"; status 4 refuses the login, 1 throttles); partly sent (may
// have been sent) when some parts were taken and others refused.
class NexmoServiceAccount : public VTRESTServiceAccount::For<NexmoServiceAccount, Nexmonator> {
public:
    static constexpr const char* kServer = trKey("Nexmo");
    using For::For;
};
