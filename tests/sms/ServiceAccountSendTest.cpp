// The Twilio, Nexmo and Telapi accounts sending through their clients to the
// fakes: how each kind of reply is judged, lists of numbers that stop or go
// on, and the overall limit of one number on the virtual clock.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/HCError.h"
#include "sms/VTSMSServiceAccount.h"
#include "tests/sms/SmsServiceTestSupport.h"

using namespace tabulink::test;
using Mode = SmsServiceFake::Mode;

namespace {

// The sender number given to every account in this file.
constexpr const char* kAccountFrom = "+15550000000";
// Contains an ampersand, a percent sign and a hash, which form encoding must escape. The fake's
// messages show whether they arrive intact.
constexpr const char* kText = "Hi Ann & co, 50% off #today";

class ServiceAccountSendTest : public ServiceTest {
protected:
    struct Result {
        int calls = 0;
        bool onCallersThread = true;
        pf::Error responseError;
        pf::Error sendError;
    };

    // The handler writes into r by reference, so the result is only meaningful if it ran before
    // sendTextMessage returned, which calls checks.
    static Result send(VTSMSServiceAccount& account, const std::vector<std::string>& numbers) {
        Result r;
        const auto caller = std::this_thread::get_id();
        account.sendTextMessage(kText, numbers, [&](const pf::Error& response, const pf::Error& transport) {
            ++r.calls;
            r.onCallersThread = r.onCallersThread && std::this_thread::get_id() == caller;
            r.responseError = response;
            r.sendError = transport;
        });
        return r;
    }
};

// For each service kind, one fake and one account go through every mode in turn. The delta of
// sentCount isolates each case, because the account carries over between cases.
TEST_F(ServiceAccountSendTest, EachKindOfReplyIsJudged) {
    constexpr const char* kTo = "+15551234567";
    const struct {
        const char* name = {};
        Mode mode = {};
        bool refusedByTheService = {};  // the service's own code and text
        // -1 stands for the kind's acceptStatus: a reply with an accepting status whose body could
        // not be read.
        long responseCode = {};  // -1: the acceptance's status
        const char* responseText = {};  // "" : none expected
        const char* sendDomain = {};  // "" : no transport error
        long sendCode = {};
        std::int64_t counted = {};  // added to sentCount
    } cases[] = {
        {.name = "accepted", .mode = Mode::Accept, .responseCode = 0, .responseText = "", .sendDomain = "",
         .sendCode = 0, .counted = 1},
        {.name = "refused", .mode = Mode::Refuse, .refusedByTheService = true, .responseCode = 0, .responseText = "",
         .sendDomain = "", .sendCode = 0, .counted = 1},
        {.name = "an HTML 500 page", .mode = Mode::Html500, .responseCode = 500,
         .responseText = "The service refused the message (HTTP status 500).", .sendDomain = "", .sendCode = 0,
         .counted = 1},
        // The message may have gone out: never counted as sent, never as unsent.
        {.name = "truncated JSON", .mode = Mode::TruncatedJson, .responseCode = -1,
         .responseText = "The service's reply does not say that it took the message.", .sendDomain = "", .sendCode = 0,
         .counted = 1},
        {.name = "an empty body", .mode = Mode::EmptyBody, .responseCode = -1,
         .responseText = "The service's reply does not say that it took the message.", .sendDomain = "", .sendCode = 0,
         .counted = 1},
        {.name = "silence", .mode = Mode::Silent, .responseCode = 0, .responseText = "",
         .sendDomain = kHCHTTPRequestErrorDomain, .sendCode = HCErrorTimedOut, .counted = 0},
        {.name = "a reset", .mode = Mode::Reset, .responseCode = 0, .responseText = "",
         .sendDomain = kHCHTTPRequestErrorDomain, .sendCode = HCErrorConnectionFailure, .counted = 0},
    };
    for (const ServiceKind& kind : serviceKinds()) {
        SCOPED_TRACE(kind.name);
        auto fake = kind.makeFake();
        fake->useServiceAddress();
        auto account = kind.makeAccount(fake->user(), fake->secret(), kAccountFrom);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            fake->setMode(c.mode);
            const std::int64_t before = account->sentCount;
            const Result r = send(*account, {kTo});
            EXPECT_EQ(r.calls, 1);
            EXPECT_TRUE(r.onCallersThread);
            // Accept, Refuse, Html500, TruncatedJson and EmptyBody each add 1. Silent and Reset
            // add 0.
            EXPECT_EQ(account->sentCount - before, c.counted);
            EXPECT_EQ(r.sendError.domain, c.sendDomain);
            EXPECT_EQ(r.sendError.code, c.sendCode);
            if (c.refusedByTheService) {
                EXPECT_EQ(r.responseError.domain, "");
                EXPECT_EQ(r.responseError.code, kind.refusalCode);
                EXPECT_EQ(r.responseError.localizedDescription, kind.refusalText(kTo));
            } else if (*c.responseText) {
                EXPECT_EQ(r.responseError.domain, "");
                EXPECT_EQ(r.responseError.code, c.responseCode < 0 ? kind.acceptStatus : c.responseCode);
                EXPECT_EQ(r.responseError.localizedDescription, c.responseText);
            } else {
                EXPECT_FALSE(r.responseError) << r.responseError.localizedDescription;
            }
        }
        // The fake records a message for each of the 7 requests, including the ones it went silent
        // on or reset.
        EXPECT_EQ(fake->messagesTo(kTo), static_cast<int>(std::size(cases)));
    }
}

