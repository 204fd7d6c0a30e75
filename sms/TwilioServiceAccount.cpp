#include "sms/TwilioServiceAccount.h"

pf::Error TwilioServiceAccount::judgeSendReply(int statusCode, const pf::Value& reply) {
    pf::Error refusal;
    if (!reply["message"].isNull())
        refusal = pf::Error{"", reply["code"].intValue(), reply["message"].stringValue(), {}};
    return judgeReply(statusCode, refusal, reply.isDictionary());
}

// Seam: the Twilio client's synchronous send (Twilinator) goes here, judged
// with judgeSendReply and stopped through `cancellation`.
VTSMSServiceAccount::NumberOutcome TwilioServiceAccount::syncSendTextMessage(const std::string&, const std::string&,
                                                                             VTSendCancellation&) {
    return clientMissing();
}
