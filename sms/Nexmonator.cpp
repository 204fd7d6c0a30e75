#include "sms/Nexmonator.h"

#include "core/util/Translate.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"
#include "sms/VTSMSServiceAccount.h"

namespace {

using Source = VTRESTServiceClient::Source;
constexpr VTRESTServiceClient::Field kSendFields[] = {
    {"api_key", Source::User}, {"api_secret", Source::Secret}, {"from", Source::From},
    {"to", Source::To},        {"type", Source::Fixed, "unicode"}, {"text", Source::Text}};

// The service's statuses of a part that say what the account must change:
// the login (4, "Invalid credentials"), or the pace (1, "Throttled").
constexpr const char* kAcceptedStatus = "0";
constexpr const char* kThrottledStatus = "1";
constexpr const char* kBadCredentialsStatus = "4";

// A message goes as one or more parts, one element of "messages" each, with
// its "status" ("0": the service took that part) and, when refused, its
// "error-text". Confirmed when every part was taken. Refused when none was:
// by the first part with "error-text" (its "status" and text). When some
// parts were taken and others refused, the recipient has part of the
// message: partly sent, which counts with "may have been sent".
VTRESTServiceClient::SendReply readSendReply(const VTRESTServiceClient::Service&, const pf::Value& reply) {
    const pf::Array& messages = reply["messages"].arrayValue();
    VTRESTServiceClient::SendReply said;
    std::size_t taken = 0;
    const pf::Value* firstRefused = nullptr;
    for (const pf::Value& m : messages) {
        const std::string status = pf::trim(m["status"].stringValue());
        if (status == kAcceptedStatus) ++taken;
        else if (!firstRefused && m.has("error-text")) firstRefused = &m;
    }
    said.confirms = !messages.empty() && taken == messages.size();
    if (!firstRefused) return said;
    const std::string status = pf::trim((*firstRefused)["status"].stringValue());
    const std::string text = (*firstRefused)["error-text"].stringValue();
    if (taken > 0) {
        said.refusal = pf::Error{
            "", (*firstRefused)["status"].intValue(),
            pf::format(tr("Partly sent: the service took %d of the message's %d parts and refused the others."),
                       static_cast<int>(taken), static_cast<int>(messages.size())) +
                (pf::trim(text).empty() ? std::string() : " " + pf::sentence(text)),
            {{VTSMSServiceAccount::kMayHaveBeenSentKey, pf::Value(true)}}};
        return said;
    }
    said.refusal = pf::Error{"", (*firstRefused)["status"].intValue(), text, {}};
    said.loginRefused = status == kBadCredentialsStatus;
    said.throttled = status == kThrottledStatus;
    return said;
}

}  // namespace

const VTRESTServiceClient::Service kNexmoService = {
    .baseURLVariable = "TABULINK_NEXMO_URL", .defaultBaseURL = "https://rest.nexmo.com",
    .sendPath = "/sms/json", .verifyPath = "/account/get-balance/{user}/{secret}",
    .sendFields = kSendFields, .credentials = VTRESTServiceClient::Credentials::InRequest,
    .refusal = {.codeKey = "error-code", .textKey = "error-code-label"}, .readSendReply = readSendReply,
    .confirmingKey = "value"};