TEST_F(ServiceAccountSendTest, AListOfNumbersGoesOnPastARefusalAndStopsAtATransportError) {
    const std::string a = "+15551110001", b = "+15551110002", c = "+15551110003";
    for (const ServiceKind& kind : serviceKinds()) {
        SCOPED_TRACE(kind.name);
        {
            SCOPED_TRACE("[ok, refused, ok]");
            auto fake = kind.makeFake();
            fake->useServiceAddress();
            fake->setModeForNumber(b, Mode::Refuse);
            auto account = kind.makeAccount(fake->user(), fake->secret(), kAccountFrom);
            // Starting at 7 shows that three numbers bring it to 10, the refused one included.
            account->sentCount = 7;
            const Result r = send(*account, {a, b, c});
            EXPECT_EQ(r.calls, 1);
            EXPECT_TRUE(r.onCallersThread);
            // The row failed: its refused number is reported although the last was accepted.
            EXPECT_EQ(r.responseError.code, kind.refusalCode);
            EXPECT_EQ(r.responseError.localizedDescription, kind.refusalText(b));
            EXPECT_FALSE(r.sendError);
            EXPECT_EQ(account->sentCount, 10);
            // All 3 numbers completed, because a refusal does not stop the row.
            EXPECT_EQ(account->completedCount(), 3);
            const auto messages = fake->messages();
            ASSERT_EQ(messages.size(), 3u);
            EXPECT_EQ(messages[0].to, a);
            EXPECT_EQ(messages[1].to, b);
            EXPECT_EQ(messages[2].to, c);
            for (const auto& m : messages) EXPECT_EQ(m.text, kText);
        }
        {
            SCOPED_TRACE("[ok, reset, x]");
            auto fake = kind.makeFake();
            fake->useServiceAddress();
            fake->setModeForNumber(b, Mode::Reset);
            auto account = kind.makeAccount(fake->user(), fake->secret(), kAccountFrom);
            const Result r = send(*account, {a, b, c});
            EXPECT_EQ(r.calls, 1);
            EXPECT_FALSE(r.responseError);
            EXPECT_EQ(r.sendError.code, HCErrorConnectionFailure);
            EXPECT_EQ(account->sentCount, 1);
            EXPECT_EQ(fake->messagesTo(a), 1);
            // Reaching the fake once shows the reset number is not retried.
            EXPECT_EQ(fake->messagesTo(b), 1);  // never sent again by the system
            EXPECT_EQ(fake->messagesTo(c), 0);  // not tried
        }
        {
            SCOPED_TRACE("[]");
            auto fake = kind.makeFake();
            fake->useServiceAddress();
            auto account = kind.makeAccount(fake->user(), fake->secret(), kAccountFrom);
            const Result r = send(*account, {});
            EXPECT_EQ(r.calls, 1);
            EXPECT_FALSE(r.responseError);
            EXPECT_FALSE(r.sendError);
            EXPECT_EQ(account->sentCount, 0);
            // An empty list makes no request at all.
            EXPECT_TRUE(fake->requests().empty());
        }
    }
}

