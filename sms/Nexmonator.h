#pragma once

#include "sms/VTRESTServiceClient.h"

// The Nexmo REST interface: the key and the secret travel as form fields or
// path segments (percent-encoded), never as HTTP authentication. A text goes
// out as a Unicode message, whatever it holds; a login is checked by asking
// for the account's balance.
//
//   send    POST /sms/json                            api_key, api_secret, from, to,
//                                                     type ("unicode"), text
//   verify  POST /account/get-balance/<key>/<secret>  (no fields)
//
// A verification is refused by a reply with "error-code-label" (and
// "error-code"), and confirmed by a reply holding the balance, "value". A
// send's reply is read as NexmoServiceAccount says.
extern const VTRESTServiceClient::Service kNexmoService;

// The client of the Nexmo REST interface: (API key, API secret, sender
// number).
class Nexmonator : public VTRESTServiceClient::For<kNexmoService> {
public:
    using For::For;
};
