#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class HCFormDataRequest;
class HCHTTPRequest;
class VTSendCancellation;

// What the clients of the HTTP text-message services (Twilinator,
// Nexmonator, Telapinator) share: the service's address, path segments made
// from user input, reading a reply, and running one form request to its end.
//
// A completion gets the service's decoded JSON reply (null when the request
// failed or the body is not JSON), the transport error (empty when the
// request finished), and the HTTP status of the reply (0 when none came).
// The status rides along because a reply counts as the service's acceptance
// only with a 2xx status.
//
// Thread safety: stateless; safe from any thread.
class VTSMSServiceClient {
public:
    using CompletionHandler = std::function<void(const pf::Value& reply, const pf::Error& error, int statusCode)>;

    // User-info key (true) of a failure after which the service certainly
    // does not have the message, although the request reached it.
    static constexpr const char* kNotDeliveredKey = "NotDelivered";

    // $`variable` when it is set and not empty, else `defaultURL`; without a
    // trailing "/".
    static std::string serviceBaseURL(const char* variable, const char* defaultURL);
    // `text` as one segment of a URL path: every byte but ASCII letters,
    // digits, "-", ".", "_" and "~" percent-encoded, so an id or a key can
    // neither end the segment nor start a query.
    static std::string pathSegment(const std::string& text);
    // The finished request's body, read as text and decoded as JSON; null
    // when there is no body or it is not JSON.
    static pf::Value replyOf(const HCHTTPRequest& request);

    // Whether a reply to a message request is the message resource the
    // service made (Twilio, Telapi): a JSON object with its id ("sid") and
    // its status, both non-empty text.
    static bool isMessageResource(const pf::Value& reply);

    // The outcome of an account check: the transport error when there is
    // one; else `refusal` (the service's own, as the client reads it) when
    // given; else an error (domain "") when the status is not 2xx or the
    // reply does not `confirm` the account; else empty: the login works.
    static pf::Error judgeVerification(const pf::Error& error, int statusCode, const pf::Error& refusal, bool confirms);

    // Runs `request` on the calling thread and calls `completion` there
    // before returning: (null, error, status) when it failed, else (reply,
    // no error, status). When `cancellation` is given, its cancel() stops the
    // request (then failed); a send cancelled before it started is never
    // started. Two answers count as failures that certainly left the service
    // without the message: the login refused (401 or 403 after the
    // credentials), with the service's reason; and, for a request that does
    // not follow redirects, a redirect, naming where it pointed. Both carry
    // kNotDeliveredKey.
    static void runSynchronously(const std::shared_ptr<HCFormDataRequest>& request, const CompletionHandler& completion,
                                 VTSendCancellation* cancellation);
    // The failure of a request whose credentials the service refused; no
    // error for any other outcome.
    static pf::Error loginRefusal(const HCHTTPRequest& request);
    // The failure of a request that did not follow the redirect it got.
    static pf::Error notFollowedRedirect(const HCHTTPRequest& request);

    // Queues `request` and returns it (cancel() stops it); `completion`
    // runs once, on the main thread, when it has finished or failed.
    static std::shared_ptr<HCFormDataRequest> runAsynchronously(std::shared_ptr<HCFormDataRequest> request,
                                                                CompletionHandler completion);
};
