#include "sms/VTSMSServiceClient.h"

#include <cstdlib>

#include "core/util/MyTranslationHelper.h"
#include "http/HCError.h"
#include "http/HCFormDataRequest.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Json.h"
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

pf::Error VTSMSServiceClient::judgeVerification(const pf::Error& error, int statusCode, const pf::Error& refusal,
                                                bool confirms) {
    if (error) return error;
    if (refusal) return refusal;
    auto tr = [](const std::string& key) { return MyTranslationHelper::shared().localizedStringForKey(key); };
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
    }
    request->startSynchronous();
    if (cancellation) cancellation->setCancelHandler(nullptr);
    if (!completion) return;
    if (request->error())
        completion(pf::Value(), request->error(), request->responseStatusCode());
    else
        completion(replyOf(*request), pf::Error(), request->responseStatusCode());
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
