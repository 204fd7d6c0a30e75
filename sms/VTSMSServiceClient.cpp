/*
 * Helpers shared by the text-message service clients: they build the service's address and path
 * segments, run a form request synchronously or asynchronously, and turn its outcome into a
 * decoded JSON reply or an error. Both run paths end in complete(), which checks the outcomes in a
 * fixed order: a refused login, a transport error, an unfollowed redirect, and otherwise a reply.
 * Refusals, redirects and rate limits carry kNotDeliveredKey in their user info. runSynchronously
 * ties a request to a VTSendCancellation, and runAsynchronously ties it to completion blocks.
 */
#include "sms/VTSMSServiceClient.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/util/Translate.h"
#include "http/HCError.h"
#include "http/HCFormDataRequest.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Strings.h"
#include "platform/net/Cookie.h"
#include "platform/net/PercentEncoding.h"
#include "platform/net/URL.h"
#include "sms/VTSendCancellation.h"

std::string VTSMSServiceClient::serviceBaseURL(const char* variable, const char* defaultURL) {
    const char* configured = std::getenv(variable);
    // A variable that is set but empty counts as unset, so the default is used.
    std::string base = configured && *configured ? configured : defaultURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// When the encoding yields nothing, the result is an empty string.
std::string VTSMSServiceClient::pathSegment(const std::string& text) {
    // Every reserved character too: "/", "?", "#", ";" and the rest would
    // change which resource the path names.
    return pf::net::percentEncode(text, ":/?#[]@!$&'()*+,;=").value_or(std::string());
}

// When the body is not available as UTF-8 text, it falls back to the response string; with
// neither, the reply is a null value.
pf::Value VTSMSServiceClient::replyOf(const HCHTTPRequest& request) {
    // A large reply is read where it lies, not copied into text first.
    if (std::optional<std::string_view> text = request.responseUTF8Text()) return replyFromText(*text);
    std::optional<std::string> text = request.responseString();
    if (!text) return {};
    return replyFromText(*text);
}

pf::Value VTSMSServiceClient::replyFromText(std::string_view text) {
    // A body that fails to parse gives a null value, the same as no body at all.
    return pf::Json::valueFromText(text).value_or(pf::Value());
}

bool VTSMSServiceClient::isMessageResource(const pf::Value& reply) {
    // Both fields must be present, must be strings and must be non-empty; a reply such as {"sid":
    // "", "status": "queued"} does not count.
    return reply.isDictionary() && reply["sid"].isString() && !reply["sid"].stringValue().empty() &&
           reply["status"].isString() && !reply["status"].stringValue().empty();
}

pf::Error VTSMSServiceClient::judgeVerification(const pf::Error& error, int statusCode, const pf::Error& refusal,
                                                bool confirms) {
    // The order gives precedence: a transport error hides the refusal, and a refusal hides a bad
    // status. A 2xx reply that does not confirm the account still fails.
    if (error) return error;
    if (refusal) return refusal;
    if (statusCode < 200 || statusCode > 299)
        return pf::Error{
            "", statusCode, pf::format(tr("The service did not accept the account (HTTP status %d)."), statusCode), {}};
    if (!confirms) return pf::Error{"", statusCode, tr("The service's reply could not be read."), {}};
    return {};
}

void VTSMSServiceClient::runSynchronously(const std::shared_ptr<HCFormDataRequest>& request,
                                          const CompletionHandler& completion, VTSendCancellation* cancellation) {
    if (cancellation) {
        // Weak: the cancellation may outlive the request by a long way.
        std::weak_ptr<HCFormDataRequest> weak = request;
        // The handler is registered before the cancelled check. A cancel() that comes after
        // registration therefore stops the request, and one that came before makes the check below
        // return.
        cancellation->setCancelHandler([weak] {
            if (auto r = weak.lock()) r->cancel();
        });
        if (cancellation->isCancelled()) {
            // Whoever waited has given up already: nothing goes out.
            cancellation->setCancelHandler(nullptr);
            if (completion) completion(pf::Value(), hcError(HCErrorCancelled, "The request was cancelled"), 0);
            return;
        }
        // With a gate the request connects but writes nothing until the gate opens, and cancel()
        // refuses the gate.
        if (auto gate = cancellation->gate()) request->setRequestGate(std::move(gate));
    }
    request->startSynchronous();
    // The handler is cleared after the request ends, so a later cancel() does not reach a finished
    // request.
    if (cancellation) cancellation->setCancelHandler(nullptr);
    complete(*request, completion);
}

void VTSMSServiceClient::complete(const HCHTTPRequest& request, const CompletionHandler& completion) {
    if (!completion) return;
    const int status = request.responseStatusCode();
    // The login refusal is checked first because a refused login also leaves request.error() set;
    // checked the other way round, it would be reported as a plain transport error.
    if (pf::Error refused = loginRefusal(request)) {
        completion(pf::Value(), refused, status);
    } else if (request.error()) {
        completion(pf::Value(), request.error(), status);
    } else if (status >= 300 && status <= 399) {
        // A final reply that points elsewhere: the request was not followed there.
        completion(pf::Value(), notFollowedRedirect(request), status);
    } else {
        completion(replyOf(request), pf::Error(), status);
    }
}

pf::Error VTSMSServiceClient::loginRefusal(const HCHTTPRequest& request) {
    const pf::Error& error = request.error();
    const int status = request.responseStatusCode();
    // A 401 says no to the login whether or not it asks for credentials
    // (without a challenge the request ends as one that could not apply any).
    const bool saidNo =
        error && error.domain == kHCHTTPRequestErrorDomain &&
        ((error.code == HCErrorAuthentication && (status == 401 || status == 403)) ||
         (error.code == HCErrorApplyingCredentials && status == 401));
    if (!saidNo) return {};
    // The service's own words, when its answer carries them.
    const pf::Value reply = replyOf(request);
    std::string reason = reply["message"].isString() ? reply["message"].stringValue() : std::string();
    // The service's own "code" wins when the reply has one. Otherwise the HTTP status is used, so
    // a 401 with a body lacking "code" gets code 401.
    const long code = reply["code"].isNull() ? status : reply["code"].intValue();
    std::string text = pf::format(tr("The service did not accept the account's login (HTTP status %d)."), status);
    if (!pf::trim(reason).empty()) text += " " + pf::sentence(reason);
    // The request's error is passed to hcError as well.
    pf::Error refused = hcError(code, text, &error);
    refused.userInfo[kNotDeliveredKey] = pf::Value(true);
    refused.userInfo[kLoginRefusedKey] = pf::Value(true);
    return refused;
}

pf::Error VTSMSServiceClient::notFollowedRedirect(const HCHTTPRequest& request) {
    const int status = request.responseStatusCode();
    const std::string location = HCHTTPRequest::headerNamed(request.responseHeaders(), "Location");
    std::optional<pf::net::URL> target =
        location.empty() ? std::nullopt : pf::net::URL::resolve(location, request.url());
    const std::string text =
        !target || target->host().empty()
            ? pf::format(tr("The service sent the request on elsewhere (HTTP status %d) instead of taking it."), status)
            : pf::format(tr("The service sent the request on to %@ (HTTP status %d) instead of taking it."),
                         target->scheme() + "://" + target->hostAndPort(), status);
    pf::Error redirected = hcError(status, text);
    redirected.userInfo[kNotDeliveredKey] = pf::Value(true);
    return redirected;
}

pf::Error VTSMSServiceClient::rateLimited(int statusCode, const pf::Error& refusal, const std::string& retryAfter) {
    std::string text = statusCode == 503 ? tr("The service is too busy to take the message now")
                                         : tr("The service takes no more messages for a while: it limits how many it "
                                              "takes in a given time");
    // The status is appended only when it is not 2xx, where the refusal came in a successful
    // reply. For example, 429 with a Retry-After of "30" reads "...in a given time (HTTP status
    // 429). It asks to wait 30 seconds."
    if (statusCode < 200 || statusCode > 299) text += pf::format(" (HTTP status %d)", statusCode);
    text += ".";
    if (refusal && !pf::trim(refusal.localizedDescription).empty())
        text += " " + pf::sentence(refusal.localizedDescription);
    // The service's own refusal code is preferred over the HTTP status.
    pf::Error limited{"", refusal ? refusal.code : statusCode, text, {}};
    if (std::optional<double> wait = retryAfterSeconds(retryAfter)) {
        limited.localizedDescription +=
            " " + pf::format(tr("It asks to wait %d seconds."), static_cast<int>(std::ceil(*wait)));
        limited.userInfo[kRetryAfterKey] = pf::Value(*wait);
    }
    limited.userInfo[kNotDeliveredKey] = pf::Value(true);
    limited.userInfo[kRateLimitedKey] = pf::Value(true);
    return limited;
}

std::optional<double> VTSMSServiceClient::retryAfterSeconds(const std::string& value) {
    const std::string text = pf::trim(value);
    if (text.empty()) return std::nullopt;
    double seconds = 0;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Any count of digits: one too long for a number is longer than any wait kept.
        seconds = text.size() > 9 ? kLongestRetryAfter : static_cast<double>(std::stoll(text));
    } else if (std::optional<double> at = pf::net::Cookie::parseDate(text)) {
        // An HTTP date becomes the time left until it. A date in the past goes negative and is
        // clamped to 0.
        seconds = *at - pf::Clock::now();
    } else {
        return std::nullopt;
    }
    // Every accepted value ends up between 0 and kLongestRetryAfter.
    return std::clamp(seconds, 0.0, kLongestRetryAfter);
}

std::shared_ptr<HCFormDataRequest> VTSMSServiceClient::runAsynchronously(std::shared_ptr<HCFormDataRequest> request,
                                                                         CompletionHandler completion) {
    // The blocks hold the request weakly: it keeps itself alive while it
    // reports, and a strong hold would keep it (and the blocks) for ever.
    std::weak_ptr<HCFormDataRequest> weak = request;
    // The completion is held once in a shared_ptr, so both blocks share one copy.
    auto shared = std::make_shared<CompletionHandler>(std::move(completion));
    const auto report = [weak, shared] {
        if (auto r = weak.lock()) complete(*r, *shared);
    };
    // The same report runs whether the request finishes or fails, so complete() decides the
    // outcome.
    request->setCompletionBlock(report);
    request->setFailedBlock(report);
    request->startAsynchronous();
    return request;
}
