#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "sms/VTSMSServiceAccount.h"

// A Google Voice account: `username` and `password` are the login of the
// Google account; there is no sender number. Sends through the Google Voice
// web client, which logs in afresh for every number.
class GVServiceAccount : public VTSMSServiceAccount {
public:
    static constexpr const char* kServer = "Google Voice";

    GVServiceAccount() { server = kServer; }  // for unarchiving
    GVServiceAccount(std::string accountId, std::string username, std::string password);

    void sendTextMessage(const std::string& text, const std::vector<std::string>& toPhoneNumbers,
                         const CompletionHandler& completionHandler) override {
        sendToEachNumber(text, toPhoneNumbers, completionHandler);
    }

    // Judges the reply to one number's request: the refusal is the reply's
    // "errorcode" and "errormessage" when it carries "errormessage";
    // confirmed by a JSON object.
    static pf::Error judgeSendReply(int statusCode, const pf::Value& reply);

    std::string archiveClassName() const override { return "GVServiceAccount"; }

protected:
    NumberOutcome syncSendTextMessage(const std::string& text, const std::string& phoneNumber,
                                      VTSendCancellation& cancellation) override;
};
