#include "sms/VTSMSServiceClient.h"

#include <cstdlib>

#include "core/util/Translate.h"
#include "http/HCError.h"
#include "http/HCFormDataRequest.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Strings.h"
#include "platform/net/PercentEncoding.h"
#include "sms/VTSendCancellation.h"

std::string VTSMSServiceClient::serviceBaseURL(const char* variable, const char* defaultURL) {
    const char* configured = std::getenv(variable);
    std::string base = configured && *configured ? configured : defaultURL;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string VTSMSServiceClient::pathSegment(const std::string& text) {
    // Every reserved character too: "/", "?", "#", ";" and the rest would
    // change which resource the path names.
    return pf::net::percentEncode(text, ":/?#[]@!$&'()*+,;=").value_or(std::string());
}

pf::Value VTSMSServiceClient::replyOf(const HCHTTPRequest& request) {
    std::optional<std::string> text = request.responseString();
    if (!text) return {};
    return pf::Json::valueFromText(*text).value_or(pf::Value());
}

bool VTSMSServiceClient::isMessageResource(const pf::Value& reply) {
    return reply.isDictionary() && reply["sid"].isString() && !reply["sid"].stringValue().empty() &&
           reply["status"].isString() && !reply["status"].stringValue().empty();
}

pf::Error VTSMSServiceClient::judgeVerification(const pf::Error& error, int statusCode, const pf::Error& refusal,
                                                bool confirms) {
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
        cancellation->setCancelHandler([weak] {
            if (auto r = weak.lock()) r->cancel();
        });
        if (cancellation->isCancelled()) {
            // Whoever waited has given up already: nothing goes out.
            cancellation->setCancelHandler(nullptr);
            if (completion) completion(pf::Value(), hcError(HCErrorCancelled, "The request was cancelled"), 0);
            return;
        }
        if (auto gate = cancellation->gate()) request->setRequestGate(std::move(gate));
    }
    request->startSynchronous();
    if (cancellation) cancellation->setCancelHandler(nullptr);
    if (!completion) return;
    const int status = request->responseStatusCode();
    if (pf::Error refused = loginRefusal(*request)) {
        completion(pf::Value(), refused, status);
    } else if (request->error()) {
        completion(pf::Value(), request->error(), status);
    } else if (!request->shouldRedirect() && status >= 300 && status <= 399) {
        completion(pf::Value(), notFollowedRedirect(*request), status);
    } else {
        completion(replyOf(*request), pf::Error(), status);
    }
}

pf::Error VTSMSServiceClient::loginRefusal(const HCHTTPRequest& request) {
    const pf::Error& error = request.error();
    const int status = request.responseStatusCode();
    if (!error || error.domain != kHCHTTPRequestErrorDomain || error.code != HCErrorAuthentication ||
        (status != 401 && status != 403))
        return {};
    // The service's own words, when its answer carries them.
    const pf::Value reply = replyOf(request);
    std::string reason = reply["message"].isString() ? reply["message"].stringValue() : std::string();
    const long code = reply["code"].isNull() ? status : reply["code"].intValue();
    std::string text = pf::format(tr("The service did not accept the account's login (HTTP status %d)."), status);
    if (!pf::trim(reason).empty()) text += " " + pf::sentence(reason);
    pf::Error refused = hcError(code, text, &error);
    refused.userInfo[kNotDeliveredKey] = pf::Value(true);
    return refused;
}

pf::Error VTSMSServiceClient::notFollowedRedirect(const HCHTTPRequest& request) {
    const int status = request.responseStatusCode();
    const std::string location = HCHTTPRequest::headerNamed(request.responseHeaders(), "Location");
    const std::string text =
        location.empty()
            ? pf::format(tr("The service sent the request on elsewhere (HTTP status %d) instead of taking it."), status)
            : pf::format(tr("The service sent the request on to %@ (HTTP status %d) instead of taking it."), location,
                         status);
    pf::Error redirected = hcError(status, text);
    redirected.userInfo[kNotDeliveredKey] = pf::Value(true);
    return redirected;
}

std::shared_ptr<HCFormDataRequest> VTSMSServiceClient::runAsynchronously(std::shared_ptr<HCFormDataRequest> request,
                                                                         CompletionHandler completion) {
    // The blocks hold the request weakly: it keeps itself alive while it
    // reports, and a strong hold would keep it (and the blocks) for ever.
    std::weak_ptr<HCFormDataRequest> weak = request;
    auto shared = std::make_shared<CompletionHandler>(std::move(completion));
    request->setCompletionBlock([weak, shared] {
        auto r = weak.lock();
        if (r && *shared) (*shared)(replyOf(*r), pf::Error(), r->responseStatusCode());
    });
    request->setFailedBlock([weak, shared] {
        auto r = weak.lock();
        if (r && *shared) (*shared)(pf::Value(), r->error(), r->responseStatusCode());
    });
    request->startAsynchronous();
    return request;
}
