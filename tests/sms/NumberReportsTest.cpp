// What an account tells of each number of a send: whether it certainly got
// the message, certainly did not, or may have.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Threads.h"
#include "sms/VTSMSServiceAccount.h"

namespace {

using State = VTSMSServiceAccount::NumberState;

// An account whose service answers each number with the outcome given for it.
class AnsweringAccount : public VTSMSServiceAccount {
public:
    // Every instance gets the same id, name, user, secret and sender number, so only the answers
    // differ between cases.
    explicit AnsweringAccount(std::vector<NumberOutcome> answers)
        : VTSMSServiceAccount("1", "Answering", "user", "secret", "+15550000000"), answers_(std::move(answers)) {}

    void sendTextMessage(const std::string& text, const std::vector<std::string>& toPhoneNumbers,
                         const CompletionHandler& completionHandler) override {
        // Goes straight to the base class's per-number loop, so the test exercises the base's
        // reports and not a send of its own.
        sendToEachNumber(text, toPhoneNumbers, completionHandler);
    }
    using VTSMSServiceAccount::NumberOutcome;
    using VTSMSServiceAccount::clientMissing;
    using VTSMSServiceAccount::judgeReply;

protected:
    // The answer is picked by the number's last digit, so "+2" takes answers_[2]. A digit past the
    // end, e.g. "+5" with three answers, gets a default NumberOutcome, which the cases treat as
    // accepted.
    NumberOutcome syncSendTextMessage(const std::string&, const std::string& phoneNumber,
                                      VTSendCancellation&) override {
        const std::size_t i = static_cast<std::size_t>(phoneNumber.back() - '0');
        return i < answers_.size() ? answers_[i] : NumberOutcome{};
    }

private:
    const std::vector<NumberOutcome> answers_;  // read only, by the workers
};

// A transport-level failure in the HTTP domain, whose userInfo carries whatever the case says
// about the request having gone out.
pf::Error transport(pf::Dictionary info) { return pf::Error{VTSMSServiceAccount::kHTTPErrorDomain, 1, "down", info}; }
// Builds a nested error in the domain/code/userInfo dictionary form, so chains under
// kUnderlyingErrorKey can be built to any depth.
pf::Value underlying(pf::Dictionary info) {
    return pf::Value(pf::Dictionary{{"domain", pf::Value("net")}, {"code", pf::Value(302)},
                                    {"userInfo", pf::Value(std::move(info))}});
}

class NumberReportsTest : public testing::Test {
protected:
    // Pins the virtual clock to a fixed start, so time-based behaviour in the base account does
    // not depend on the real clock.
    void SetUp() override { pf::Clock::useVirtual(1'700'000'000); }
    void TearDown() override {
        // Up to 600 is allowed for detached work started by a send to finish. A false result means
        // some of it was still running when the real clock came back.
        EXPECT_TRUE(pf::waitForDetachedWork(600));
        pf::Clock::useReal();
    }
};

TEST_F(NumberReportsTest, ATransportErrorSaysWhetherTheRequestWentOut) {
    const struct {
        const char* name;
        pf::Error error;
        State state;
    } cases[] = {
        {"request not sent", transport({{VTSMSServiceAccount::kRequestSentKey, pf::Value(false)}}), State::NotSent},
        {"request sent", transport({{VTSMSServiceAccount::kRequestSentKey, pf::Value(true)}}), State::MaybeSent},
        {"said by the error under it",
         transport({{VTSMSServiceAccount::kUnderlyingErrorKey,
                     underlying({{VTSMSServiceAccount::kRequestSentKey, pf::Value(false)}})}}),
         State::NotSent},
        {"said two levels down",
         transport({{VTSMSServiceAccount::kUnderlyingErrorKey,
                     underlying({{VTSMSServiceAccount::kUnderlyingErrorKey,
                                  underlying({{VTSMSServiceAccount::kRequestSentKey, pf::Value(true)}})}})}}),
         State::MaybeSent},
        // An error that does not say may have reached the service.
        {"not said", transport({}), State::MaybeSent},
        {"not a yes or no", transport({{VTSMSServiceAccount::kRequestSentKey, pf::Value("no")}}), State::MaybeSent},
    };
    // stateAfterTransportError is expected to follow kUnderlyingErrorKey down to the first error
    // that sets kRequestSentKey to a bool. An error with no answer, or a non-bool one like "no",
    // counts as MaybeSent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VTSMSServiceAccount::stateAfterTransportError(c.error), c.state);
    }
}

TEST_F(NumberReportsTest, EachNumberOfASendIsReported) {
    using Outcome = AnsweringAccount::NumberOutcome;
    Outcome refused;
    refused.responseError = pf::Error{"", 21211, "bad number", {}};
    Outcome unreadable;
    // An empty reply under status 200 is judged by the base's judgeReply. The first row expects
    // that to leave the number MaybeSent rather than Refused.
    unreadable.responseError = AnsweringAccount::judgeReply(200, {}, false);
    Outcome lost;
    lost.sendError = transport({{VTSMSServiceAccount::kRequestSentKey, pf::Value(true)}});
    Outcome notSent;
    notSent.sendError = transport({{VTSMSServiceAccount::kRequestSentKey, pf::Value(false)}});

    const struct {
        const char* name;
        std::vector<Outcome> answers;  // numbers "+0", "+1", ... in turn
        std::vector<State> states;
    } cases[] = {
        {"accepted, refused, unreadable", {Outcome{}, refused, unreadable},
         {State::Accepted, State::Refused, State::MaybeSent}},
        {"reply lost, the rest not tried", {Outcome{}, lost, Outcome{}}, {State::Accepted, State::MaybeSent, State::NotTried}},
        {"not sent", {notSent, Outcome{}, Outcome{}}, {State::NotSent, State::NotTried, State::NotTried}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto account = std::make_shared<AnsweringAccount>(c.answers);
        // The completion is ignored; the reports are read straight from the account once
        // sendTextMessage returns.
        account->sendTextMessage("Hi", {"+0", "+1", "+2"}, [](const pf::Error&, const pf::Error&) {});
        ASSERT_EQ(account->numberReports().size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(account->numberReports()[i].state, c.states[i]) << "number " << i;
            // Only NotTried and Accepted numbers carry no error. Refused, MaybeSent and NotSent
            // numbers must each carry one.
            const bool failed = c.states[i] != State::Accepted && c.states[i] != State::NotTried;
            EXPECT_EQ(account->numberReports()[i].error.isError(), failed) << "number " << i;
        }
    }
    // An account without a client in this build sends nothing, certainly.
    auto bare = std::make_shared<AnsweringAccount>(std::vector<Outcome>{});
    // The outcome for a missing client must say that the request never went out, so its number
    // counts as certainly not sent.
    EXPECT_EQ(VTSMSServiceAccount::stateAfterTransportError(bare->clientMissing().sendError), State::NotSent);
    auto empty = std::make_shared<AnsweringAccount>(std::vector<Outcome>{});
    // With no numbers, the send makes no report at all, not even an empty one.
    empty->sendTextMessage("Hi", {}, [](const pf::Error&, const pf::Error&) {});
    EXPECT_TRUE(empty->numberReports().empty());
}

}  // namespace
