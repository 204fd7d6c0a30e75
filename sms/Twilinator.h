#pragma once

#include "sms/VTRESTServiceClient.h"

// The Twilio REST interface: the account SID and auth token as HTTP Basic
// credentials, the SID percent-encoded in the path.
//
//   send    POST /2010-04-01/Accounts/<SID>/Messages.json  From, To, Body
//   verify  POST /2010-04-01/Accounts/<SID>.json            (no fields)
//
// A verification is refused by a reply with "message" (and "code"), and
// confirmed by any JSON object.
extern const VTRESTServiceClient::Service kTwilioService;

// The client of the Twilio REST interface: (account SID, auth token, sender
// number).
class Twilinator : public VTRESTServiceClient::For<kTwilioService> {
public:
    using For::For;
};
