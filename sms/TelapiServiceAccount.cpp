#include "sms/TelapiServiceAccount.h"

#include "sms/HTMLEntityAdditions.h"

pf::Error TelapiServiceAccount::judgeSendReply(int statusCode, const pf::Value& reply) {
    pf::Error refusal;
    if (!reply["message"].isNull())
        refusal = pf::Error{"", reply["code"].intValue(),
                            he_stringByUnescapingFromHTML(reply["message"].stringValue()), {}};
    return judgeReply(statusCode, refusal, reply.isDictionary());
}

// Seam: the Telapi client's synchronous send (Telapinator) goes here, judged
// with judgeSendReply and stopped through `cancellation`.
VTSMSServiceAccount::NumberOutcome TelapiServiceAccount::syncSendTextMessage(const std::string&, const std::string&,
                                                                             VTSendCancellation&) {
    return clientMissing();
}
