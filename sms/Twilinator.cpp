#include "sms/Twilinator.h"

#include "http/HCFormDataRequest.h"

Twilinator::Twilinator(std::string accountSID, std::string authToken, std::string fromNumber)
    : accountSID_(std::move(accountSID)),
      authToken_(std::move(authToken)),
      fromNumber_(std::move(fromNumber)),
      baseURL_(VTSMSServiceClient::serviceBaseURL(kBaseURLVariable, kDefaultBaseURL)) {}

std::shared_ptr<HCFormDataRequest> Twilinator::sendRequest(const std::string& text,
                                                           const std::string& toPhoneNumber) const {
    auto request = HCFormDataRequest::requestWithURL(baseURL_ + "/2010-04-01/Accounts/" +
                                                     VTSMSServiceClient::pathSegment(accountSID_) + "/Messages.json");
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

std::shared_ptr<HCFormDataRequest> Twilinator::verifyRequest() const {
    auto request = HCFormDataRequest::requestWithURL(baseURL_ + "/2010-04-01/Accounts/" +
                                                     VTSMSServiceClient::pathSegment(accountSID_) + ".json");
    request->setUsername(accountSID_);
    request->setPassword(authToken_);
    return request;
}

std::shared_ptr<HCFormDataRequest> Twilinator::sendTextMessage(const std::string& text,
                                                               const std::string& toPhoneNumber,
                                                               CompletionHandler completionHandler) {
    return VTSMSServiceClient::runAsynchronously(sendRequest(text, toPhoneNumber), std::move(completionHandler));
}

void Twilinator::syncSendTextMessage(const std::string& text, const std::string& toPhoneNumber,
                                     const CompletionHandler& completionHandler, VTSendCancellation* cancellation) {
    VTSMSServiceClient::runSynchronously(sendRequest(text, toPhoneNumber), completionHandler, cancellation);
}

std::shared_ptr<HCFormDataRequest> Twilinator::verifyAccountWithCompletionHandler(CompletionHandler completionHandler) {
    return VTSMSServiceClient::runAsynchronously(verifyRequest(), std::move(completionHandler));
}

pf::Error Twilinator::judgeVerification(const pf::Value& reply, const pf::Error& error, int statusCode) {
    pf::Error refusal;
    if (!reply["message"].isNull())
        refusal = pf::Error{"", reply["code"].intValue(), reply["message"].stringValue(), {}};
    return VTSMSServiceClient::judgeVerification(error, statusCode, refusal, reply.isDictionary());
}
