#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/VTKeychainAccount.h"
#include "http/HCError.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Value.h"
#include "platform/net/NetErrors.h"
#include "platform/net/RequestGate.h"
#include "sms/VTSMSServiceClient.h"
#include "sms/VTSendCancellation.h"

// The user's login at an HTTP text-message service: the base of the Twilio,
// Nexmo, Telapi and Google Voice accounts. The store (VTSMSServiceAccounts)
// keeps accounts as keyed archives under the keys "accountId", "server",
// "username", "fromNumber", "sentCount" and "expiry"; the password never goes
// into an archive, only into the keychain, under keychainIdentifier().
//
// sendTextMessage blocks its caller while a worker per number (a thread the
// thread layer keeps for detached work, not a new one) performs the service
// request (syncSendTextMessage, the subclass's seam to its service client),
// one number after the other; startSendingTextMessage does the same off the
// main thread and hands the outcome back to it.
//
// Thread safety: the fields and the keychain operations belong to the thread
// that owns the account (the main thread); the seam runs on the workers and
// must touch no field but the login, which must not change while a send
// runs. An account that sends must be owned by a shared_ptr, which its
// workers hold while they run.
class VTSMSServiceAccount : public VTKeychainAccount, public std::enable_shared_from_this<VTSMSServiceAccount> {
public:
    // responseError: the first refusal by the service among the numbers tried
    // (domain "", the service's code and message); sendError: the transport
    // error of the number at which the send stopped. Either may be empty.
    using CompletionHandler = std::function<void(const pf::Error& responseError, const pf::Error& sendError)>;

    // One number's send in all, on the clock; past it the request is
    // cancelled and the number fails with kTimedOutErrorCode.
    static constexpr double kNumberTimeLimit = 60;
    static constexpr const char* kHTTPErrorDomain = "HCHTTPRequestErrorDomain";
    static constexpr long kTimedOutErrorCode = 2;
    static constexpr long kInternalErrorCode = 6;

    VTSMSServiceAccount() = default;  // for unarchiving
    VTSMSServiceAccount(std::string accountId, std::string server, std::string username, std::string password,
                        std::string fromNumber);

    // server: the service's name, also the service name recorded with each
    // result; username: the account SID, API key or user name; password: the
    // auth token, API secret or password.
    int serviceType = 0;    // free number; not archived
    std::string fromNumber; // the sender number; "" for Google Voice
    std::int64_t sentCount = 0;       // numbers sent through this account so far
    std::optional<pf::Date> expiry;   // never set by the system; archived when present

    // Takes server, username, password, fromNumber, sentCount and expiry of
    // `other`, not its id.
    void copyFrom(const VTSMSServiceAccount& other);

    // The name of the password's keychain item: "SMSService", the server and
    // the user name ("SMSService Twilio AC12").
    using VTKeychainAccount::keychainIdentifier;
    static std::string keychainIdentifier(const std::string& server, const std::string& username) {
        return VTKeychainAccount::keychainIdentifier(kKeychainPrefix, server, username);
    }

    // Sends `text` unchanged to each number in order and calls the handler
    // once, on the calling thread, before returning. An empty list calls it
    // with two empty errors at once. A refused number does not stop the send;
    // a transport error (or the time limit) does, and the numbers after it
    // are not tried. Afterwards sentCount grows by the numbers that ended
    // without a transport error. The base class sends nothing and never calls
    // the handler; the service accounts do.
    virtual void sendTextMessage(const std::string& text, const std::vector<std::string>& toPhoneNumbers,
                                 const CompletionHandler& completionHandler);

    // The same send, started from the main thread without blocking it: the
    // numbers go out one after the other on a worker, each within
    // kNumberTimeLimit, and `completionHandler` runs once on the main thread
    // when the send has ended, after the counts and numberReports() have been
    // updated as sendTextMessage updates them. The base class reports every
    // number not sent (its seam has no service).
    // With a `gate`, each request connects at once but writes nothing before
    // the gate opens (the caller stores the send meanwhile); a refused gate
    // ends the send with nothing sent.
    void startSendingTextMessage(const std::string& text, std::vector<std::string> toPhoneNumbers,
                                 CompletionHandler completionHandler,
                                 std::shared_ptr<pf::net::RequestGate> gate = nullptr);

