#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "sms/VTSMSServiceClient.h"

class HCFormDataRequest;
class VTSendCancellation;

// The client of an HTTP text-message service's REST interface, driven by a
// description of the service (Service): sends one text to one number, and
// checks that a login works. Each operation is one form request
// (HCFormDataRequest) to the service; the send request follows no redirect.
//
// The login is two halves, the user (account SID, API key) and the secret
// (auth token, API secret); the description says where they go: as HTTP
// Basic credentials (which go out once the service asks for them, and at
// once on later requests of the session), and wherever a path or a form
// field names them. The service's address is $`baseURLVariable` when set,
// else `defaultBaseURL`, read when the client is made. Completions are those
// of VTSMSServiceClient.
//
// Each service's own client is a thin class over For<its description>
// (Twilinator, Nexmonator, Telapinator).
//
// Thread safety: one thread at a time; the asynchronous operations report on
// the main thread.
class VTRESTServiceClient {
public:
    using CompletionHandler = VTSMSServiceClient::CompletionHandler;

    // Where a form field's value comes from.
    enum class Source {
        User,    // the login's first half
        Secret,  // the login's second half
        From,    // the sender number
        To,      // the number the text goes to
        Text,    // the text itself
        Fixed,   // the field's own `fixed` value
    };
    struct Field {
        const char* name;
        Source source;
        const char* fixed = nullptr;  // with Source::Fixed
    };
    // From, To and Body, as the account-resource services name them.
    static const Field kFromToBodyFields[3];

    enum class Credentials {
        HTTPBasic,  // the login as HTTP Basic credentials on every request
        InRequest,  // only where the paths and fields name it
    };

    // How the service says no to a login: a reply carrying `textKey` is a
    // refusal (domain "") with the reply's `codeKey` and `textKey`, the text
    // with its HTML character references decoded when `textIsHTML`.
    struct Refusal {
        const char* codeKey;
        const char* textKey;
        bool textIsHTML = false;
    };

    struct Service;
    // What a reply to a send says: the service's refusal (empty when it
    // gave none) and whether the reply confirms that it took the message;
    // and, of a refusal, whether it refuses the account's login or says the
    // service takes no more messages for a while (it throttles them).
    struct SendReply {
        pf::Error refusal;
        bool confirms = false;
        bool loginRefused = false;
        bool throttled = false;
    };
    using SendReplyReader = SendReply (*)(const Service& service, const pf::Value& reply);

    // One service. In the paths (below the service's address), "{user}" and
    // "{secret}" stand for the login's halves, percent-encoded as one path
    // segment each. A verification reply confirms the account when it holds
    // `confirmingKey`, or, without one, when it is a JSON object.
    struct Service {
        const char* baseURLVariable;
        const char* defaultBaseURL;
        const char* sendPath;
        const char* verifyPath;
        std::span<const Field> sendFields;  // the send's form fields, in order
        Credentials credentials;
        Refusal refusal;
        SendReplyReader readSendReply;
        const char* confirmingKey = nullptr;
    };

    // The services' refusal in `reply` (by the service's `refusal`); empty
    // when it holds none.
    static pf::Error refusalIn(const Service& service, const pf::Value& reply);
    // The reply of a service that answers a send with the message resource it
    // made: a resource with an id and a status
    // (VTSMSServiceClient::isMessageResource) is judged by its status alone,
    // whatever other keys it holds: it confirms the message when the status
    // says the service took it ("accepted", "queued", "sending", "sent",
    // "delivered" and the like); a status that says the message failed
    // ("failed", "undelivered", "canceled") is a refusal with the resource's
    // "error_code" (0 without one), naming the status and the resource's
    // "error_message"; any other status confirms nothing. A reply that is no
    // resource is refused by the service's `refusal`, or confirms nothing.
    static SendReply readMessageResource(const Service& service, const pf::Value& reply);

    // The failure a send's finished request (HTTP `statusCode`, decoded
    // `reply`) stands for, though the service answered: a refused login
    // (VTSMSServiceClient::kLoginRefusedKey), or a service that is busy or
    // limits the rate of requests (a 429 or a 503, or a reply that says it
    // throttles; VTSMSServiceClient::rateLimited). Both certainly left the
    // service without the message. Empty for any other reply, which the
    // account judges.
    static pf::Error sendFailure(const Service& service, int statusCode, const pf::Value& reply,
                                 const std::string& retryAfter);

    template <const Service& kService>
    class For;

    VTRESTServiceClient(const Service& service, std::string user, std::string secret, std::string fromNumber);

    // Sends `text` to `toPhoneNumber` (both as they are), asynchronously. A
    // reply that stands for a failure (sendFailure) comes as that error.
    std::shared_ptr<HCFormDataRequest> sendTextMessage(const std::string& text, const std::string& toPhoneNumber,
                                                       CompletionHandler completionHandler);
    // The same on the calling thread; `completionHandler` runs there before
    // this returns. `cancellation`, when given, stops the request.
    void syncSendTextMessage(const std::string& text, const std::string& toPhoneNumber,
                             const CompletionHandler& completionHandler, VTSendCancellation* cancellation = nullptr);
    // Asks for the account, asynchronously (following no redirect); judge
    // the outcome with judgeVerification.
    std::shared_ptr<HCFormDataRequest> verifyAccountWithCompletionHandler(CompletionHandler completionHandler);

    // The outcome of a verification: empty when the login works (the
    // request finished with a 2xx status and a reply that confirms the
    // account); otherwise the transport error, or the service's refusal when
    // it gave one, or an error (domain "") naming the status or the reply.
    static pf::Error judgeVerification(const Service& service, const pf::Value& reply, const pf::Error& error,
                                       int statusCode);

    // The requests, ready to start.
    std::shared_ptr<HCFormDataRequest> sendRequest(const std::string& text, const std::string& toPhoneNumber) const;
    std::shared_ptr<HCFormDataRequest> verifyRequest() const;

    const std::string& user() const { return user_; }
    const std::string& secret() const { return secret_; }
    const std::string& fromNumber() const { return fromNumber_; }
    const std::string& baseURL() const { return baseURL_; }

private:
    // `completion` with a send's reply that stands for a failure given as
    // that failure.
    CompletionHandler failingWhereTheReplySays(const std::shared_ptr<HCFormDataRequest>& request,
                                               CompletionHandler completion) const;
    // The service's address and `path`, its placeholders filled in.
    std::string urlOf(const char* path) const;
    std::shared_ptr<HCFormDataRequest> requestTo(const char* path) const;

    const Service* service_;  // static, never owned
    std::string user_;
    std::string secret_;
    std::string fromNumber_;
    std::string baseURL_;
};

// The client of one described service, with the judgement of its
// verification as a static member (the shape the accounts' editors use).
template <const VTRESTServiceClient::Service& kService>
class VTRESTServiceClient::For : public VTRESTServiceClient {
public:
    For(std::string user, std::string secret, std::string fromNumber)
        : VTRESTServiceClient(kService, std::move(user), std::move(secret), std::move(fromNumber)) {}

    static const Service& service() { return kService; }

    static pf::Error judgeVerification(const pf::Value& reply, const pf::Error& error, int statusCode) {
        return VTRESTServiceClient::judgeVerification(kService, reply, error, statusCode);
    }
};
