#include "sms/Telapinator.h"

#include "http/HCFormDataRequest.h"
#include "sms/HTMLEntityAdditions.h"

Telapinator::Telapinator(std::string accountSID, std::string authToken, std::string fromNumber)
    : accountSID_(std::move(accountSID)),
      authToken_(std::move(authToken)),
      fromNumber_(std::move(fromNumber)),
      baseURL_(VTSMSServiceClient::serviceBaseURL(kBaseURLVariable, kDefaultBaseURL)) {}

std::shared_ptr<HCFormDataRequest> Telapinator::sendRequest(const std::string& text,
                                                            const std::string& toPhoneNumber) const {
    auto request = HCFormDataRequest::requestWithURL(
        baseURL_ + "/v1/Accounts/" + VTSMSServiceClient::pathSegment(accountSID_) + "/SMS/Messages.json");
    request->addPostValue(fromNumber_, "From");
    request->addPostValue(toPhoneNumber, "To");
    request->addPostValue(text, "Body");
    // A message goes only where it was sent: an answer that points elsewhere
    // is the outcome (runSynchronously makes it a failure).
    request->setShouldRedirect(false);
    request->setUsername(accountSID_);
    request->setPassword(authToken_);
    return request;
}

std::shared_ptr<HCFormDataRequest> Telapinator::verifyRequest() const {
    auto request =
        HCFormDataRequest::requestWithURL(baseURL_ + "/v1/Accounts/" + VTSMSServiceClient::pathSegment(accountSID_));
    request->setUsername(accountSID_);
    request->setPassword(authToken_);
    return request;
}

std::shared_ptr<HCFormDataRequest> Telapinator::sendTextMessage(const std::string& text,
                                                                const std::string& toPhoneNumber,
                                                                CompletionHandler completionHandler) {
    return VTSMSServiceClient::runAsynchronously(sendRequest(text, toPhoneNumber), std::move(completionHandler));
}

void Telapinator::syncSendTextMessage(const std::string& text, const std::string& toPhoneNumber,
                                      const CompletionHandler& completionHandler, VTSendCancellation* cancellation) {
    VTSMSServiceClient::runSynchronously(sendRequest(text, toPhoneNumber), completionHandler, cancellation);
}

std::shared_ptr<HCFormDataRequest> Telapinator::verifyAccountWithCompletionHandler(
    CompletionHandler completionHandler) {
    return VTSMSServiceClient::runAsynchronously(verifyRequest(), std::move(completionHandler));
}

pf::Error Telapinator::judgeVerification(const pf::Value& reply, const pf::Error& error, int statusCode) {
    pf::Error refusal;
    if (!reply["message"].isNull())
        refusal =
            pf::Error{"", reply["code"].intValue(), he_stringByUnescapingFromHTML(reply["message"].stringValue()), {}};
    return VTSMSServiceClient::judgeVerification(error, statusCode, refusal, reply.isDictionary());
}