    // Why the account cannot send now, as a message for the user: its
    // password could not be read from the keychain (a wrong passphrase, a
    // damaged secret file) or the keychain holds none for it; no error when
    // it can.
    pf::Error secretProblem() const;

    // The last send: numbers asked for, numbers done, the last number's
    // refusal and the transport error it stopped at.
    int exceptedCount() const { return exceptedCount_; }
    int completedCount() const { return completedCount_; }
    const pf::Error& responseError() const { return responseError_; }
    const pf::Error& sendError() const { return sendError_; }

    // What became of one number of a send: whether it certainly got the
    // message, certainly did not, or may have.
    enum class NumberState {
        NotTried,   // the send stopped before this number
        Accepted,   // the service took the message
        Refused,    // the service refused it
        NotSent,    // failed before the whole request went out: the service never had it
        MaybeSent,  // the request may have reached the service, but no reply said what became of it
    };
    struct NumberReport {
        NumberState state = NumberState::NotTried;
        pf::Error error;  // the refusal or transport error; empty when accepted or not tried
        // When its request ended on its worker (the reply read, or the
        // failure known), on the clock; none when it was not tried or the
        // send gave up on it at the time limit. The outcome reaches the main
        // thread a little later.
        std::optional<double> endedAt;
    };
    // One report per number of the last send, in the order of its list.
    const std::vector<NumberReport>& numberReports() const { return numberReports_; }

    // User-info keys of the errors a send reports. kRequestSentKey (bool),
    // on a transport error or the error under it (kUnderlyingErrorKey): false
    // when the request did not go out whole. kMayHaveBeenSentKey (true) on a
    // refusal made of a reply that did not confirm the message, or of a
    // gateway's 502 or 504.
    // kNotDeliveredKey (true) on a transport error after which the service
    // certainly does not have the message although the request reached it
    // (it refused the login, sent the request on elsewhere, or is busy or
    // limits the rate of requests).
    static constexpr const char* kRequestSentKey = pf::net::kErrorKeyRequestSent;
    static constexpr const char* kUnderlyingErrorKey = kHCUnderlyingErrorKey;
    static constexpr const char* kMayHaveBeenSentKey = "MayHaveBeenSent";
    static constexpr const char* kNotDeliveredKey = VTSMSServiceClient::kNotDeliveredKey;
    // Whether a transport error says the service refused the account's
    // login: every later request with it would be refused too.
    static bool isLoginRefusal(const pf::Error& sendError);
    // Whether it says the service is busy or limits the rate of requests;
    // then `retryAfter` (when given) gets the seconds it asked to wait
    // before the next one (0 when it did not say).
    static bool isRateLimit(const pf::Error& sendError, double* retryAfter = nullptr);
    // NotSent when the error says the service does not have the message, or
    // it (or one under it) says the request did not go out whole; MaybeSent
    // otherwise (a time-out, a reply lost, or an error that does not say).
    static NumberState stateAfterTransportError(const pf::Error& sendError);
    // What a number's request came to, from its service's refusal and its
    // transport error (either may be empty): the transport error's state
    // when there is one; else MaybeSent for a refusal marked
    // kMayHaveBeenSentKey, Refused for another; else Accepted.
    static NumberState stateOf(const pf::Error& responseError, const pf::Error& sendError);

    std::string archiveClassName() const override { return "VTSMSServiceAccount"; }
    // Writes the archive keys, then the password to the keychain (as every
    // archive of an account does; a failure is logged, and the store checks
    // the keychain itself before it saves).
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    // Reads the archive keys, then the password from the keychain: "" when no
    // item exists or the store cannot be read (logged, without the secret).
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;

protected:
    std::string keychainPrefix() const override { return kKeychainPrefix; }
    std::string logName() const override { return server + " account " + accountId; }

    // What one number's request came to.
    struct NumberOutcome {
        pf::Error responseError;  // the service refused the message
        pf::Error sendError;      // the request failed in transport
        std::optional<double> endedAt;  // set by the worker as the request ends
    };

    // The blocking multi-number send, for the service accounts'
    // sendTextMessage.
    void sendToEachNumber(const std::string& text, const std::vector<std::string>& toPhoneNumbers,
                          const CompletionHandler& completionHandler);

