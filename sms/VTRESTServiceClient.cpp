#include "sms/VTRESTServiceClient.h"

#include <string_view>

#include "core/util/Translate.h"
#include "http/HCFormDataRequest.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"
#include "sms/HTMLEntityAdditions.h"

namespace {

// What a message resource's "status" says of the message.
enum class MessageStatus {
    Taken,     // the service has it and is sending, or has sent, it
    Failed,    // the service says it was not sent, or not delivered
    Unknown,   // a word that says neither
};

MessageStatus messageStatus(const std::string& status) {
    const std::string word = pf::lowercase(pf::trim(status));
    for (const char* taken :
         {"accepted", "scheduled", "queued", "sending", "sent", "delivered", "read", "partially_delivered"})
        if (word == taken) return MessageStatus::Taken;
    for (const char* failed : {"failed", "undelivered", "canceled", "cancelled"})
        if (word == failed) return MessageStatus::Failed;
    return MessageStatus::Unknown;
}

// The failure a resource with a failed status stands for: the status and the
// service's error code and text, as the reply gives them.
pf::Error failedStatus(const pf::Value& reply) {
    const std::string status = pf::trim(reply["status"].stringValue());
    const pf::Value& code = reply["error_code"];
    const bool hasCode = !code.isNull() && !pf::trim(code.stringValue()).empty();
    std::string text =
        hasCode ? pf::format(tr("The service did not send the message (status \"%@\", error %@)."), status,
                             pf::trim(code.stringValue()))
                : pf::format(tr("The service did not send the message (status \"%@\")."), status);
    const pf::Value& said = reply["error_message"];
    if (said.isString() && !pf::trim(said.stringValue()).empty()) text += " " + pf::sentence(said.stringValue());
    return pf::Error{"", hasCode ? code.intValue() : 0, text, {}};
}

}  // namespace

const VTRESTServiceClient::Field VTRESTServiceClient::kFromToBodyFields[3] = {
    {"From", Source::From}, {"To", Source::To}, {"Body", Source::Text}};

VTRESTServiceClient::VTRESTServiceClient(const Service& service, std::string user, std::string secret,
                                         std::string fromNumber)
    : service_(&service),
      user_(std::move(user)),
      secret_(std::move(secret)),
      fromNumber_(std::move(fromNumber)),
      baseURL_(VTSMSServiceClient::serviceBaseURL(service.baseURLVariable, service.defaultBaseURL)) {}

std::string VTRESTServiceClient::urlOf(const char* path) const {
    constexpr std::string_view kUser = "{user}";
    constexpr std::string_view kSecret = "{secret}";
    std::string url = baseURL_;
    for (std::string_view rest = path; !rest.empty();) {
        if (rest.starts_with(kUser)) {
            url += VTSMSServiceClient::pathSegment(user_);
            rest.remove_prefix(kUser.size());
        } else if (rest.starts_with(kSecret)) {
            url += VTSMSServiceClient::pathSegment(secret_);
            rest.remove_prefix(kSecret.size());
        } else {
            url += rest.front();
            rest.remove_prefix(1);
        }
    }
    return url;
}

std::shared_ptr<HCFormDataRequest> VTRESTServiceClient::requestTo(const char* path) const {
    auto request = HCFormDataRequest::requestWithURL(urlOf(path));
    if (service_->credentials == Credentials::HTTPBasic) {
        request->setUsername(user_);
        request->setPassword(secret_);
    }
    return request;
}

std::shared_ptr<HCFormDataRequest> VTRESTServiceClient::sendRequest(const std::string& text,
                                                                    const std::string& toPhoneNumber) const {
    auto request = requestTo(service_->sendPath);
    for (const Field& field : service_->sendFields) {
        switch (field.source) {
        case Source::User: request->addPostValue(user_, field.name); break;
        case Source::Secret: request->addPostValue(secret_, field.name); break;
        case Source::From: request->addPostValue(fromNumber_, field.name); break;
        case Source::To: request->addPostValue(toPhoneNumber, field.name); break;
        case Source::Text: request->addPostValue(text, field.name); break;
        case Source::Fixed: request->addPostValue(field.fixed, field.name); break;
        }
    }
    // A message goes only where it was sent: an answer that points elsewhere
    // is the outcome (runSynchronously makes it a failure).
    request->setShouldRedirect(false);
    return request;
}

std::shared_ptr<HCFormDataRequest> VTRESTServiceClient::verifyRequest() const {
    return requestTo(service_->verifyPath);
}

std::shared_ptr<HCFormDataRequest> VTRESTServiceClient::sendTextMessage(const std::string& text,
                                                                        const std::string& toPhoneNumber,
                                                                        CompletionHandler completionHandler) {
    return VTSMSServiceClient::runAsynchronously(sendRequest(text, toPhoneNumber), std::move(completionHandler));
}

void VTRESTServiceClient::syncSendTextMessage(const std::string& text, const std::string& toPhoneNumber,
                                              const CompletionHandler& completionHandler,
                                              VTSendCancellation* cancellation) {
    VTSMSServiceClient::runSynchronously(sendRequest(text, toPhoneNumber), completionHandler, cancellation);
}

std::shared_ptr<HCFormDataRequest> VTRESTServiceClient::verifyAccountWithCompletionHandler(
    CompletionHandler completionHandler) {
    return VTSMSServiceClient::runAsynchronously(verifyRequest(), std::move(completionHandler));
}

pf::Error VTRESTServiceClient::refusalIn(const Service& service, const pf::Value& reply) {
    const Refusal& said = service.refusal;
    if (reply[said.textKey].isNull()) return {};
    const std::string text = reply[said.textKey].stringValue();
    return pf::Error{"", reply[said.codeKey].intValue(), said.textIsHTML ? he_stringByUnescapingFromHTML(text) : text,
                     {}};
}

VTRESTServiceClient::SendReply VTRESTServiceClient::readMessageResource(const Service& service,
                                                                        const pf::Value& reply) {
    if (pf::Error refused = refusalIn(service, reply)) return {refused, false};
    if (!VTSMSServiceClient::isMessageResource(reply)) return {{}, false};
    switch (messageStatus(reply["status"].stringValue())) {
        case MessageStatus::Taken: return {{}, true};
        case MessageStatus::Failed: return {failedStatus(reply), false};
        case MessageStatus::Unknown: break;
    }
    // A resource whose status says neither may have gone out.
    return {{}, false};
}

pf::Error VTRESTServiceClient::judgeVerification(const Service& service, const pf::Value& reply,
                                                 const pf::Error& error, int statusCode) {
    const bool confirms = service.confirmingKey ? reply.has(service.confirmingKey) : reply.isDictionary();
    return VTSMSServiceClient::judgeVerification(error, statusCode, refusalIn(service, reply), confirms);
}
