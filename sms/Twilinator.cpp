/*
 * Fills in Twilio's base URL, paths, send fields, credential scheme and refusal keys for the
 * generic REST client.
 */
#include "sms/Twilinator.h"

// Unlike the Telapi table, this one does not mark the refusal text as HTML.
const VTRESTServiceClient::Service kTwilioService = {
    .baseURLVariable = "TABULINK_TWILIO_URL", .defaultBaseURL = "https://api.twilio.com",
    .sendPath = "/2010-04-01/Accounts/{user}/Messages.json", .verifyPath = "/2010-04-01/Accounts/{user}.json",
    .sendFields = VTRESTServiceClient::kFromToBodyFields, .credentials = VTRESTServiceClient::Credentials::HTTPBasic,
    .refusal = {.codeKey = "code", .textKey = "message"},
    .readSendReply = VTRESTServiceClient::readMessageResource};