    // Seam to the service client: performs one number's request on a worker
    // thread and judges the reply. The request should stop when
    // `cancellation` is cancelled (the time limit has passed). Touches no
    // field of the account but the login (read only).
    virtual NumberOutcome syncSendTextMessage(const std::string& text, const std::string& phoneNumber,
                                              VTSendCancellation& cancellation);

    // A transport error for a service whose client is not part of this build.
    NumberOutcome clientMissing() const;

    // One number's request through a REST client of the service (made for
    // this number alone: the worker of a number that ran past its time limit
    // may still be using the last one), its reply judged by `judge`.
    template <class Client>
    static NumberOutcome sendThroughClient(Client&& client, const std::string& text, const std::string& phoneNumber,
                                           VTSendCancellation& cancellation,
                                           pf::Error (*judge)(int statusCode, const pf::Value& reply)) {
        NumberOutcome outcome;
        client.syncSendTextMessage(
            text, phoneNumber,
            [&outcome, judge](const pf::Value& reply, const pf::Error& error, int statusCode) {
                if (error)
                    outcome.sendError = error;
                else
                    outcome.responseError = judge(statusCode, reply);
            },
            &cancellation);
        return outcome;
    }

    // Judges a finished request's reply: a 502 or 504 (a gateway whose wait
    // for the service ran out) may have been sent; else `refusal` (the
    // service's own, found by the subclass's rule) when it has one; otherwise
    // a refusal when the HTTP status is not 2xx, or when the reply does not
    // `confirm` the message (it may then have been sent); otherwise accepted
    // (no error).
    static pf::Error judgeReply(int statusCode, const pf::Error& refusal, bool confirms);

private:
    static constexpr const char* kKeychainPrefix = "SMSService";

    // What one send came to; made on a worker, taken in on the owner's thread.
    struct SendRun {
        int completed = 0;
        std::vector<NumberReport> reports;
        pf::Error lastRefusal;   // the refusal of the last number tried
        pf::Error firstRefusal;  // the first refusal among the numbers tried
        pf::Error sendError;     // the transport error the send stopped at
    };
    // What one number's worker shares with whoever waits for its outcome.
    struct NumberSend;
    // Starts one number's request on a worker (through the seam); the worker
    // runs `then` with the number's outcome once it is in the NumberSend.
    static std::shared_ptr<NumberSend> startNumber(const std::shared_ptr<VTSMSServiceAccount>& self,
                                                   const std::string& text, const std::string& number,
                                                   const std::shared_ptr<pf::net::RequestGate>& gate,
                                                   std::function<void(const NumberOutcome&)> then = nullptr);
    // The outcome of a number given up at the time limit.
    static NumberOutcome timedOut();
    // Takes number `index`'s outcome into `run`; whether the send stops there
    // (a transport error).
    static bool takeOutcome(SendRun& run, std::size_t index, const NumberOutcome& outcome);
    // startSendingTextMessage for one number: its worker hands the outcome to
    // the main thread itself, and a timer there keeps the time limit.
    void startSendingToOneNumber(const std::string& text, const std::string& number,
                                 CompletionHandler completionHandler, std::shared_ptr<pf::net::RequestGate> gate);
    // Ends a send on the account's own thread: the counts and reports, the
    // handler, then the sent count (the send's last step, after the handler).
    void endSend(const SendRun& run, std::size_t numbers, const CompletionHandler& completionHandler);
    // Sends to each number in turn, one worker per number, each within the
    // time limit; the first number's worker is `first` when it was started
    // already. Touches no field of `self` but through the seam.
    static SendRun runSend(const std::shared_ptr<VTSMSServiceAccount>& self, const std::string& text,
                           const std::vector<std::string>& toPhoneNumbers,
                           const std::shared_ptr<pf::net::RequestGate>& gate = nullptr,
                           std::shared_ptr<NumberSend> first = nullptr);
    // Takes a finished send into the counts and reports.
    void takeSend(const SendRun& run, std::size_t numbers);
    // Logs what became of each number tried, with the real reason of a
    // failure (the errors under it); no number, text or secret.
    void logSend(const SendRun& run) const;

    int exceptedCount_ = 0;
    int completedCount_ = 0;
    std::vector<NumberReport> numberReports_;
    pf::Error responseError_;
    pf::Error sendError_;
};
