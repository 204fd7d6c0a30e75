/*
 * Sends a text through a Twilinator made from the account's login and sender number, and judges
 * each send reply by Twilio's rules.
 */
#include "sms/TwilioServiceAccount.h"

#include "sms/Twilinator.h"
#include "sms/VTSMSServiceClient.h"

pf::Error TwilioServiceAccount::judgeSendReply(int statusCode, const pf::Value& reply) {
    pf::Error refusal;
    // A non-null "message" becomes the refusal text as given, with "code" as its code; judgeReply
    // then gives the verdict.
    if (!reply["message"].isNull())
        refusal = pf::Error{"", reply["code"].intValue(), reply["message"].stringValue(), {}};
    return judgeReply(statusCode, refusal, VTSMSServiceClient::isMessageResource(reply));
}

VTSMSServiceAccount::NumberOutcome TwilioServiceAccount::syncSendTextMessage(const std::string& text,
                                                                             const std::string& phoneNumber,
                                                                             VTSendCancellation& cancellation) {
    return sendThroughClient(Twilinator(username, password, fromNumber), text, phoneNumber, cancellation,
                             &judgeSendReply);
}
