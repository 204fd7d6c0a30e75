/*
 * Fills in Telapi's base URL, paths, send fields, credential scheme and refusal keys for the
 * generic REST client.
 */
#include "sms/Telapinator.h"

// Unlike the Twilio table, this one marks the refusal text as HTML.
const VTRESTServiceClient::Service kTelapiService = {
    .baseURLVariable = "TABULINK_TELAPI_URL", .defaultBaseURL = "https://api.telapi.com",
    .sendPath = "/v1/Accounts/{user}/SMS/Messages.json", .verifyPath = "/v1/Accounts/{user}",
    .sendFields = VTRESTServiceClient::kFromToBodyFields, .credentials = VTRESTServiceClient::Credentials::HTTPBasic,
    .refusal = {.codeKey = "code", .textKey = "message", .textIsHTML = true},
    .readSendReply = VTRESTServiceClient::readMessageResource};
