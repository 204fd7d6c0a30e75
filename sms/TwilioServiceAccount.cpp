#include "sms/TwilioServiceAccount.h"

#include "sms/Twilinator.h"

pf::Error TwilioServiceAccount::judgeSendReply(int statusCode, const pf::Value& reply) {
    pf::Error refusal;
    if (!reply["message"].isNull())
        refusal = pf::Error{"", reply["code"].intValue(), reply["message"].stringValue(), {}};
    return judgeReply(statusCode, refusal, reply.isDictionary());
}

VTSMSServiceAccount::NumberOutcome TwilioServiceAccount::syncSendTextMessage(const std::string& text,
                                                                             const std::string& phoneNumber,
                                                                             VTSendCancellation& cancellation) {
    // A client of this number's own: the worker of a number that ran past
    // its time limit may still be using the last one.
    Twilinator twilio(username, password, fromNumber);
    NumberOutcome outcome;
    twilio.syncSendTextMessage(
        text, phoneNumber,
        [&outcome](const pf::Value& reply, const pf::Error& error, int statusCode) {
            if (error)
                outcome.sendError = error;
            else
                outcome.responseError = judgeSendReply(statusCode, reply);
        },
        &cancellation);
    return outcome;
}
