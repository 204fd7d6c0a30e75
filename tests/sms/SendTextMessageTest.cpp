/*
 * Exercises the base account's per-number send loop through a scripted subclass that overrides the
 * per-number hook and records each "number:text" it is asked to send, under a mutex shared with
 * the workers. The fixture switches pf::Clock to a virtual clock at kStart, so the time limit and
 * slow numbers cost no real time. At teardown it waits for detached work before restoring the real
 * clock. Each test goes through send, which records how often the completion handler ran, whether
 * it ran on the calling thread, and the last two errors it was given. The cases cover mixed
 * outcomes, an empty list, a hung number, two slow numbers, the bare base class and a subclass
 * with no client.
 */
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Threads.h"
#include "sms/VTSMSServiceAccount.h"

namespace {

// What the service does with one number.
struct Script {
    // Accept leaves both errors empty. Every other kind fills one error or spends clock time.
    enum Kind { Accept, Refuse, FailInTransport, Hang, Slow } kind = Accept;
    long code = 0;         // the refusal's or the transport error's code
    double seconds = 0;    // Slow: clock time the request takes
};
// These helpers fill the fields in declaration order, so refuse(21211) is {Refuse, 21211, 0} and
// slow(59) is {Slow, 0, 59}.
Script accept() { return {Script::Accept}; }
Script refuse(long code) { return {Script::Refuse, code}; }
Script failInTransport(long code) { return {Script::FailInTransport, code}; }
Script hang() { return {Script::Hang}; }
Script slow(double seconds) { return {Script::Slow, 0, seconds}; }

// An account whose service follows a script, number by number, recording
// what it was asked. The record is shared with the workers under a mutex.
class ScriptedAccount : public VTSMSServiceAccount {
public:
    // The script is moved in and never changes afterwards. The tests never examine the fixed base
    // fields.
    explicit ScriptedAccount(std::vector<Script> script)
        : VTSMSServiceAccount("1", "Scripted", "user", "secret", "+15550000000"), script_(std::move(script)) {}

    // Goes straight to the base's per-number loop, so the loop under test calls
    // syncSendTextMessage below once for each number it tries.
    void sendTextMessage(const std::string& text, const std::vector<std::string>& toPhoneNumbers,
                         const CompletionHandler& completionHandler) override {
        sendToEachNumber(text, toPhoneNumbers, completionHandler);
    }

    // Returns a copy made under the lock, because workers may still be appending. Callers that
    // index it get a fresh copy on each call.
    std::vector<std::string> tried() {
        std::lock_guard<std::mutex> lock(mutex_);
        return tried_;
    }
    bool sawCancel() const { return sawCancel_; }

protected:
    NumberOutcome syncSendTextMessage(const std::string& text, const std::string& phoneNumber,
                                      VTSendCancellation& cancellation) override {
        // The slot claimed under the lock decides which script entry applies, so the nth number
        // asked gets script_[n]. Any number past the end of the script is accepted.
        std::size_t index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            index = tried_.size();
            tried_.push_back(phoneNumber + ":" + text);
        }
        const Script s = index < script_.size() ? script_[index] : accept();
        NumberOutcome outcome;
        switch (s.kind) {
        case Script::Accept:
            break;
        case Script::Refuse:
            // An empty domain is how the tests recognise the service's own refusal, as opposed to
            // a transport error.
            outcome.responseError = pf::Error{"", s.code, "refused " + phoneNumber, {}};
            break;
        case Script::FailInTransport:
            // A transport error goes into sendError. The table expects it to end the row before
            // the next number.
            outcome.sendError = pf::Error{kHTTPErrorDomain, s.code, "transport " + phoneNumber, {}};
            break;
        case Script::Slow:
            // On the virtual clock this sleep moves time forward by s.seconds. Two slow(59)
            // numbers therefore advance it by 118.
            pf::Clock::sleepFor(s.seconds);
            break;
        case Script::Hang: {
            // A server that never finishes: only the cancellation ends it.
            struct Wait {
                std::mutex mutex;
                pf::Condition condition;
                bool stopped = false;
            };
            // Shared ownership keeps the wait state alive for both this frame and the handler the
            // cancellation stores, whichever of them finishes last.
            auto wait = std::make_shared<Wait>();
            // Setting stopped under the mutex before notifying means the waiting predicate cannot
            // miss the wake-up.
            cancellation.setCancelHandler([wait] {
                std::lock_guard<std::mutex> lock(wait->mutex);
                wait->stopped = true;
                wait->condition.notifyAll();
            });
            std::unique_lock<std::mutex> lock(wait->mutex);
            // Blocks this worker until the cancel handler runs. The predicate also absorbs
            // spurious wake-ups.
            wait->condition.wait(lock, [&] { return wait->stopped; });
            sawCancel_ = true;
            // The test checks the reported error against the base's own time-out constants, not
            // against this outcome.
            outcome.sendError = pf::Error{kHTTPErrorDomain, 4, "cancelled", {}};
            break;
        }
        }
        return outcome;
    }

private:
    const std::vector<Script> script_;
    std::mutex mutex_;
    std::vector<std::string> tried_;  // guarded by mutex_
    // Atomic because a worker sets it and the test thread reads it, after waitForDetachedWork
    // returns.
    std::atomic<bool> sawCancel_{false};
};

