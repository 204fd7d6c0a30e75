#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "sms/VTSMSServiceAccount.h"

// A Telapi account: `username` holds the account SID, `password` the auth token,
// `fromNumber` the sender number. Sends through the Telapi client
// (Telapinator), one request per number.
class TelapiServiceAccount : public VTSMSServiceAccount {
public:
    static constexpr const char* kServer = "Telapi";

    TelapiServiceAccount() { server = kServer; }  // for unarchiving
    TelapiServiceAccount(std::string accountId, std::string username, std::string password, std::string fromNumber)
        : VTSMSServiceAccount(std::move(accountId), kServer, std::move(username), std::move(password),
                              std::move(fromNumber)) {}

    void sendTextMessage(const std::string& text, const std::vector<std::string>& toPhoneNumbers,
                         const CompletionHandler& completionHandler) override {
        sendToEachNumber(text, toPhoneNumbers, completionHandler);
    }

    // Judges the reply to one number's request (HTTP status, decoded JSON or
    // null): no error when the service accepted it. The service's refusal is
    // the reply carries "message": its "code" and "message" with its HTML
    // references decoded; confirmed only by the message resource the
    // service made (a "sid" and a "status").
    static pf::Error judgeSendReply(int statusCode, const pf::Value& reply);

    std::string archiveClassName() const override { return "TelapiServiceAccount"; }

protected:
    NumberOutcome syncSendTextMessage(const std::string& text, const std::string& phoneNumber,
                                      VTSendCancellation& cancellation) override;
};
