/*
 * Reads a Nexmo send reply into the shared judgment, and sends one number through the common REST
 * path with a new Nexmonator and that judge.
 */
#include "sms/NexmoServiceAccount.h"

#include "platform/foundation/Strings.h"
#include "sms/Nexmonator.h"

pf::Error NexmoServiceAccount::judgeSendReply(int statusCode, const pf::Value& reply) {
    const pf::Array& messages = reply["messages"].arrayValue();
    pf::Error refusal;
    // An empty "messages" never confirms, and any part whose trimmed status is not "0" withdraws
    // the confirmation; the refusal comes from the first part with "error-text". Example: statuses
    // "0", "0" confirm; "0", "4" with text refuse.
    bool confirms = !messages.empty();
    for (const pf::Value& m : messages) {
        if (!refusal && m.has("error-text"))
            refusal = pf::Error{"", m["status"].intValue(), m["error-text"].stringValue(), {}};
        // Status 0 is the service's "accepted".
        if (pf::trim(m["status"].stringValue()) != "0") confirms = false;
    }
    return judgeReply(statusCode, refusal, confirms);
}

VTSMSServiceAccount::NumberOutcome NexmoServiceAccount::syncSendTextMessage(const std::string& text,
                                                                            const std::string& phoneNumber,
                                                                            VTSendCancellation& cancellation) {
    return sendThroughClient(Nexmonator(username, password, fromNumber), text, phoneNumber, cancellation,
                             &judgeSendReply);
}
