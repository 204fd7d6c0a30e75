// The Google Voice adapter and the account's send through it, against the
// fake service: what the send screens get back for each outcome.
#include "sms/GVnator.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sms/GVClient.h"
#include "sms/GVServiceAccount.h"
#include "sms/VTSendCancellation.h"
#include "tests/sms/GVoiceTestSupport.h"

using tabulink::test::GVoiceFake;

namespace {

// What one GVnator completion received. calls counts how often the handler ran, so a case can tell
// "never called" and "called twice" apart from a single completion.
struct Outcome {
    pf::Value reply;
    pf::Error error;
    int calls = 0;
};

// The handler captures o by reference, so o must outlive it. Each case reads o right after
// syncSendTextMessage returns, and expects calls to be 1 by then.
GVnator::CompletionHandler recordInto(Outcome& o) {
    return [&o](const pf::Value& reply, const pf::Error& error) {
        o.reply = reply;
        o.error = error;
        ++o.calls;
    };
}

class GVnatorTest : public tabulink::test::GVoiceTest {};

// What the account's completion got.
struct SendResult {
    pf::Error responseError;
    pf::Error sendError;
    int calls = 0;
};

// Runs the account's send and returns what its completion recorded. r is captured by reference and
// returned at once, so the result only holds what the completion did before sendTextMessage
// returned, which the cases' checks on calls depend on.
SendResult send(VTSMSServiceAccount& account, const std::vector<std::string>& numbers, const std::string& text = "Hi") {
    SendResult r;
    account.sendTextMessage(text, numbers, [&r](const pf::Error& response, const pf::Error& sendError) {
        r.responseError = response;
        r.sendError = sendError;
        ++r.calls;
    });
    return r;
}

}  // namespace

// Each syncSendTextMessage on the same GVnator is expected to log in again, so two numbers give
// two logins on the fake. An accepted send completes once, with a null reply and no error.
TEST_F(GVnatorTest, ASendLogsInAfreshEachTimeAndCompletesOnce) {
    GVnator gv(GVoiceFake::kUser, GVoiceFake::kPassword);
    for (const char* number : {"+15550001111", "+15550002222"}) {
        Outcome o;
        gv.syncSendTextMessage("Hello", number, recordInto(o));
        EXPECT_EQ(o.calls, 1);
        EXPECT_TRUE(o.reply.isNull());
        EXPECT_FALSE(o.error);
    }
    EXPECT_EQ(fake->logins().size(), 2u);
    ASSERT_TRUE(gv.gv());
    EXPECT_TRUE(gv.gv()->logToConsole());
    EXPECT_EQ(gv.gv()->source(), "Veltro-tabulink-1.0");
    ASSERT_EQ(fake->sentTexts().size(), 2u);
    EXPECT_TRUE(fake->sentTexts()[1].accepted);
}

// The fake's send mode set in one block stays for the blocks after it within this case, so the
// last block sets it back to Accepted before sending.
TEST_F(GVnatorTest, FailuresComeBackAsALoginErrorOrAServiceReply) {
    {
        SCOPED_TRACE("a refused login is an error in the Google Voice domain");
        GVnator gv(GVoiceFake::kUser, "wrong");
        Outcome o;
        gv.syncSendTextMessage("Hello", "+15550001111", recordInto(o));
        EXPECT_EQ(o.calls, 1);
        EXPECT_TRUE(o.reply.isNull());
        EXPECT_EQ(o.error.domain, "GoogleVoiceError");
        EXPECT_EQ(o.error.code, 1);
        EXPECT_EQ(o.error.localizedDescription, "Wrong username or password.");
        EXPECT_TRUE(fake->sentTexts().empty());
    }
    {
        SCOPED_TRACE("a refused send is the service's reply");
        fake->setSend(GVoiceFake::Send::QuotaExceeded);
        GVnator gv(GVoiceFake::kUser, GVoiceFake::kPassword);
        Outcome o;
        gv.syncSendTextMessage("Hello", "+15550001111", recordInto(o));
        EXPECT_EQ(o.calls, 1);
        EXPECT_FALSE(o.error);
        EXPECT_EQ(o.reply["errorcode"].stringValue(), "5");
        EXPECT_EQ(o.reply["errormessage"].stringValue(), "[58]Quota exceeded.");
    }
    {
        SCOPED_TRACE("a number given up during the login is not sent");
        fake->setSend(GVoiceFake::Send::Accepted);
        // The quota-refused send above is still recorded by the fake, so the check compares
        // against the count taken here rather than against zero.
        const std::size_t before = fake->sentTexts().size();
        GVnator gv(GVoiceFake::kUser, GVoiceFake::kPassword);
        // The cancellation is set before the call, so it is already given up while the login runs.
        // The handler must still run once, with an error, and no text may reach the fake.
        VTSendCancellation cancellation;
        cancellation.cancel();
        Outcome o;
        gv.syncSendTextMessage("Hello", "+15550001111", recordInto(o), &cancellation);
        EXPECT_EQ(o.calls, 1);
        EXPECT_TRUE(o.error);
        EXPECT_EQ(fake->sentTexts().size(), before);
    }
}

