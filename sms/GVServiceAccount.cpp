#include "sms/GVServiceAccount.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "sms/GVnator.h"

namespace {
constexpr double kWorkerGraceSeconds = 1;
}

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

VTSMSServiceAccount::NumberOutcome GVServiceAccount::syncSendTextMessage(const std::string& text,
                                                                         const std::string& phoneNumber,
                                                                         VTSendCancellation& cancellation) {
    // An adapter of this number's own: the worker of a number that ran past
    // its time limit may still be using the last one. It logs in afresh for
    // every number anyway. Its requests end a little after the number's time
    // limit, so the limit (a transport error that stops the list) always
    // comes first, and nothing is sent once it has passed.
    GVnator gv(username, password);
    gv.setDeadline(pf::Clock::now() + kNumberTimeLimit + kWorkerGraceSeconds);
    NumberOutcome outcome;
    gv.syncSendTextMessage(
        text, phoneNumber,
        [&outcome](const pf::Value& reply, const pf::Error& error) {
            // A failed login stops the list; a refused send is the service's refusal.
            if (error)
                outcome.sendError = error;
            else if (reply.has("errormessage"))
                outcome.responseError = judgeSendReply(200, reply);
        },
        &cancellation);
    return outcome;
}
