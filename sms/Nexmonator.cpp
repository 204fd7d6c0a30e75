#include "sms/Nexmonator.h"

#include "http/HCFormDataRequest.h"

Nexmonator::Nexmonator(std::string apiKey, std::string apiSecret, std::string fromNumber)
    : apiKey_(std::move(apiKey)),
      apiSecret_(std::move(apiSecret)),
      fromNumber_(std::move(fromNumber)),
      baseURL_(VTSMSServiceClient::serviceBaseURL(kBaseURLVariable, kDefaultBaseURL)) {}

std::shared_ptr<HCFormDataRequest> Nexmonator::sendRequest(const std::string& text,
                                                           const std::string& toPhoneNumber) const {
    auto request = HCFormDataRequest::requestWithURL(baseURL_ + "/sms/json");
    request->addPostValue(apiKey_, "api_key");
    request->addPostValue(apiSecret_, "api_secret");
    request->addPostValue(fromNumber_, "from");
    request->addPostValue(toPhoneNumber, "to");
    // Always Unicode, whatever the text holds.
    request->addPostValue("unicode", "type");
    request->addPostValue(text, "text");
    // A message goes only where it was sent: an answer that points elsewhere
    // is the outcome (runSynchronously makes it a failure).
    request->setShouldRedirect(false);
    return request;
}

std::shared_ptr<HCFormDataRequest> Nexmonator::verifyRequest() const {
    return HCFormDataRequest::requestWithURL(baseURL_ + "/account/get-balance/" +
                                             VTSMSServiceClient::pathSegment(apiKey_) + "/" +
                                             VTSMSServiceClient::pathSegment(apiSecret_));
}

std::shared_ptr<HCFormDataRequest> Nexmonator::sendTextMessage(const std::string& text,
                                                               const std::string& toPhoneNumber,
                                                               CompletionHandler completionHandler) {
    return VTSMSServiceClient::runAsynchronously(sendRequest(text, toPhoneNumber), std::move(completionHandler));
}

void Nexmonator::syncSendTextMessage(const std::string& text, const std::string& toPhoneNumber,
                                     const CompletionHandler& completionHandler, VTSendCancellation* cancellation) {
    VTSMSServiceClient::runSynchronously(sendRequest(text, toPhoneNumber), completionHandler, cancellation);
}

std::shared_ptr<HCFormDataRequest> Nexmonator::verifyAccountWithCompletionHandler(CompletionHandler completionHandler) {
    return VTSMSServiceClient::runAsynchronously(verifyRequest(), std::move(completionHandler));
}

pf::Error Nexmonator::judgeVerification(const pf::Value& reply, const pf::Error& error, int statusCode) {
    pf::Error refusal;
    if (!reply["error-code-label"].isNull())
        refusal = pf::Error{"", reply["error-code"].intValue(), reply["error-code-label"].stringValue(), {}};
    return VTSMSServiceClient::judgeVerification(error, statusCode, refusal, reply.has("value"));
}
