#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "sms/VTRESTServiceClient.h"
#include "sms/VTSMSServiceAccount.h"

// An account at a service reached through its REST client: `username` and
// `password` are the login's two halves, `fromNumber` the sender number; a
// send makes one request per number. Each service's account is a thin class
// over For<itself, its client>, which names its server (kServer); the class,
// in archives too, is named after the server ("Twilio" makes
// "TwilioServiceAccount").
//
// Thread safety: as VTSMSServiceAccount.
class VTRESTServiceAccount : public VTSMSServiceAccount {
public:
    template <class Account, class Client>
    class For;

    void sendTextMessage(const std::string& text, const std::vector<std::string>& toPhoneNumbers,
                         const CompletionHandler& completionHandler) override {
        sendToEachNumber(text, toPhoneNumbers, completionHandler);
    }

protected:
    using VTSMSServiceAccount::VTSMSServiceAccount;
};

template <class Account, class Client>
class VTRESTServiceAccount::For : public VTRESTServiceAccount {
public:
    using ServiceClient = Client;

    // With no argument, the empty account of the service that unarchiving
    // fills in.
    explicit For(std::string accountId = "", std::string username = "", std::string password = "",
                 std::string fromNumber = "")
        : VTRESTServiceAccount(std::move(accountId), Account::kServer, std::move(username), std::move(password),
                               std::move(fromNumber)) {}

    // Judges the reply to one number's request (HTTP status, decoded JSON or
    // null) that its client did not already make a failure (a refused login
    // or a rate limit, VTRESTServiceClient::sendFailure): no error when the
    // service accepted it. The service's refusal and what confirms the
    // message are the service's (its readSendReply).
    static pf::Error judgeSendReply(int statusCode, const pf::Value& reply) {
        const VTRESTServiceClient::SendReply said = Client::service().readSendReply(Client::service(), reply);
        return judgeReply(statusCode, said.refusal, said.confirms);
    }

    std::string archiveClassName() const override { return std::string(Account::kServer) + "ServiceAccount"; }

protected:
    NumberOutcome syncSendTextMessage(const std::string& text, const std::string& phoneNumber,
                                      VTSendCancellation& cancellation) override {
        return sendThroughClient(Client(username, password, fromNumber), text, phoneNumber, cancellation,
                                 &judgeSendReply);
    }
};
