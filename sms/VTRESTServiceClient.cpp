/*
 * Builds and runs the form requests of a REST text-message client from a static Service
 * description, and reads what the services reply. urlOf fills the login placeholders of a path,
 * requestTo adds HTTP Basic credentials when the description asks for them, and sendRequest adds
 * the send's form fields in the description's order; neither the send nor the check follows a
 * redirect. A send's completion first passes through failingWhereTheReplySays, which turns a
 * refused login or a rate limit (sendFailure) into an error before the caller sees it. refusalIn,
 * readMessageResource and judgeVerification read replies by the description's keys.
 */
#include "sms/VTRESTServiceClient.h"

#include <string_view>

#include "core/util/Translate.h"
#include "http/HCFormDataRequest.h"
#include "http/HCHTTPRequest.h"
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

// The status is trimmed and lower-cased before the comparison, so " Queued " is Taken; an empty or
// missing status, or any word in neither list, is Unknown.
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
    // A code that is null or only blanks counts as none: the text then names the status alone and
    // the error's code is 0.
    const bool hasCode = !code.isNull() && !pf::trim(code.stringValue()).empty();
    std::string text =
        hasCode ? pf::format(tr("The service did not send the message (status \"%@\", error %@)."), status,
                             pf::trim(code.stringValue()))
                : pf::format(tr("The service did not send the message (status \"%@\")."), status);
    const pf::Value& said = reply["error_message"];
    // The service's own words are added as a further sentence only when they are a non-blank
    // string; a number or null there adds nothing.
    if (said.isString() && !pf::trim(said.stringValue()).empty()) text += " " + pf::sentence(said.stringValue());
    // Example: status "failed" with error_code 12 gives code 12 and the text naming both; with no
    // error_code the code is 0.
    return pf::Error{"", hasCode ? code.intValue() : 0, text, {}};
}

}  // namespace

// The order of the entries is the order of the fields in the request's form.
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
            // A brace that starts neither placeholder is copied like any other character.
            url += rest.front();
            rest.remove_prefix(1);
        }
    }
    return url;
}

std::shared_ptr<HCFormDataRequest> VTRESTServiceClient::requestTo(const char* path) const {
    auto request = HCFormDataRequest::requestWithURL(urlOf(path));
    // With Credentials::InRequest the login goes out only where the path or the send's fields name
    // it.
    if (service_->credentials == Credentials::HTTPBasic) {
        request->setUsername(user_);
        request->setPassword(secret_);
    }
    return request;
}

std::shared_ptr<HCFormDataRequest> VTRESTServiceClient::sendRequest(const std::string& text,
                                                                    const std::string& toPhoneNumber) const {
    auto request = requestTo(service_->sendPath);
    // Each field takes its value from its Source; Source::Fixed sends the field's own `fixed`
    // text.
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
    auto request = requestTo(service_->verifyPath);
    // A check goes only where it was sent too: the login in its path or its
    // credentials must not reach another place, nor an answer from there
    // pass for the service's.
    request->setShouldRedirect(false);
    return request;
}

VTRESTServiceClient::CompletionHandler VTRESTServiceClient::failingWhereTheReplySays(
    const std::shared_ptr<HCFormDataRequest>& request, CompletionHandler completion) const {
    // Weak: the completion is kept by the request itself when it runs
    // asynchronously.
    std::weak_ptr<HCFormDataRequest> weak = request;
    // Captures the description's pointer rather than the client, so the handler still works after
    // the client that made it is gone.
    return [service = service_, weak, completion = std::move(completion)](const pf::Value& reply,
                                                                          const pf::Error& error, int statusCode) {
        // With no completion nothing is judged at all.
        if (!completion) return;
        // Only a request that finished without a transport error is read for a refused login or a
        // rate limit; a transport error reaches the completion unchanged.
        if (!error) {
            auto r = weak.lock();
            // When the request is already gone there is no Retry-After to read, and the wait is
            // taken from an empty string.
            const std::string retryAfter =
                r ? HCHTTPRequest::headerNamed(r->responseHeaders(), "Retry-After") : std::string();
            if (pf::Error failed = sendFailure(*service, statusCode, reply, retryAfter)) {
                // The failure replaces the empty error; the reply and status still go with it.
                completion(reply, failed, statusCode);
                return;
            }
        }
        completion(reply, error, statusCode);
    };
}

