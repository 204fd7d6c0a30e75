#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class GVClient;
class VTSendCancellation;

// Gives the Google Voice web client (GVClient) the shape of the service
// clients: a synchronous send of one text to one number, and an account
// check. Each operation makes a new web client and logs in afresh, runs
// entirely on the calling thread and calls its completion once before it
// returns.
//
// Errors are in the domain "GoogleVoiceError" with the web client's code and
// text. A failed login is such an error (a transport error to the account;
// the message's request never went out; a refused user name or password also
// says the login was refused, VTSMSServiceClient::kLoginRefusedKey). A send
// the service refused (its "ok" false, or an error status) is a reply
// { "errorcode": code text, "errormessage": text } without error. A send
// whose outcome is unknown is an error that keeps what is known: the
// transport's failure under it (whether the request went out), or, for an
// answer that cannot be read or a gateway's 502 or 504, a request that went
// out.
//
// Thread safety: one thread at a time.
class GVnator {
public:
    static constexpr const char* kErrorDomain = "GoogleVoiceError";
    static constexpr const char* kSource = "Veltro-tabulink-1.0";

    using CompletionHandler = std::function<void(const pf::Value& reply, const pf::Error& error)>;

    // The user name and the password.
    GVnator(std::string accountSID, std::string authToken);
    ~GVnator();

    // Logs in and sends `text` to `toPhoneNumber`. Nothing is sent when
    // `cancellation` was cancelled during the login.
    void syncSendTextMessage(const std::string& text, const std::string& toPhoneNumber,
                             const CompletionHandler& completionHandler, VTSendCancellation* cancellation = nullptr);
    // Logs in; on success fromNumber() is the account's own number.
    void verifyAccountWithCompletionHandler(const CompletionHandler& completionHandler);

    // What a send the web client `gv` did not confirm came to, from its last
    // post: (reply, no error) for the service's refusal, (null, error) when
    // the outcome is unknown or the request failed in transport.
    static void unconfirmedSend(const GVClient& gv, pf::Value& reply, pf::Error& error);

    // Every request of later operations ends by this clock time (see GVClient).
    void setDeadline(std::optional<double> clockTime) { deadline_ = clockTime; }

    const std::string& accountSID() const { return accountSID_; }
    const std::string& authToken() const { return authToken_; }
    // The web client of the last operation; null before the first.
    const std::shared_ptr<GVClient>& gv() const { return gv_; }
    const std::string& fromNumber() const { return fromNumber_; }

private:
    // A logged-in client, or the login's error.
    bool logIn(pf::Error& error);
    pf::Error clientError() const;

    std::shared_ptr<GVClient> gv_;
    std::string accountSID_;
    std::string authToken_;
    std::string fromNumber_;
    std::optional<double> deadline_;
};
