#pragma once

#include "core/util/Translate.h"
#include "sms/Nexmonator.h"
#include "sms/VTRESTServiceAccount.h"

// A Nexmo account: `username` holds the API key, `password` the API secret.
// A send is refused by the first element of the reply's "messages" that
// carries "error-text" (its "status" and "error-text"), and confirmed when
// every element has status 0.
class NexmoServiceAccount : public VTRESTServiceAccount::For<NexmoServiceAccount, Nexmonator> {
public:
    static constexpr const char* kServer = trKey("Nexmo");
    using For::For;
};