std::shared_ptr<HCFormDataRequest> VTRESTServiceClient::sendTextMessage(const std::string& text,
                                                                        const std::string& toPhoneNumber,
                                                                        CompletionHandler completionHandler) {
    auto request = sendRequest(text, toPhoneNumber);
    return VTSMSServiceClient::runAsynchronously(request,
                                                 failingWhereTheReplySays(request, std::move(completionHandler)));
}

void VTRESTServiceClient::syncSendTextMessage(const std::string& text, const std::string& toPhoneNumber,
                                              const CompletionHandler& completionHandler,
                                              VTSendCancellation* cancellation) {
    auto request = sendRequest(text, toPhoneNumber);
    VTSMSServiceClient::runSynchronously(request, failingWhereTheReplySays(request, completionHandler), cancellation);
}

pf::Error VTRESTServiceClient::sendFailure(const Service& service, int statusCode, const pf::Value& reply,
                                           const std::string& retryAfter) {
    const SendReply said = service.readSendReply(service, reply);
    // A refused login is checked before the status, so a 429 that also says the login was refused
    // reports the login.
    if (said.loginRefused) {
        std::string text = tr("The service did not accept the account's login.");
        if (said.refusal && !pf::trim(said.refusal.localizedDescription).empty())
            text += " " + pf::sentence(said.refusal.localizedDescription);
        // The code is the service's own when it gave a refusal, else the HTTP status, e.g. 401.
        return pf::Error{"",
                         said.refusal ? said.refusal.code : statusCode,
                         text,
                         {{VTSMSServiceClient::kNotDeliveredKey, pf::Value(true)},
                          {VTSMSServiceClient::kLoginRefusedKey, pf::Value(true)}}};
    }
    // A 429 or 503 counts as a rate limit whatever the reply holds; any other status does only
    // when the service's reader says it throttles.
    if (statusCode == 429 || statusCode == 503 || said.throttled)
        return VTSMSServiceClient::rateLimited(statusCode, said.refusal, retryAfter);
    return {};
}

std::shared_ptr<HCFormDataRequest> VTRESTServiceClient::verifyAccountWithCompletionHandler(
    CompletionHandler completionHandler) {
    return VTSMSServiceClient::runAsynchronously(verifyRequest(), std::move(completionHandler));
}

pf::Error VTRESTServiceClient::refusalIn(const Service& service, const pf::Value& reply) {
    const Refusal& said = service.refusal;
    // The refusal is present only when the text key holds a non-null value; the code key alone
    // makes none.
    if (reply[said.textKey].isNull()) return {};
    const std::string text = reply[said.textKey].stringValue();
    return pf::Error{"", reply[said.codeKey].intValue(), said.textIsHTML ? he_stringByUnescapingFromHTML(text) : text,
                     {}};
}

VTRESTServiceClient::SendReply VTRESTServiceClient::readMessageResource(const Service& service,
                                                                        const pf::Value& reply) {
    // The resource's own status says what became of the message; a stray key
    // beside it (one named like a refusal's) does not.
    if (!VTSMSServiceClient::isMessageResource(reply)) return {.refusal = refusalIn(service, reply)};
    switch (messageStatus(reply["status"].stringValue())) {
        case MessageStatus::Taken: return {.refusal = {}, .confirms = true};
        case MessageStatus::Failed: return {.refusal = failedStatus(reply)};
        // Unknown falls through to the empty reply: no refusal and no confirmation, which
        // judgeReply reports as a message that may have been sent.
        case MessageStatus::Unknown: break;
    }
    // A resource whose status says neither may have gone out.
    return {};
}

pf::Error VTRESTServiceClient::judgeVerification(const Service& service, const pf::Value& reply,
                                                 const pf::Error& error, int statusCode) {
    // With a confirming key the reply must hold it; without one any JSON object confirms, so an
    // array or null does not.
    const bool confirms = service.confirmingKey ? reply.has(service.confirmingKey) : reply.isDictionary();
    return VTSMSServiceClient::judgeVerification(error, statusCode, refusalIn(service, reply), confirms);
}