// The token was rotated at the service after a run of faults (an empty
// reply, a slow one): each number then carries the old token once, is
// refused, and is certainly not sent; it is never sent again with it.
TEST_F(ServiceAccountSendTest, ARotatedTokenGoesOutOncePerNumber) {
    const std::string before[] = {"+15551110001", "+15551110002", "+15551110003"};
    const std::string after[] = {"+15551110004", "+15551110005", "+15551110006"};
    for (const ServiceKind& kind : serviceKinds()) {
        // Only kinds that sign with a header are tested; a kind that sends its login in the form
        // has no stored token to rotate.
        if (!kind.basicAuthentication) continue;
        SCOPED_TRACE(kind.name);
        // Forgets stored credentials, so each kind starts from the challenge.
        HCHTTPRequest::clearSession();
        auto fake = kind.makeFake();
        fake->useServiceAddress();
        fake->setModeForNumber(before[1], Mode::EmptyBody);
        fake->setModeForNumber(before[2], Mode::Slow);
        auto account = kind.makeAccount(fake->user(), fake->secret(), kAccountFrom);
        for (const std::string& number : before) {
            send(*account, {number});
            EXPECT_EQ(fake->messagesTo(number), 1) << number;
        }
        // The account keeps the old secret, so every later number signs with a token the service
        // now refuses.
        fake->rotateSecret("a new token");
        for (const std::string& number : after) {
            SCOPED_TRACE(number);
            const Result r = send(*account, {number});
            EXPECT_EQ(r.sendError.domain, kHCHTTPRequestErrorDomain);
            // One report per single-number send, and it must say NotSent, not "may have been
            // sent".
            ASSERT_EQ(account->numberReports().size(), 1u);
            EXPECT_EQ(account->numberReports()[0].state, VTSMSServiceAccount::NumberState::NotSent);
            // Counts signed message requests for this number. Exactly one shows the old token was
            // tried once and not resent.
            int signedRequests = 0;
            for (const auto& request : fake->requests())
                if (request.path() == fake->messagePath() && request.header("Authorization") &&
                    SmsServiceFake::formFields(request.body)["To"] == number)
                    ++signedRequests;
            EXPECT_EQ(signedRequests, 1);
            EXPECT_EQ(fake->messagesTo(number), 0);
        }
    }
}

TEST_F(ServiceAccountSendTest, ANumberWhoseReplyTricklesIsCutOffAtTheOverallLimit) {
    const std::string a = "+15551110001", b = "+15551110002", c = "+15551110003";
    for (const ServiceKind& kind : serviceKinds()) {
        SCOPED_TRACE(kind.name);
        auto fake = kind.makeFake();
        fake->useServiceAddress();
        // Slower than the overall limit allows, never idle long enough for
        // the request's own time-out.
        fake->setModeForNumber(b, Mode::Trickle);
        auto account = kind.makeAccount(fake->user(), fake->secret(), kAccountFrom);
        // Measured on the clock the fixture set up, so the trickle's duration is measurable
        // against the limit.
        const double start = pf::Clock::now();
        const Result r = send(*account, {a, b, c});
        const double took = pf::Clock::now() - start;
        EXPECT_EQ(r.calls, 1);
        EXPECT_EQ(r.sendError.domain, kHCHTTPRequestErrorDomain);
        EXPECT_EQ(r.sendError.code, VTSMSServiceAccount::kTimedOutErrorCode);
        // The cut-off comes at the limit and before one more trickle interval passes.
        EXPECT_GE(took, VTSMSServiceAccount::kNumberTimeLimit);
        EXPECT_LT(took, VTSMSServiceAccount::kNumberTimeLimit + SmsServiceFake::kTrickleSeconds);
        EXPECT_EQ(account->sentCount, 1);
        EXPECT_EQ(fake->messagesTo(c), 0);
        // The cut-off request lets its connection go.
        EXPECT_TRUE(pf::RunLoop::main().runUntil([&] { return fake->server().openConnectionCount() == 0; }, 30));
    }
}

}  // namespace
