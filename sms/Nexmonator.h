#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "sms/VTSMSServiceClient.h"

class HCFormDataRequest;
class VTSendCancellation;

// The client of the Nexmo REST interface: sends one text to one number as a
// Unicode message, and checks that a login works by asking for the account's
// balance. Each operation is one form request (HCFormDataRequest); the key
// and the secret travel as form fields or path segments, never as HTTP
// authentication.
//
//   send    POST /sms/json                            api_key, api_secret, from, to,
//                                                     type ("unicode"), text
//   verify  POST /account/get-balance/<key>/<secret>  (no fields)
//
// Key and secret are percent-encoded in the path. The service's address is
// $TABULINK_NEXMO_URL when set, else kDefaultBaseURL, read when the client is
// made. Completions are those of VTSMSServiceClient. The send request
// follows no redirect.
//
// Thread safety: one thread at a time; the asynchronous operations report on
// the main thread.
class Nexmonator {
public:
    static constexpr const char* kBaseURLVariable = "TABULINK_NEXMO_URL";
    static constexpr const char* kDefaultBaseURL = "https://rest.nexmo.com";

    using CompletionHandler = VTSMSServiceClient::CompletionHandler;

    Nexmonator(std::string apiKey, std::string apiSecret, std::string fromNumber);

    // Sends `text` to `toPhoneNumber` (both as they are), asynchronously.
    std::shared_ptr<HCFormDataRequest> sendTextMessage(const std::string& text, const std::string& toPhoneNumber,
                                                       CompletionHandler completionHandler);
    // The same on the calling thread; `completionHandler` runs there before
    // this returns. `cancellation`, when given, stops the request.
    void syncSendTextMessage(const std::string& text, const std::string& toPhoneNumber,
                             const CompletionHandler& completionHandler, VTSendCancellation* cancellation = nullptr);
    // Asks for the balance, asynchronously; judge the outcome with
    // judgeVerification.
    std::shared_ptr<HCFormDataRequest> verifyAccountWithCompletionHandler(CompletionHandler completionHandler);

    // The outcome of a verification: empty when the login works (the
    // request finished with a 2xx status and a reply holding the balance,
    // "value"); otherwise the transport error, or an error (domain "") with
    // the service's "error-code" and "error-code-label" when it gave them.
    static pf::Error judgeVerification(const pf::Value& reply, const pf::Error& error, int statusCode);

    // The requests, ready to start.
    std::shared_ptr<HCFormDataRequest> sendRequest(const std::string& text, const std::string& toPhoneNumber) const;
    std::shared_ptr<HCFormDataRequest> verifyRequest() const;

    const std::string& apiKey() const { return apiKey_; }
    const std::string& apiSecret() const { return apiSecret_; }
    const std::string& fromNumber() const { return fromNumber_; }
    const std::string& baseURL() const { return baseURL_; }

private:
    std::string apiKey_;
    std::string apiSecret_;
    std::string fromNumber_;
    std::string baseURL_;
};
