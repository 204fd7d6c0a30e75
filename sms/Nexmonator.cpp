#include "sms/Nexmonator.h"

#include "platform/foundation/Strings.h"

namespace {

using Source = VTRESTServiceClient::Source;
constexpr VTRESTServiceClient::Field kSendFields[] = {
    {"api_key", Source::User}, {"api_secret", Source::Secret}, {"from", Source::From},
    {"to", Source::To},        {"type", Source::Fixed, "unicode"}, {"text", Source::Text}};

// The refusal is the first element of "messages" that carries "error-text":
// its "status" and "error-text"; confirmed when every element has status 0
// (the service's "accepted").
VTRESTServiceClient::SendReply readSendReply(const VTRESTServiceClient::Service&, const pf::Value& reply) {
    const pf::Array& messages = reply["messages"].arrayValue();
    VTRESTServiceClient::SendReply said{.refusal = {}, .confirms = !messages.empty()};
    for (const pf::Value& m : messages) {
        if (!said.refusal && m.has("error-text"))
            said.refusal = pf::Error{"", m["status"].intValue(), m["error-text"].stringValue(), {}};
        if (pf::trim(m["status"].stringValue()) != "0") said.confirms = false;
    }
    return said;
}

}  // namespace

const VTRESTServiceClient::Service kNexmoService = {
    .baseURLVariable = "TABULINK_NEXMO_URL", .defaultBaseURL = "https://rest.nexmo.com",
    .sendPath = "/sms/json", .verifyPath = "/account/get-balance/{user}/{secret}",
    .sendFields = kSendFields, .credentials = VTRESTServiceClient::Credentials::InRequest,
    .refusal = {.codeKey = "error-code", .textKey = "error-code-label"}, .readSendReply = readSendReply,
    .confirmingKey = "value"};
