#include "sms/GVServiceAccount.h"

#include "platform/foundation/Log.h"

GVServiceAccount::GVServiceAccount(std::string accountId, std::string username, std::string password)
    : VTSMSServiceAccount(std::move(accountId), kServer, std::move(username), std::move(password), "") {
    pf::log(pf::LogLevel::Debug, "GVnator alloc");
}

pf::Error GVServiceAccount::judgeSendReply(int statusCode, const pf::Value& reply) {
    pf::Error refusal;
    if (!reply["errormessage"].isNull())
        refusal = pf::Error{"", reply["errorcode"].intValue(), reply["errormessage"].stringValue(), {}};
    return judgeReply(statusCode, refusal, reply.isDictionary());
}

// Seam: the Google Voice adapter's send (GVnator, logging in for every
// number) goes here, judged with judgeSendReply and stopped through
// `cancellation`.
VTSMSServiceAccount::NumberOutcome GVServiceAccount::syncSendTextMessage(const std::string&, const std::string&,
                                                                         VTSendCancellation&) {
    return clientMissing();
}
