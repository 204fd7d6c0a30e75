#include "sms/NexmoServiceAccount.h"

#include "platform/foundation/Strings.h"

pf::Error NexmoServiceAccount::judgeSendReply(int statusCode, const pf::Value& reply) {
    const pf::Array& messages = reply["messages"].arrayValue();
    pf::Error refusal;
    bool confirms = !messages.empty();
    for (const pf::Value& m : messages) {
        if (!refusal && m.has("error-text"))
            refusal = pf::Error{"", m["status"].intValue(), m["error-text"].stringValue(), {}};
        // Status 0 is the service's "accepted".
        if (pf::trim(m["status"].stringValue()) != "0") confirms = false;
    }
    return judgeReply(statusCode, refusal, confirms);
}

// Seam: the Nexmo client's synchronous send (Nexmonator) goes here, judged
// with judgeSendReply and stopped through `cancellation`.
VTSMSServiceAccount::NumberOutcome NexmoServiceAccount::syncSendTextMessage(const std::string&, const std::string&,
                                                                            VTSendCancellation&) {
    return clientMissing();
}