class SendTextMessageTest : public testing::Test {
protected:
    // Virtual start time. Tests subtract it from Clock::now() to learn how much virtual time a
    // send took.
    static constexpr double kStart = 1'700'000'000;
    void SetUp() override { pf::Clock::useVirtual(kStart); }
    void TearDown() override {
        // Waits, with a bound of 600, for workers such as a hung number's to finish, so none
        // carries over into the next case.
        EXPECT_TRUE(pf::waitForDetachedWork(600)) << "a worker of this case is still running";
        pf::Clock::useReal();
    }

    // Sends and records the handler's calls.
    struct Result {
        int calls = 0;
        // Starts true and is ANDed on every call, so a single call from another thread makes it
        // false.
        bool onCallersThread = true;
        pf::Error responseError;
        pf::Error sendError;
    };
    Result send(VTSMSServiceAccount& account, const std::vector<std::string>& numbers) {
        Result r;
        const auto caller = std::this_thread::get_id();
        // The handler captures r by reference, so r holds a result on return only if the handler
        // ran during the call; calls checks this. The braces and ampersand in the text show it
        // reaches the hook unchanged.
        account.sendTextMessage("Hi {Name} & more", numbers, [&](const pf::Error& response, const pf::Error& sendError) {
            ++r.calls;
            r.onCallersThread = r.onCallersThread && std::this_thread::get_id() == caller;
            r.responseError = response;
            r.sendError = sendError;
        });
        return r;
    }
};

// Worked example, "ok reset x": number 1 is accepted and number 2 fails in transport, so only 2
// are tried. sentCount goes from 10 to 11, completedCount is 1 and exceptedCount is 3. In "ok
// refused ok", all 3 are counted as sent and the refusal is still reported.
TEST_F(SendTextMessageTest, EachRowIsJudgedByAllItsNumbers) {
    const std::vector<std::string> three{"+15551110001", "+15551110002", "+15551110003"};
    const struct {
        const char* name = {};
        std::vector<Script> script = {};
        std::vector<std::string> numbers = {};
        long responseCode = {};  // 0: no refusal reported
        long sendCode = {};  // 0: no transport error
        std::size_t tried = {};
        std::int64_t sent = {};
    } cases[] = {
        {.name = "all accepted", .script = {accept(), accept(), accept()}, .numbers = three, .responseCode = 0,
         .sendCode = 0, .tried = 3, .sent = 3},
        // A refusal in the middle fails the row even though the last number was accepted.
        {.name = "ok refused ok", .script = {accept(), refuse(21211), accept()}, .numbers = three,
         .responseCode = 21211, .sendCode = 0, .tried = 3, .sent = 3},
        {.name = "first refusal reported", .script = {refuse(1), refuse(2), accept()}, .numbers = three,
         .responseCode = 1, .sendCode = 0, .tried = 3, .sent = 3},
        // A transport error stops the row: the third number is never tried.
        {.name = "ok reset x", .script = {accept(), failInTransport(-1005), accept()}, .numbers = three,
         .responseCode = 0, .sendCode = -1005, .tried = 2, .sent = 1},
        {.name = "refused then reset", .script = {refuse(7), failInTransport(1)}, .numbers = three, .responseCode = 7,
         .sendCode = 1, .tried = 2, .sent = 1},
        {.name = "reset first", .script = {failInTransport(1)}, .numbers = three, .responseCode = 0, .sendCode = 1,
         .tried = 1, .sent = 0},
        {.name = "one number", .script = {accept()}, .numbers = {"+15551110001"}, .responseCode = 0, .sendCode = 0,
         .tried = 1, .sent = 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh account for each case, so the tried record and the counters start clean.
        auto account = std::make_shared<ScriptedAccount>(c.script);
        // Starting at 10 shows the send adds to sentCount rather than resetting it.
        account->sentCount = 10;
        Result r = send(*account, c.numbers);
        EXPECT_EQ(r.calls, 1);
        EXPECT_TRUE(r.onCallersThread);
        // In "first refusal reported", code 1 wins over the later code 2.
        EXPECT_EQ(r.responseError.code, c.responseCode);
        EXPECT_EQ(r.responseError.isError(), c.responseCode != 0);
        if (c.responseCode) {
            EXPECT_EQ(r.responseError.domain, "");
        }
        EXPECT_EQ(r.sendError.code, c.sendCode);
        EXPECT_EQ(r.sendError.isError(), c.sendCode != 0);
        EXPECT_EQ(account->tried().size(), c.tried);
        EXPECT_EQ(account->sentCount, 10 + c.sent);
        // exceptedCount is the length of the list even when a transport error stops the row early.
        EXPECT_EQ(account->exceptedCount(), static_cast<int>(c.numbers.size()));
        EXPECT_EQ(account->completedCount(), static_cast<int>(c.sent));
        // In order, the text unchanged.
        for (std::size_t i = 0; i < account->tried().size(); ++i)
            EXPECT_EQ(account->tried()[i], c.numbers[i] + ":Hi {Name} & more");
    }
}

TEST_F(SendTextMessageTest, AnEmptyListSendsNothingAndAnswersAtOnce) {
    auto account = std::make_shared<ScriptedAccount>(std::vector<Script>{});
    account->sentCount = 4;
    Result r = send(*account, {});
    EXPECT_EQ(r.calls, 1);
    EXPECT_TRUE(r.onCallersThread);
    EXPECT_FALSE(r.responseError);
    EXPECT_FALSE(r.sendError);
    EXPECT_TRUE(account->tried().empty());
    EXPECT_EQ(account->sentCount, 4);
    // No virtual time passes, which confirms the handler was answered at once.
    EXPECT_EQ(pf::Clock::now(), kStart);
}

// Trace: +1 is accepted (sentCount 1). +2 hangs until the base cancels it at kNumberTimeLimit and
// reports a time-out. +3 is never tried, so 2 are tried.
TEST_F(SendTextMessageTest, ANumberThatNeverFinishesIsCancelledAfterSixtySeconds) {
    auto account = std::make_shared<ScriptedAccount>(std::vector<Script>{accept(), hang(), accept()});
    Result r = send(*account, {"+1", "+2", "+3"});
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.sendError.domain, VTSMSServiceAccount::kHTTPErrorDomain);
    EXPECT_EQ(r.sendError.code, VTSMSServiceAccount::kTimedOutErrorCode);
    EXPECT_NEAR(pf::Clock::now() - kStart, VTSMSServiceAccount::kNumberTimeLimit, 0.01);
    EXPECT_EQ(account->tried().size(), 2u);
    EXPECT_EQ(account->sentCount, 1);
    // Lets the cancelled worker leave its wait before sawCancel is read.
    ASSERT_TRUE(pf::waitForDetachedWork(10));
    EXPECT_TRUE(account->sawCancel());
}

