#pragma once

#include "sms/VTRESTServiceClient.h"

// The Telapi REST interface: the account SID and auth token as HTTP Basic
// credentials, the SID percent-encoded in the path.
//
//   send    POST /v1/Accounts/<SID>/SMS/Messages.json  From, To, Body
//   verify  POST /v1/Accounts/<SID>                     (no fields)
//
// A verification is refused by a reply with "message" (its HTML character
// references decoded) and "code", and confirmed by any JSON object.
extern const VTRESTServiceClient::Service kTelapiService;

// The client of the Telapi REST interface: (account SID, auth token, sender
// number).
class Telapinator : public VTRESTServiceClient::For<kTelapiService> {
public:
    using For::For;
};
