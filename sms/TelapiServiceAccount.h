#pragma once

#include "sms/Telapinator.h"
#include "sms/VTRESTServiceAccount.h"

// A Telapi account: `username` holds the account SID, `password` the auth
// token. A send is refused by a reply with "message" (its HTML character
// references decoded) and "code", and confirmed only by the message
// resource the service made (a "sid" and a "status").
class TelapiServiceAccount : public VTRESTServiceAccount::For<TelapiServiceAccount, Telapinator> {
public:
    static constexpr const char* kServer = "Telapi";
    using For::For;
};
