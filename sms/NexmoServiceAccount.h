#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "sms/VTSMSServiceAccount.h"

// A Nexmo account: `username` holds the API key, `password` the API secret,
// `fromNumber` the sender number. Sends through the Nexmo client
// (Nexmonator), one request per number.
class NexmoServiceAccount : public VTSMSServiceAccount {
public:
    static constexpr const char* kServer = "Nexmo";

    NexmoServiceAccount() { server = kServer; }  // for unarchiving
    NexmoServiceAccount(std::string accountId, std::string username, std::string password, std::string fromNumber)
        : VTSMSServiceAccount(std::move(accountId), kServer, std::move(username), std::move(password),
                              std::move(fromNumber)) {}

    void sendTextMessage(const std::string& text, const std::vector<std::string>& toPhoneNumbers,
                         const CompletionHandler& completionHandler) override {
        sendToEachNumber(text, toPhoneNumbers, completionHandler);
    }

    // Judges the reply to one number's request (HTTP status, decoded JSON or
    // null): no error when the service accepted it. The service's refusal is
    // the first element of "messages" that carries "error-text": its
    // "status" and "error-text"; confirmed when every element has status 0.
    static pf::Error judgeSendReply(int statusCode, const pf::Value& reply);

    std::string archiveClassName() const override { return "NexmoServiceAccount"; }

protected:
    NumberOutcome syncSendTextMessage(const std::string& text, const std::string& phoneNumber,
                                      VTSendCancellation& cancellation) override;
};
