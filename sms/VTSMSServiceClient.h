#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
    // User-info keys of such failures that say why: the service refused the
    // account's login (true), or it is busy or limits the rate of requests
    // (true), with the seconds it asked to wait (kRetryAfterKey, a number,
    // only when it said; at most kLongestRetryAfter).
    static constexpr const char* kLoginRefusedKey = "LoginRefused";
    static constexpr const char* kRateLimitedKey = "RateLimited";
    static constexpr const char* kRetryAfterKey = "RetryAfter";
    static constexpr double kLongestRetryAfter = 60;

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
    // A reply's text decoded as JSON; null when it is not JSON.
    static pf::Value replyFromText(std::string_view text);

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
    // without the message: the login refused (a 401, with or without a
    // challenge, or a 403 after the credentials), with the service's reason;
    // and a redirect (which no request of a service client follows), naming
    // where it pointed. Both carry kNotDeliveredKey.
    static void runSynchronously(const std::shared_ptr<HCFormDataRequest>& request, const CompletionHandler& completion,
                                 VTSendCancellation* cancellation);
    // The failure of a request whose login the service refused (also
    // kLoginRefusedKey); no error for any other outcome.
    static pf::Error loginRefusal(const HCHTTPRequest& request);
    // The failure of a request that did not follow the redirect it got,
    // naming the place it pointed to (its scheme, host and port: a path may
    // hold a secret).
    static pf::Error notFollowedRedirect(const HCHTTPRequest& request);
    // The failure of a request the service did not take because it is busy
    // or limits the rate of requests (HTTP `statusCode`, the service's own
    // `refusal` when it gave one, its "Retry-After" value), carrying
    // kNotDeliveredKey, kRateLimitedKey and kRetryAfterKey.
    static pf::Error rateLimited(int statusCode, const pf::Error& refusal, const std::string& retryAfter);
    // A "Retry-After" value (seconds, or an HTTP date) as seconds from now,
    // at most kLongestRetryAfter; nullopt when it says neither.
    static std::optional<double> retryAfterSeconds(const std::string& value);

    // Queues `request` and returns it (cancel() stops it); `completion`
    // runs once, on the main thread, when it has finished or failed, with
    // what runSynchronously would give it.
    static std::shared_ptr<HCFormDataRequest> runAsynchronously(std::shared_ptr<HCFormDataRequest> request,
                                                                CompletionHandler completion);

private:
    // Calls `completion` with what the ended `request` came to.
    static void complete(const HCHTTPRequest& request, const CompletionHandler& completion);
};
