#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/HCFormDataRequest.h"
#include "http/HCHTTPRequest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/net/TLSContext.h"
#include "sms/Nexmonator.h"
#include "sms/NexmoServiceAccount.h"
#include "sms/Telapinator.h"
#include "sms/TelapiServiceAccount.h"
#include "sms/Twilinator.h"
#include "sms/TwilioServiceAccount.h"
#include "tests/sms/GVoiceTestSupport.h"
#include "tests/support/VirtualClockFixture.h"
#include "tests/support/sms/SmsServiceFake.h"

namespace tabulink::test {

// Trusts the fakes' certificate authority and starts from an empty HTTP
// session; afterwards no credential, connection or trusted certificate of
// the case is left.
inline void prepareServiceNetwork() {
    prepareNetwork();
    HCHTTPRequest::clearSession();
    ASSERT_TRUE(pf::net::TLSContext::addTrustedCertificateFile(SmsServiceFake::certificateAuthorityFile()));
}

inline void cleanServiceNetwork() {
    HCHTTPRequest::clearSession();
    pf::net::TLSContext::removeAddedCertificates();
    cleanNetwork();
}

// One service's client behind one face, so that a table of cases covers the
// three.
struct AnyClient {
    using Completion = VTSMSServiceClient::CompletionHandler;
    std::function<void(const std::string& text, const std::string& to, const Completion&)> syncSend;
    std::function<std::shared_ptr<HCFormDataRequest>(const std::string& text, const std::string& to, Completion)>
        send;
    std::function<std::shared_ptr<HCFormDataRequest>(Completion)> verify;
    std::function<pf::Error(const pf::Value& reply, const pf::Error& error, int status)> judgeVerification;
};

template <class Client>
AnyClient anyClient(const std::string& user, const std::string& secret, const std::string& from) {
    auto client = std::make_shared<Client>(user, secret, from);
    AnyClient any;
    any.syncSend = [client](const std::string& text, const std::string& to, const AnyClient::Completion& done) {
        client->syncSendTextMessage(text, to, done);
    };
    any.send = [client](const std::string& text, const std::string& to, AnyClient::Completion done) {
        return client->sendTextMessage(text, to, std::move(done));
    };
    any.verify = [client](AnyClient::Completion done) {
        return client->verifyAccountWithCompletionHandler(std::move(done));
    };
    any.judgeVerification = &Client::judgeVerification;
    return any;
}

// What sets one service apart in the tests.
struct ServiceKind {
    const char* name;
    std::function<std::unique_ptr<SmsServiceFake>()> makeFake;
    std::function<AnyClient(const std::string& user, const std::string& secret, const std::string& from)> makeClient;
    std::function<std::shared_ptr<VTSMSServiceAccount>(const std::string& user, const std::string& secret,
                                                       const std::string& from)>
        makeAccount;
    bool basicAuthentication;  // credentials in the Authorization header, after a challenge
    int acceptStatus;          // the status of an acceptance
    long refusalCode;          // the code of the fake's refusal
    // The refusal's text as the account reports it, for a message to `to`.
    std::function<std::string(const std::string& to)> refusalText;
};

inline const std::vector<ServiceKind>& serviceKinds() {
    static const std::vector<ServiceKind> kinds = {
        {"Twilio", [] { return std::make_unique<TwilioFake>(); }, anyClient<Twilinator>,
         [](const std::string& u, const std::string& s, const std::string& f) {
             return std::make_shared<TwilioServiceAccount>("", u, s, f);
         },
         true, 201, TwilioFake::kRefusalCode,
         [](const std::string& to) { return "The 'To' number " + to + " is not a valid phone number."; }},
        {"Nexmo", [] { return std::make_unique<NexmoFake>(); }, anyClient<Nexmonator>,
         [](const std::string& u, const std::string& s, const std::string& f) {
             return std::make_shared<NexmoServiceAccount>("", u, s, f);
         },
         false, 200, NexmoFake::kRefusalCode, [](const std::string&) { return std::string(NexmoFake::kRefusalText); }},
        {"Telapi", [] { return std::make_unique<TelapiFake>(); }, anyClient<Telapinator>,
         [](const std::string& u, const std::string& s, const std::string& f) {
             return std::make_shared<TelapiServiceAccount>("", u, s, f);
         },
         true, 201, TelapiFake::kRefusalCode, TelapiFake::decodedRefusal},
    };
    return kinds;
}

// What a completion was given, and where.
struct Completed {
    int calls = 0;
    pf::Value reply;
    pf::Error error;
    int status = 0;
    bool onExpectedThread = true;
};

// Runs a client's synchronous send on a worker thread, as the accounts do,
// serving the main loop meanwhile.
inline Completed syncSendOnWorker(const AnyClient& client, const std::string& text, const std::string& to) {
    auto result = std::make_shared<Completed>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    pf::detachNewThread(
        [client, text, to, result, done] {
            const auto worker = std::this_thread::get_id();
            client.syncSend(text, to, [&](const pf::Value& reply, const pf::Error& error, int status) {
                ++result->calls;
                result->reply = reply;
                result->error = error;
                result->status = status;
                result->onExpectedThread = result->onExpectedThread && std::this_thread::get_id() == worker;
            });
            done->store(true);
        },
        "test.send");
    EXPECT_TRUE(pf::RunLoop::main().runUntil([&] { return done->load(); }, 300));
    return *result;
}

// Runs an asynchronous operation to its completion on the main loop.
inline Completed runAsync(const std::function<std::shared_ptr<HCFormDataRequest>(AnyClient::Completion)>& start) {
    auto result = std::make_shared<Completed>();
    start([result](const pf::Value& reply, const pf::Error& error, int status) {
        ++result->calls;
        result->reply = reply;
        result->error = error;
        result->status = status;
        result->onExpectedThread = result->onExpectedThread && pf::isMainThread();
    });
    EXPECT_TRUE(pf::RunLoop::main().runUntil([&] { return result->calls > 0; }, 300));
    return *result;
}

// Each case on the virtual clock, trusting the fakes, with a fresh session.
class ServiceTest : public VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        prepareServiceNetwork();
    }
    void TearDown() override {
        cleanServiceNetwork();
        VirtualClockTest::TearDown();
    }
};

// The form encoding the services are sent: every byte but ASCII letters,
// digits, "-", "." and "_" as "%XX" (upper-case hex).
inline std::string formEncoded(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_')
            out += static_cast<char>(c);
        else
            out += std::string{'%', kHex[c >> 4], kHex[c & 15]};
    }
    return out;
}

}  // namespace tabulink::test
