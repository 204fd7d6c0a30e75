/*
 * Sends a text through a Telapinator made from the account's login and sender number, and judges
 * each send reply by Telapi's rules.
 */
#include "sms/TelapiServiceAccount.h"

#include "sms/HTMLEntityAdditions.h"
#include "sms/Telapinator.h"
#include "sms/VTSMSServiceClient.h"

pf::Error TelapiServiceAccount::judgeSendReply(int statusCode, const pf::Value& reply) {
    pf::Error refusal;
    // Only a non-null "message" builds a refusal, with its text HTML-unescaped; otherwise the
    // refusal stays empty, and judgeReply decides from the status code and whether the reply is a
    // message resource.
    if (!reply["message"].isNull())
        refusal = pf::Error{"", reply["code"].intValue(),
                            he_stringByUnescapingFromHTML(reply["message"].stringValue()), {}};
    return judgeReply(statusCode, refusal, VTSMSServiceClient::isMessageResource(reply));
}

VTSMSServiceAccount::NumberOutcome TelapiServiceAccount::syncSendTextMessage(const std::string& text,
                                                                             const std::string& phoneNumber,
                                                                             VTSendCancellation& cancellation) {
    return sendThroughClient(Telapinator(username, password, fromNumber), text, phoneNumber, cancellation,
                             &judgeSendReply);
}