// Verification logs in and reads the primary number without sending anything. A login that demands
// a captcha ends with code 4 in the Google Voice domain and leaves fromNumber empty.
TEST_F(GVnatorTest, AVerificationFindsThePrimaryNumber) {
    GVnator good(GVoiceFake::kUser, GVoiceFake::kPassword);
    Outcome o;
    good.verifyAccountWithCompletionHandler(recordInto(o));
    EXPECT_EQ(o.calls, 1);
    EXPECT_FALSE(o.error);
    EXPECT_EQ(good.fromNumber(), GVoiceFake::kPrimaryNumber);
    EXPECT_TRUE(fake->sentTexts().empty());

    fake->setLogin(GVoiceFake::Login::CaptchaRequired);
    GVnator demanded(GVoiceFake::kUser, GVoiceFake::kPassword);
    Outcome refused;
    demanded.verifyAccountWithCompletionHandler(recordInto(refused));
    EXPECT_EQ(refused.calls, 1);
    EXPECT_EQ(refused.error.domain, "GoogleVoiceError");
    EXPECT_EQ(refused.error.code, 4);
    EXPECT_EQ(demanded.fromNumber(), "");
}

TEST_F(GVnatorTest, TheAccountsResultsThroughTheAdapter) {
    auto account = std::make_shared<GVServiceAccount>("1", GVoiceFake::kUser, GVoiceFake::kPassword);

    // Three numbers give three logins, one per number. The text reaches the fake as written, with
    // "{Name}" left unreplaced.
    SendResult accepted = send(*account, {"+15550001111", "+15550002222", "+15550003333"}, "Hello {Name}");
    EXPECT_EQ(accepted.calls, 1);
    EXPECT_FALSE(accepted.responseError);
    EXPECT_FALSE(accepted.sendError);
    EXPECT_EQ(account->sentCount, 3);
    ASSERT_EQ(fake->sentTexts().size(), 3u);
    EXPECT_EQ(fake->sentTexts()[2].phoneNumber, "+15550003333");
    EXPECT_EQ(fake->sentTexts()[2].text, "Hello {Name}");
    EXPECT_EQ(fake->logins().size(), 3u);

    // A refusal does not stop the list; it reaches the handler as the
    // service's error with the client's code and text.
    fake->setSend(GVoiceFake::Send::QuotaExceeded);
    SendResult refused = send(*account, {"+15550001111", "+15550002222"});
    EXPECT_EQ(refused.responseError.domain, "");
    EXPECT_EQ(refused.responseError.code, GVClient::kUnknown);
    EXPECT_EQ(refused.responseError.localizedDescription, "[58]Quota exceeded.");
    EXPECT_FALSE(refused.sendError);
    // sentCount also counts the refused numbers: 3 accepted plus 2 refused gives 5.
    EXPECT_EQ(account->sentCount, 5);
    EXPECT_EQ(fake->sentTexts().size(), 5u);

    // A failed login stops the list at its first number.
    fake->setSend(GVoiceFake::Send::Accepted);
    // A separate account whose login is refused: the error arrives as sendError rather than
    // responseError, no number is counted as sent or completed, and the fake's count stays at 5.
    auto wrong = std::make_shared<GVServiceAccount>("2", GVoiceFake::kUser, "wrong");
    SendResult stopped = send(*wrong, {"+15550001111", "+15550002222"});
    EXPECT_FALSE(stopped.responseError);
    EXPECT_EQ(stopped.sendError.domain, "GoogleVoiceError");
    EXPECT_EQ(stopped.sendError.code, 1);
    EXPECT_EQ(stopped.sendError.localizedDescription, "Wrong username or password.");
    EXPECT_EQ(wrong->sentCount, 0);
    EXPECT_EQ(wrong->completedCount(), 0);
    EXPECT_EQ(fake->sentTexts().size(), 5u);

    // A page without its token: the login fails, nothing is sent.
    fake->setMainPage(GVoiceFake::Page::WithoutToken);
    // Sent through the first account, whose password is right, so only the page without a token
    // makes this login fail.
    SendResult noToken = send(*account, {"+15550001111"});
    EXPECT_EQ(noToken.sendError.domain, "GoogleVoiceError");
    EXPECT_EQ(noToken.sendError.localizedDescription,
              "The Google Voice page carries no page token, so no message can be sent.");
    EXPECT_EQ(fake->sentTexts().size(), 5u);
}

TEST_F(GVnatorTest, ANumberThatHangsTimesOutAndTheRestAreNotTried) {
    // Silent makes the fake take the text but never answer. The first number then runs until the
    // account's per-number limit, and the second is never sent.
    fake->setSend(GVoiceFake::Send::Silent);
    auto account = std::make_shared<GVServiceAccount>("1", GVoiceFake::kUser, GVoiceFake::kPassword);
    const double start = pf::Clock::now();
    SendResult r = send(*account, {"+15550001111", "+15550002222"});
    EXPECT_TRUE(r.sendError);
    EXPECT_EQ(r.sendError.code, VTSMSServiceAccount::kTimedOutErrorCode);
    // The elapsed time is virtual-clock time from the fixture. The limit plus one second of slack
    // bounds how long the single hanging number may take.
    EXPECT_LE(pf::Clock::now() - start, VTSMSServiceAccount::kNumberTimeLimit + 1);
    EXPECT_EQ(account->sentCount, 0);
    ASSERT_EQ(fake->sentTexts().size(), 1u);
    EXPECT_EQ(fake->sentTexts()[0].phoneNumber, "+15550001111");
}
