#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "sms/VTSMSServiceClient.h"

class HCFormDataRequest;
class VTSendCancellation;

// The client of the Twilio REST interface: sends one text to one number, and
// checks that a login works. Each operation is one form request
// (HCFormDataRequest) to the service, with the account SID and auth token as
// HTTP Basic credentials, which go out once the service asks for them and at
// once on later requests of the session.
//
//   send    POST /v1/Accounts/<SID>/SMS/Messages.json  From, To, Body
//   verify  POST /v1/Accounts/<SID>                     (no fields)
//
// The SID is percent-encoded in the path. The service's address is
// $TABULINK_TELAPI_URL when set, else kDefaultBaseURL, read when the client
// is made. Completions are those of VTSMSServiceClient. The send request
// follows no redirect.
//
// Thread safety: one thread at a time; the asynchronous operations report on
// the main thread.
class Telapinator {
public:
    static constexpr const char* kBaseURLVariable = "TABULINK_TELAPI_URL";
    static constexpr const char* kDefaultBaseURL = "https://api.telapi.com";

    using CompletionHandler = VTSMSServiceClient::CompletionHandler;

    Telapinator(std::string accountSID, std::string authToken, std::string fromNumber);

    // Sends `text` to `toPhoneNumber` (both as they are), asynchronously.
    std::shared_ptr<HCFormDataRequest> sendTextMessage(const std::string& text, const std::string& toPhoneNumber,
                                                       CompletionHandler completionHandler);
    // The same on the calling thread; `completionHandler` runs there before
    // this returns. `cancellation`, when given, stops the request.
    void syncSendTextMessage(const std::string& text, const std::string& toPhoneNumber,
                             const CompletionHandler& completionHandler, VTSendCancellation* cancellation = nullptr);
    // Asks for the account, asynchronously; judge the outcome with
    // judgeVerification.
    std::shared_ptr<HCFormDataRequest> verifyAccountWithCompletionHandler(CompletionHandler completionHandler);

    // The outcome of a verification: empty when the login works (the
    // request finished with a 2xx status and a JSON object); otherwise the
    // transport error, or an error (domain "") with the service's code and
    // message (its HTML character references decoded) when it gave them.
    static pf::Error judgeVerification(const pf::Value& reply, const pf::Error& error, int statusCode);

    // The requests, ready to start.
    std::shared_ptr<HCFormDataRequest> sendRequest(const std::string& text, const std::string& toPhoneNumber) const;
    std::shared_ptr<HCFormDataRequest> verifyRequest() const;

    const std::string& accountSID() const { return accountSID_; }
    const std::string& authToken() const { return authToken_; }
    const std::string& fromNumber() const { return fromNumber_; }
    const std::string& baseURL() const { return baseURL_; }

private:
    std::string accountSID_;
    std::string authToken_;
    std::string fromNumber_;
    std::string baseURL_;
};