// Each number takes 59 seconds, under the per-number limit, while the two together take 118. No
// time-out shows the limit restarts for each number.
TEST_F(SendTextMessageTest, TheLimitHoldsPerNumberNotPerRow) {
    auto account = std::make_shared<ScriptedAccount>(std::vector<Script>{slow(59), slow(59)});
    Result r = send(*account, {"+1", "+2"});
    EXPECT_FALSE(r.sendError) << r.sendError.localizedDescription;
    EXPECT_FALSE(r.responseError);
    EXPECT_NEAR(pf::Clock::now() - kStart, 118, 0.01);
    EXPECT_EQ(account->sentCount, 2);
}

// The base's sendTextMessage neither calls the handler nor counts anything.
TEST_F(SendTextMessageTest, TheBaseAccountSendsNothing) {
    auto account = std::make_shared<VTSMSServiceAccount>("1", "Any", "u", "p", "f");
    int calls = 0;
    account->sendTextMessage("x", {"+1"}, [&](const pf::Error&, const pf::Error&) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(account->sentCount, 0);
}

// A service that sends through the accounts' multi-number road but has no
// client of its own.
class ClientlessAccount : public VTSMSServiceAccount {
public:
    ClientlessAccount() : VTSMSServiceAccount("1", "Pigeon", "user", "secret", "+1") {}
    void sendTextMessage(const std::string& text, const std::vector<std::string>& toPhoneNumbers,
                         const CompletionHandler& completionHandler) override {
        sendToEachNumber(text, toPhoneNumbers, completionHandler);
    }
};

// With no client, the base per-number hook fails at the first number with kInternalErrorCode and a
// description naming the account ("Pigeon"). Nothing is completed or counted.
TEST_F(SendTextMessageTest, AServiceWithoutItsClientFailsInTransportAtTheFirstNumber) {
    auto account = std::make_shared<ClientlessAccount>();
    Result r = send(*account, {"+2", "+3"});
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.sendError.code, VTSMSServiceAccount::kInternalErrorCode);
    EXPECT_NE(r.sendError.localizedDescription.find("Pigeon"), std::string::npos);
    EXPECT_EQ(account->completedCount(), 0);
    EXPECT_EQ(account->sentCount, 0);
}

}  // namespace
