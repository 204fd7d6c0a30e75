// The individual send screen, end to end against a scripted service, in
// virtual time.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "compose/VTSMSSendIndividualViewController.h"
#include "compose/VTSMSSendInFlight.h"
#include "compose/VTSMSSendRecords.h"
#include "core/model/VTGroupMessages.h"
#include "core/storage/VTPersistentParameters.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/messageui/MessageComposeViewController.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "shell/ui/NTNotifyHUD.h"
#include "shell/ui/POProgressHUD.h"
#include "tests/compose/SendTestSupport.h"
#include "tests/core/storage/StorageTestSupport.h"

namespace fs = std::filesystem;
using namespace tabulink::test;
using IndividualScreen = VTSMSSendIndividualViewController;
using pf::messageui::MessageComposeViewController;

namespace {

const std::string A = "+15551000001";
const std::string B = "+15551000002";
const std::string B2 = "+15551000012";  // B's further number
const std::string C = "+15551000003";

class IndividualSendTest : public SendScreenTest {
protected:
    std::shared_ptr<IndividualScreen> makeScreen(const std::vector<RowSpec>& rows) {
        list = makeList({rows});
        auto screen = std::make_shared<IndividualScreen>();
        fill(*screen, list);
        return screen;
    }
    // A screen over `rows` sending "Hi" through `account`, pushed, its
    // question whether to send automatically answered Yes.
    std::shared_ptr<IndividualScreen> sendThrough(const std::shared_ptr<VTSMSServiceAccount>& account,
                                        const std::vector<RowSpec>& rows) {
        auto screen = makeScreen(rows);
        screen->setSmsBody("Hi");
        screen->setSmsServiceAccount(account);
        push(screen);
        answer("Yes");
        return screen;
    }
    std::int32_t code(std::int64_t id) const { return list->getContactWithId(id)->sendResult; }
    std::string message(std::int64_t id) const { return list->getContactWithId(id)->errorMessage; }
    // The screen has ended and left, with its report alert answered.
    void finish(const IndividualScreen& screen) {
        ASSERT_TRUE(pf::RunLoop::main().runUntil(
            [&] { return screen.isFinished() && !screen.generateResultHUD() && nav_->viewControllers().size() == 1; },
            60));
        reportAlert.clear();
        if (auto alert = topAlert()) {
            reportAlert = alert->message();
            answer("OK");
        }
    }

    std::shared_ptr<VTGroupMessages> list;
    std::string reportAlert;
};

// --- Through an account ------------------------------------------------------

struct Step {
    int tag;             // the alert expected next
    const char* button;  // the answer
};

TEST_F(IndividualSendTest, AccountScenarios) {
    const std::vector<RowSpec> abc{{A}, {B, {B2}}, {C}};
    const struct Case {
        const char* name = {};
        std::vector<RowSpec> rows = {};
        std::vector<bool> duplicates = {};
        std::map<std::string, std::vector<Outcome>> script = {};
        std::vector<Step> steps = {};  // the alerts after the confirmation, with their answers
        std::size_t cancelAfter = {};  // 0, or tap Cancel in the countdown after this many requests
        std::map<std::string, int> reached = {};  // requests that got to the service
        std::vector<std::int32_t> codes = {};  // per row
        std::vector<std::string> messages = {};  // per row: a part of the recorded message
    } cases[] = {
        {.name = "all sent", .rows = abc, .reached = {{A, 1}, {B, 1}, {B2, 1}, {C, 1}}, .codes = {1, 1, 1},
         .messages = {"", "", ""}},
        {.name = "refused", .rows = abc, .script = {{B2, {refuse(21211)}}},
         .reached = {{A, 1}, {B, 1}, {B2, 1}, {C, 1}}, .codes = {1, 2, 1}, .messages = {"", "refused " + B2, ""}},
        {.name = "transport error, retried", .rows = abc, .script = {{B, {notSent()}}}, .steps = {{20, "Yes"}},
         .reached = {{A, 1}, {B, 1}, {B2, 1}, {C, 1}}, .codes = {1, 1, 1}, .messages = {"", "", ""}},
        // The first number took the message: the retry goes to the second only.
        {.name = "transport error on the second number, retried", .rows = abc, .script = {{B2, {notSent()}}},
         .steps = {{20, "Yes"}}, .reached = {{A, 1}, {B, 1}, {B2, 1}, {C, 1}}, .codes = {1, 1, 1},
         .messages = {"", "", ""}},
        {.name = "transport error, not retried, go on", .rows = abc, .script = {{B, {notSent()}}},
         .steps = {{20, "No"}, {10, "Yes"}}, .reached = {{A, 1}, {C, 1}}, .codes = {1, 2, 1},
         .messages = {"", "Could not connect", ""}},
        {.name = "transport error, not retried, stop", .rows = abc, .script = {{B, {notSent()}}},
         .steps = {{20, "No"}, {10, "No"}}, .reached = {{A, 1}}, .codes = {1, 2, 0},
         .messages = {"", "Could not connect", ""}},
        {.name = "transport error on the last row, not retried", .rows = abc, .script = {{C, {notSent()}}},
         .steps = {{20, "No"}}, .reached = {{A, 1}, {B, 1}, {B2, 1}}, .codes = {1, 1, 2},
         .messages = {"", "", "Could not connect"}},
        // The reply to B was lost: B may have it and is never sent again;
        // B2 was not tried and is.
        {.name = "reply lost", .rows = abc, .script = {{B, {lostReply()}}}, .steps = {{20, "Yes"}},
         .reached = {{A, 1}, {B, 1}, {B2, 1}, {C, 1}}, .codes = {1, 2, 1}, .messages = {"", "may have been sent", ""}},
        {.name = "reply lost on the last number: nothing to retry", .rows = abc, .script = {{C, {lostReply()}}},
         .reached = {{A, 1}, {B, 1}, {B2, 1}, {C, 1}}, .codes = {1, 1, 2}, .messages = {"", "", "may have been sent"}},
        {.name = "time-out", .rows = abc, .script = {{A, {hang()}}}, .reached = {{A, 1}, {B, 1}, {B2, 1}, {C, 1}},
         .codes = {2, 1, 1}, .messages = {"timed out", "", ""}},
        {.name = "unreadable reply", .rows = abc, .script = {{A, {unreadable()}}},
         .reached = {{A, 1}, {B, 1}, {B2, 1}, {C, 1}}, .codes = {2, 1, 1}, .messages = {"may have been sent", "", ""}},
        {.name = "duplicates", .rows = {{A}, {B}, {A}}, .duplicates = {false, false, true}, .reached = {{A, 1}, {B, 1}},
         .codes = {1, 1, 3}, .messages = {"", "", ""}},
        {.name = "cancel during the countdown", .rows = abc, .steps = {{40, "Yes"}}, .cancelAfter = 1,
         .reached = {{A, 1}}, .codes = {1, 0, 0}, .messages = {"", "", ""}},
        {.name = "cancel declined", .rows = abc, .steps = {{40, "No"}}, .cancelAfter = 1,
         .reached = {{A, 1}, {B, 1}, {B2, 1}, {C, 1}}, .codes = {1, 1, 1}, .messages = {"", "", ""}},
        {.name = "a row without a number", .rows = {{A}, {""}, {C}}, .reached = {{A, 1}, {C, 1}}, .codes = {1, 2, 1},
         .messages = {"", "no phone number", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(documents());
        fs::create_directories(documents());
        auto account = std::make_shared<ScriptedAccount>(c.script);
        auto screen = makeScreen(c.rows);
        screen->setSmsBody("Hi {Name}");
        screen->setSmsDuplicates(c.duplicates);
        screen->setSmsServiceAccount(account);
        push(screen);
        ASSERT_EQ(topAlertTag(), IndividualScreen::kConfirmAlertTag);
        EXPECT_NE(topAlert()->message().find("via Scripted automatically"), std::string::npos);
        EXPECT_TRUE(account->requests().empty());  // nothing before the answer
        answer("Yes");
        EXPECT_TRUE(pf::ui::Application::shared().isIdleTimerDisabled());

        std::size_t next = 0;
        bool cancelled = false;
        while (!screen->isFinished()) {
            if (c.cancelAfter && !cancelled) {
                ASSERT_TRUE(pf::RunLoop::main().runUntil(
                    [&] { return account->requests().size() >= c.cancelAfter && screen->HUD(); }, 60));
                act("tap \"Cancel\"");
                cancelled = true;
            }
            ASSERT_TRUE(runUntilAlertOrEnd(*screen));
            if (screen->isFinished()) break;
            ASSERT_LT(next, c.steps.size()) << "an alert with tag " << topAlertTag() << ": " << topAlert()->message();
            EXPECT_EQ(topAlertTag(), c.steps[next].tag);
            answer(c.steps[next].button);
            ++next;
        }
        EXPECT_EQ(next, c.steps.size());
        finish(*screen);
        EXPECT_FALSE(pf::ui::Application::shared().isIdleTimerDisabled());

        // Every number got the message at most once, and every one that
        // was not passed over exactly once.
        EXPECT_EQ(account->reachedCounts(), c.reached);
        for (std::size_t row = 0; row < c.codes.size(); ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            EXPECT_EQ(code(static_cast<std::int64_t>(row + 1)), c.codes[row]);
            EXPECT_NE(message(static_cast<std::int64_t>(row + 1)).find(c.messages[row]), std::string::npos)
                << message(static_cast<std::int64_t>(row + 1));
            if (c.codes[row] != 0) {
                EXPECT_EQ(list->getContactWithId(static_cast<std::int64_t>(row + 1))->serviceName,
                          ScriptedAccount::kServer);
            }
        }
        for (const auto& r : account->requests()) EXPECT_TRUE(r.text.rfind("Hi ", 0) == 0);
        // A report, and then nothing left to resume.
        EXPECT_EQ(reportAlert, "The delivery report list_result.xls has been generated.\nSaved as " +
                                   (documents() / "list_result.xls").string());
        EXPECT_TRUE(fs::exists(documents() / "list_result.xls"));
        EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
        EXPECT_FALSE(VTSMSSendRecords::inFlight());
    }
}

TEST_F(IndividualSendTest, TheRowsArePacedByTheSendInterval) {
    // From one row's request to the next: the send itself, the whole
    // seconds of what is left of the interval (at least 0.5), the overlay's
    // fade, then the half-second step; but never less than the send and the
    // whole interval after its answer.
    const struct {
        float interval;
        double sendSeconds;
        double gap;
    } cases[] = {
        {0.5f, 0.0, 0.0 + 0 + POProgressHUD::kFadeSeconds + 0.5},
        {0.5f, 0.2, 0.2 + 0 + POProgressHUD::kFadeSeconds + 0.5},
        {2.5f, 0.2, 0.2 + 2 + POProgressHUD::kFadeSeconds + 0.5},
        // The countdown and the step leave less than the interval after the
        // answer: the rest is waited out before the next message goes.
        {3.0f, 1.2, 1.2 + 3.0},
        {5.0f, 0.2, 0.2 + 5.0},
        {1.0f, 3.0, 3.0 + 1.0},
        {1.0f, 0.14, 0.14 + 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        VTGroupMessages::setMessageSendInterval(c.interval);
        auto account = std::make_shared<ScriptedAccount>(
            std::map<std::string, std::vector<Outcome>>{{A, {slow(c.sendSeconds)}}, {B, {slow(c.sendSeconds)}}});
        auto screen = sendThrough(account, {{A}, {B}});
        ASSERT_TRUE(runUntilAlertOrEnd(*screen));
        finish(*screen);
        auto requests = account->requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NEAR(requests[1].at - requests[0].at, c.gap, 0.01);
    }
}

TEST_F(IndividualSendTest, TheNumbersOfARowArePacedByTheSendIntervalToo) {
    const struct {
        float interval;
        double sendSeconds;
        double gap;  // from A's request to A2's
    } cases[] = {{2.0f, 0.0, 2.0}, {2.0f, 0.5, 2.5}, {1.0f, 3.0, 4.0}, {0.0f, 0.2, 0.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        VTGroupMessages::setMessageSendInterval(c.interval);
        auto account = std::make_shared<ScriptedAccount>(std::map<std::string, std::vector<Outcome>>{
            {A, {slow(c.sendSeconds)}}, {B2, {slow(c.sendSeconds)}}});
        auto screen = sendThrough(account, {{A, {B2}}});
        ASSERT_TRUE(runUntilAlertOrEnd(*screen));
        finish(*screen);
        auto requests = account->requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].number, B2);
        EXPECT_NEAR(requests[1].at - requests[0].at, c.gap, 0.01);
        EXPECT_EQ(code(1), 1);
    }
}

TEST_F(IndividualSendTest, TheScreenAnswersDuringARequestAndAStopTakesEffectWhenItsOutcomeIsKnown) {
    const struct {
        const char* name;
        std::vector<RowSpec> rows;
        std::map<std::string, int> reached;
        std::vector<std::int32_t> codes;
        std::vector<std::string> messages;
    } cases[] = {
        // The number under way ends as its answer says; nothing after it goes.
        {"one number a row", {{A}, {B}, {C}}, {{A, 1}}, {1, 0, 0}, {"", "", ""}},
        {"the first of two numbers", {{A, {B2}}, {C}}, {{A, 1}}, {2, 0},
         {B2 + ": The message was not sent.", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(documents());
        fs::create_directories(documents());
        auto account = std::make_shared<ScriptedAccount>(std::map<std::string, std::vector<Outcome>>{{A, {slow(30)}}});
        auto screen = sendThrough(account, c.rows);
        ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return screen->requestUnderWay(); }, 60));
        // The main loop is free: the Cancel button asks at once.
        act("tap \"Cancel\"");
        ASSERT_EQ(topAlertTag(), IndividualScreen::kCancelAlertTag);
        EXPECT_TRUE(screen->requestUnderWay());
        answer("Yes");
        EXPECT_TRUE(screen->requestUnderWay());
        EXPECT_FALSE(screen->isFinished());
        ASSERT_TRUE(runUntilAlertOrEnd(*screen));
        finish(*screen);
        EXPECT_EQ(account->reachedCounts(), c.reached);
        for (std::size_t row = 0; row < c.codes.size(); ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            EXPECT_EQ(code(static_cast<std::int64_t>(row + 1)), c.codes[row]);
            EXPECT_EQ(message(static_cast<std::int64_t>(row + 1)), c.messages[row]);
        }
        EXPECT_EQ(reportAlert, "The delivery report list_result.xls has been generated.\nSaved as " +
                                   (documents() / "list_result.xls").string());
        EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
    }
}

TEST_F(IndividualSendTest, EachNumberIsInFlightOnItsOwnBeforeItsRequestGoesOut) {
    // What the store says as each request goes out: the numbers before it
    // done, it in flight, the ones after it not yet sent.
    auto account = std::make_shared<ScriptedAccount>();
    std::vector<std::vector<std::int32_t>> seen;
    account->setOnRequest([&](const std::string&) {
        auto record = VTSMSSendRecords::inFlight();
        seen.push_back(record ? record->states : std::vector<std::int32_t>{});
    });
    auto screen = sendThrough(account, {{A, {B, C}}});
    ASSERT_TRUE(runUntilAlertOrEnd(*screen));
    finish(*screen);
    using R = VTSMSSendInFlight;
    EXPECT_EQ(seen, (std::vector<std::vector<std::int32_t>>{{R::InFlight, R::NotSent, R::NotSent},
                                                            {R::Accepted, R::InFlight, R::NotSent},
                                                            {R::Accepted, R::Accepted, R::InFlight}}));
    EXPECT_FALSE(VTSMSSendRecords::inFlight());
}

// A row's end (its outcome, result, the position past it and the record's
// removal) is stored in one write; what the store says as each request goes
// out: every earlier row ended whole, this row in flight at its position.
TEST_F(IndividualSendTest, EachRowsEndIsStoredWholeBeforeTheNextRequest) {
    auto account = std::make_shared<ScriptedAccount>();
    struct Seen {
        std::optional<std::int32_t> progress;
        std::int32_t recordRow = -1;
        std::vector<std::int32_t> states;
        std::size_t results = 0;
    };
    std::vector<Seen> seen;
    account->setOnRequest([&](const std::string&) {
        Seen now;
        now.progress = VTSMSSendRecords::progress();
        if (auto record = VTSMSSendRecords::inFlight()) {
            now.recordRow = record->row;
            now.states = record->states;
        }
        now.results = VTSMSSendRecords::allResults().size();
        seen.push_back(now);
    });
    auto screen = sendThrough(account, {{A}, {B}, {C}});
    ASSERT_TRUE(runUntilAlertOrEnd(*screen));
    finish(*screen);
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t row = 0; row < seen.size(); ++row) {
        SCOPED_TRACE("request of row " + std::to_string(row));
        EXPECT_EQ(seen[row].progress, std::optional<std::int32_t>(static_cast<std::int32_t>(row)));
        EXPECT_EQ(seen[row].recordRow, static_cast<std::int32_t>(row));
        EXPECT_EQ(seen[row].states, std::vector<std::int32_t>{VTSMSSendInFlight::InFlight});
        EXPECT_EQ(seen[row].results, row);
    }
    EXPECT_FALSE(VTSMSSendRecords::inFlight());
}

// An outcome is stored while the pause after its answer runs; when the
// store refuses it, nothing more goes out (though the store takes the next
// write again), the user is told, and what the store kept says the number
// may have been sent.
TEST_F(IndividualSendTest, AnOutcomeThatCannotBeStoredStopsTheSend) {
    using R = VTSMSSendInFlight;
    const struct {
        const char* name;
        std::vector<RowSpec> rows;
        const char* refuse;   // run on another connection as A's request goes out
        const char* release;  // run once the screen has ended
        std::vector<std::int32_t> storedStates;  // of the record left in flight
    } cases[] = {
        // Only the position past A's row is refused: the next row's record
        // could be stored.
        {"a row's end",
         {{A}, {B}},
         "CREATE TRIGGER refuse BEFORE UPDATE ON params WHEN NEW.param_key = 'vt_smsProgressNo' AND "
         "NEW.param_value = '1' BEGIN SELECT RAISE(ABORT, 'refused'); END",
         "DROP TRIGGER refuse",
         {R::InFlight}},
        {"a number within its row", {{A, {B2}}}, "BEGIN EXCLUSIVE", "ROLLBACK", {R::InFlight, R::NotSent}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing of the case before: its batch would be an unfinished send.
        ASSERT_TRUE(VTSMSSendRecords::removeAll());
        ASSERT_TRUE(VTSMSSendBatch::remove());
        VTPersistentParameters& store = VTSMSSendRecords::parameters();
        store.setBusyRetryTimeout(3);
        store.setBusyRetryWait([] {});
        storagetest::RawDatabase holder(store.paramsDbPath());
        auto account = std::make_shared<ScriptedAccount>();
        account->setOnRequest([&](const std::string& number) {
            if (number == A) holder.exec(c.refuse);
        });
        auto screen = sendThrough(account, c.rows);
        ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return screen->isFinished(); }, 60));
        spin(30);
        // Said until the user answers, not by a notice that fades.
        ASSERT_TRUE(topAlert());
        EXPECT_NE(topAlert()->message().find("Sending stopped"), std::string::npos) << topAlert()->message();
        answer("OK");
        EXPECT_FALSE(topAlert());
        EXPECT_EQ(account->requests().size(), 1u);
        holder.exec(c.release);
        store.setBusyRetryTimeout(0);
        store.setBusyRetryWait(nullptr);
        // The record as it was before the answer, at its row's position.
        auto record = VTSMSSendRecords::inFlight();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->states, c.storedStates);
        EXPECT_EQ(VTSMSSendRecords::progress(), 0);
        // The store takes writes again.
        EXPECT_TRUE(VTSMSSendRecords::saveProgress(0));
    }
}

TEST_F(IndividualSendTest, ASendWhoseProgressCannotBeStoredDoesNotStartAndSaysNothingWent) {
    VTPersistentParameters& store = VTSMSSendRecords::parameters();
    store.setBusyRetryTimeout(3);
    store.setBusyRetryWait([] {});
    {
        // The store is held by another connection as the run begins.
        storagetest::RawDatabase holder(store.paramsDbPath());
        holder.exec("BEGIN EXCLUSIVE");
        auto account = std::make_shared<ScriptedAccount>();
        auto screen = sendThrough(account, {{A}, {B}});
        ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return screen->isFinished(); }, 60));
        spin(30);
        ASSERT_TRUE(topAlert());
        EXPECT_EQ(topAlert()->message(),
                  "Sending did not start: the progress of the messages cannot be saved, and without it a message "
                  "could be sent twice. Nothing was sent.");
        answer("OK");
        EXPECT_TRUE(account->requests().empty());
        holder.exec("ROLLBACK");
    }
    store.setBusyRetryTimeout(0);
    store.setBusyRetryWait(nullptr);
}

TEST_F(IndividualSendTest, ASendWhosePasswordCannotBeReadDoesNotStart) {
    const struct {
        const char* name;
        bool keychainLocked;  // else: the keychain holds no password for it
        const char* says;
    } cases[] = {
        {"a keychain that cannot be opened", true, "The keychain could not be opened"},
        {"no password kept", false, "The keychain holds no password for the Scripted account user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // What an earlier send left stays as it was.
        ASSERT_TRUE(VTSMSSendRecords::removeAll());
        ASSERT_TRUE(VTSMSSendRecords::saveProgress(4));
        // The account as the program reads it back: its password from the
        // keychain.
        const pf::Data archive = pf::KeyedArchiver::archivedData(ScriptedAccount());
        keychain_->items.clear();
        keychain_->failFinds = c.keychainLocked;
        auto account = pf::KeyedUnarchiver::unarchive<ScriptedAccount>(archive);
        ASSERT_TRUE(account);
        EXPECT_TRUE(account->password.empty());
        auto screen = makeScreen({{A}, {B}});
        screen->setSmsBody("Hi");
        screen->setSmsServiceAccount(account);
        push(screen);
        ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return screen->isFinished(); }, 30));
        EXPECT_NE(topAlertTag(), IndividualScreen::kConfirmAlertTag);
        ASSERT_TRUE(screen->notifyHUD());
        EXPECT_NE(screen->notifyHUD()->text().find(c.says), std::string::npos) << screen->notifyHUD()->text();
        EXPECT_NE(screen->notifyHUD()->text().find("Nothing was sent."), std::string::npos);
        spin(30);
        EXPECT_TRUE(account->requests().empty());
        EXPECT_EQ(VTSMSSendRecords::progress(), 4);
        keychain_->failFinds = false;
    }
}

TEST_F(IndividualSendTest, NoRowStartsWhileTheCancelQuestionIsUp) {
    VTGroupMessages::setMessageSendInterval(0.5);
    auto account = std::make_shared<ScriptedAccount>();
    auto screen = sendThrough(account, {{A}, {B}, {C}});
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return account->requests().size() == 1 && screen->HUD(); }, 60));
    act("tap \"Cancel\"");
    ASSERT_EQ(topAlertTag(), IndividualScreen::kCancelAlertTag);
    // Long after the countdown: still one request.
    spin(120);
    EXPECT_EQ(account->requests().size(), 1u);
    answer("No");
    ASSERT_TRUE(runUntilAlertOrEnd(*screen));
    finish(*screen);
    EXPECT_EQ(account->requests().size(), 3u);
}

// While the pause before a number runs (the next row's, or the next of its
// row), its request connects; nothing of it goes, and nothing says it is in
// flight, before its turn.
TEST_F(IndividualSendTest, TheNextNumberConnectsDuringThePauseAndGoesOnlyAtItsTurn) {
    VTGroupMessages::setMessageSendInterval(0.5);
    const struct {
        const char* name;
        std::vector<RowSpec> rows;
        std::string second;
        bool recordBetween;  // the row's record stays between its numbers
    } cases[] = {{"the next row", {{A}, {B}}, B, false}, {"the next number of the row", {{A, {B2}}}, B2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto account = std::make_shared<ScriptedAccount>();
        // What holds as the second number's request starts.
        struct Seen {
            double at = 0;
            std::size_t reached = 0;
            std::vector<std::int32_t> states;
        };
        std::optional<Seen> seen;
        account->setOnStart([&](const std::string& number) {
            if (number != c.second) return;
            auto record = VTSMSSendRecords::inFlight();
            seen = Seen{pf::Clock::now(), account->requests().size(),
                        record ? record->states : std::vector<std::int32_t>{}};
        });
        auto screen = sendThrough(account, c.rows);
        ASSERT_TRUE(runUntilAlertOrEnd(*screen));
        finish(*screen);
        auto requests = account->requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].number, c.second);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->reached, 1u);
        EXPECT_LT(seen->at, requests[1].at);
        using R = VTSMSSendInFlight;
        const std::vector<std::int32_t> stored =
            c.recordBetween ? std::vector<std::int32_t>{R::Accepted, R::NotSent} : std::vector<std::int32_t>{};
        EXPECT_EQ(seen->states, stored);
        EXPECT_EQ(account->startedCount(), 2);
        EXPECT_EQ(account->heldBackCount(), 0);
        EXPECT_EQ(code(1), 1);
    }
}

// The pause between two rows is counted from when the overlay was due to
// go: a fade that ends a little late (the main thread was busy) does not
// lengthen it; a long delay is not made up, so the pause after the overlay
// has gone stays near its half second.
TEST_F(IndividualSendTest, APauseMakesUpALittleLatenessOfItsOverlayNotMore) {
    VTGroupMessages::setMessageSendInterval(0.5);
    const struct {
        const char* name;
        double busy;       // the main thread is busy from 0.25 s into the fade for this long
        double secondAt;   // when B arrives, after A
    } cases[] = {{"on time", 0, 0.8}, {"40 ms late", 0.09, 0.8}, {"200 ms late", 0.25, 0.5 + 0.45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto account = std::make_shared<ScriptedAccount>();
        std::map<std::string, double> arrived;
        account->setOnRequest([&, busy = c.busy](const std::string& number) {
            arrived[number] = pf::Clock::now();
            if (number != A || busy == 0) return;
            pf::performOnMain(
                [busy] { pf::RunLoop::main().performAfter(0.25, [busy] { pf::Clock::sleepFor(busy); }); }, false);
        });
        auto screen = sendThrough(account, {{A}, {B}});
        ASSERT_TRUE(runUntilAlertOrEnd(*screen));
        finish(*screen);
        ASSERT_EQ(arrived.size(), 2u);
        EXPECT_NEAR(arrived[B] - arrived[A], c.secondAt, 1e-6);
    }
}

// The pause after a row, and the send interval between the numbers of a
// row, count from when the answer came in: a main thread that takes the
// answer late (busy with something else) does not lengthen them.
TEST_F(IndividualSendTest, ThePauseAfterAnAnswerCountsFromItsArrivalNotFromWhenTheScreenTookIt) {
    VTGroupMessages::setMessageSendInterval(0.5);
    const struct {
        const char* name;
        std::vector<RowSpec> rows;
        std::string second;
        double secondAt;  // when the second number arrives, after A
    } cases[] = {{"the next row", {{A}, {B}}, B, 0.8}, {"the next number of the row", {{A, {B2}}}, B2, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto account = std::make_shared<ScriptedAccount>();
        std::map<std::string, double> arrived;
        account->setOnRequest([&](const std::string& number) {
            arrived[number] = pf::Clock::now();
            // Posted before the answer: the main thread is busy for 30 ms
            // when the answer reaches it.
            if (number == A) pf::performOnMain([] { pf::Clock::sleepFor(0.03); }, false);
        });
        auto screen = sendThrough(account, c.rows);
        ASSERT_TRUE(runUntilAlertOrEnd(*screen));
        finish(*screen);
        ASSERT_EQ(arrived.size(), 2u);
        EXPECT_NEAR(arrived[c.second] - arrived[A], c.secondAt, 1e-6);
    }
}

// A request started ahead that is not used sends nothing: the send stopped
// during the pause, the service closed its connection meanwhile, or its turn
// came long after (its connection may be gone). The row then goes as
// before, on a request of its own.
TEST_F(IndividualSendTest, ARequestStartedAheadThatIsNotUsedSendsNothing) {
    VTGroupMessages::setMessageSendInterval(0.5);
    enum class Then { Stop, Closed, LateTurn };
    const struct {
        const char* name;
        Then then;
        int started;
        int heldBack;
        std::map<std::string, int> reached;
        std::int32_t secondCode;
    } cases[] = {
        {"stopped during the pause", Then::Stop, 2, 1, {{A, 1}}, 0},
        {"closed by the service", Then::Closed, 3, 0, {{A, 1}, {B, 1}}, 1},
        {"its turn came too late", Then::LateTurn, 3, 1, {{A, 1}, {B, 1}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::vector<Outcome>> script;
        if (c.then == Then::Closed) script[B] = {closedWhileWaiting()};
        auto account = std::make_shared<ScriptedAccount>(script);
        std::shared_ptr<IndividualScreen> screen;
        if (c.then != Then::Closed) {
            // The Cancel button, as B's request starts ahead of its turn.
            account->setOnStart([&](const std::string& number) {
                if (number != B) return;
                pf::RunLoop::main().post([weak = std::weak_ptr<IndividualScreen>(screen)] {
                    if (auto s = weak.lock()) s->selectCancelAction();
                });
            });
        }
        screen = sendThrough(account, {{A}, {B}});
        if (c.then != Then::Closed) {
            ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return topAlertTag() == IndividualScreen::kCancelAlertTag; }, 60));
            EXPECT_EQ(account->requests().size(), 1u);
            if (c.then == Then::LateTurn) spin(120);
            answer(c.then == Then::Stop ? "Yes" : "No");
        }
        ASSERT_TRUE(runUntilAlertOrEnd(*screen));
        finish(*screen);
        // Let go at once, not at the account's time limit.
        ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return account->heldBackCount() == c.heldBack; }, 1));
        EXPECT_EQ(account->startedCount(), c.started);
        EXPECT_EQ(account->reachedCounts(), c.reached);
        EXPECT_EQ(code(1), 1);
        EXPECT_EQ(code(2), c.secondCode);
        EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
    }
}

TEST_F(IndividualSendTest, TheFooterShowsTheResultOfTheRowLastFinished) {
    auto account = std::make_shared<ScriptedAccount>(std::map<std::string, std::vector<Outcome>>{{B, {refuse(30)}}});
    auto screen = makeScreen({{A}, {B}, {A}});
    screen->setSmsBody("Hi");
    screen->setSmsDuplicates({false, false, true});
    screen->setSmsServiceAccount(account);
    push(screen);
    answer("Yes");
    const struct {
        std::size_t requests;
        const char* label;
        const char* footer;
    } expected[] = {{1, "1/3", "Success"}, {2, "2/3", "refused " "+15551000002."}};
    for (const auto& e : expected) {
        ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return account->requests().size() == e.requests && screen->HUD(); }, 60));
        EXPECT_EQ(screen->progressLabel()->text(), e.label);
        EXPECT_EQ(screen->tableFooterLabel()->text(), e.footer);
    }
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return screen->progressNo() == 3; }, 60));
    EXPECT_EQ(screen->progressLabel()->text(), "3/3");
    EXPECT_EQ(screen->tableFooterLabel()->text(), "Duplicated");
    finish(*screen);
}

// A service that is busy or limits its rate did not take the message: the
// retry question is asked, and no request goes to it before the wait it
// asked for has passed, whether the row is retried or the run goes on.
TEST_F(IndividualSendTest, ARateLimitIsRetriedOnlyAfterTheWaitTheServiceAskedFor) {
    const struct {
        const char* name;
        double retryAfter;  // 0: not said
        std::vector<Step> steps;
        std::map<std::string, int> reached;
        std::vector<std::int32_t> codes;
        const char* after;  // the number whose request follows the limited one
        double leastGap;    // seconds between the two requests at least
    } cases[] = {
        {"retried after the wait it named", 30, {{20, "Yes"}}, {{A, 1}, {B, 1}, {C, 1}}, {1, 1, 1}, B.c_str(), 30},
        {"retried, no wait named", 0, {{20, "Yes"}}, {{A, 1}, {B, 1}, {C, 1}}, {1, 1, 1}, B.c_str(), 1},
        {"not retried, the next row waits too", 30, {{20, "No"}, {10, "Yes"}}, {{A, 1}, {C, 1}}, {1, 2, 1}, C.c_str(),
         30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(documents());
        fs::create_directories(documents());
        VTGroupMessages::setMessageSendInterval(0);
        auto account = std::make_shared<ScriptedAccount>(
            std::map<std::string, std::vector<Outcome>>{{B, {rateLimited(c.retryAfter)}}});
        auto screen = sendThrough(account, {{A}, {B}, {C}});
        std::size_t next = 0;
        while (!screen->isFinished()) {
            ASSERT_TRUE(runUntilAlertOrEnd(*screen));
            if (screen->isFinished()) break;
            ASSERT_LT(next, c.steps.size()) << topAlert()->message();
            EXPECT_EQ(topAlertTag(), c.steps[next].tag);
            if (topAlertTag() == VTSMSSendViewController::kRetryAlertTag)
                EXPECT_NE(topAlert()->message().find("Too Many Requests"), std::string::npos) << topAlert()->message();
            answer(c.steps[next].button);
            ++next;
        }
        EXPECT_EQ(next, c.steps.size());
        finish(*screen);
        EXPECT_EQ(account->reachedCounts(), c.reached);
        for (std::size_t row = 0; row < c.codes.size(); ++row)
            EXPECT_EQ(code(static_cast<std::int64_t>(row + 1)), c.codes[row]) << "row " << row;
        if (c.codes[1] == 2) EXPECT_NE(message(2).find("The message was not sent."), std::string::npos) << message(2);
        const auto requests = account->requests();
        const auto limited = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.number == B; });
        ASSERT_NE(limited, requests.end());
        const auto following = std::find_if(limited + 1, requests.end(), [&](const auto& r) { return r.number == c.after; });
        ASSERT_NE(following, requests.end());
        EXPECT_GE(following->at - limited->at, c.leastGap);
    }
}

// A stop asked for while the run waits the 60 seconds a busy service asked
// for ends that wait at once: the screen finishes within a second, nothing
// more goes out, and the rows not sent stay unsent, as after any stop.
TEST_F(IndividualSendTest, AStopDuringTheWaitABusyServiceAskedForEndsItAtOnce) {
    const struct {
        const char* name;
        std::vector<Step> steps;  // the questions after the limited row, before the wait
    } cases[] = {
        {"the row retried after the wait", {{20, "Yes"}}},
        {"the run going on after the wait", {{20, "No"}, {10, "Yes"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(documents());
        fs::create_directories(documents());
        VTGroupMessages::setMessageSendInterval(0);
        auto account = std::make_shared<ScriptedAccount>(
            std::map<std::string, std::vector<Outcome>>{{B, {rateLimited(60)}}});
        auto screen = sendThrough(account, {{A}, {B}, {C}});
        for (const Step& step : c.steps) {
            ASSERT_TRUE(runUntilAlertOrEnd(*screen));
            ASSERT_EQ(topAlertTag(), step.tag);
            answer(step.button);
        }
        // The countdown of the service's wait is under way.
        ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return screen->HUD() && screen->waitForSeconds() >= 58; }, 60));
        ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return screen->HUD()->progress() > 0; }, 60));
        const double askedAt = pf::Clock::now();
        act("tap \"Cancel\"");
        ASSERT_EQ(topAlertTag(), IndividualScreen::kCancelAlertTag);
        answer("Yes");
        ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return screen->isFinished(); }, 600));
        EXPECT_LT(pf::Clock::now() - askedAt, 1.0);
        finish(*screen);
        EXPECT_NE(reportAlert.find("has been generated"), std::string::npos) << reportAlert;
        // Long after the wait would have ended: still nothing more.
        pf::RunLoop::main().runUntil([] { return false; }, 90);
        // B's request was turned away by the limit: it never got the message.
        EXPECT_EQ(account->reachedCounts(), (std::map<std::string, int>{{A, 1}}));
        EXPECT_EQ(account->requests().size(), 2u);
        EXPECT_EQ(code(1), 1);
        EXPECT_EQ(code(2), 2);
        EXPECT_NE(message(2).find("The message was not sent."), std::string::npos) << message(2);
        EXPECT_EQ(code(3), 0);
        EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
    }
}

// While a row's request runs the screen shows that row on its way; after a
// stop, that it waits for the answer.
TEST_F(IndividualSendTest, TheRowOnItsWayIsShownAndAStopSaysItWaitsForTheAnswer) {
    auto account = std::make_shared<ScriptedAccount>(std::map<std::string, std::vector<Outcome>>{{B, {slow(30)}}});
    auto screen = sendThrough(account, {{A}, {B}, {C}});
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return screen->requestUnderWay() && screen->progressNo() == 1; }, 60));
    EXPECT_EQ(screen->progressLabel()->text(), "2/3");
    EXPECT_EQ(screen->getMobileTo(screen->currentIndex()), B);
    EXPECT_EQ(screen->tableFooterLabel()->text(), "Sending...");
    act("tap \"Cancel\"");
    answer("Yes");
    EXPECT_TRUE(screen->requestUnderWay());
    EXPECT_EQ(screen->tableFooterLabel()->text(),
              "Stopping: waiting for the service's answer to the message on its way.");
    ASSERT_TRUE(runUntilAlertOrEnd(*screen));
    finish(*screen);
    EXPECT_EQ(account->reachedCounts(), (std::map<std::string, int>{{A, 1}, {B, 1}}));
    EXPECT_EQ(code(2), 1);
    EXPECT_EQ(code(3), 0);
}

TEST_F(IndividualSendTest, TheReportReadsBackInXlrdAndTheImporter) {
    auto account = std::make_shared<ScriptedAccount>(std::map<std::string, std::vector<Outcome>>{{B, {refuse(21211)}}});
    auto screen = makeScreen({{A}, {B}, {A}});
    screen->setSmsBody("Hi");
    screen->setSmsDuplicates({false, false, true});
    screen->setSmsServiceAccount(account);
    tabulink::test::writeFileBytes(documents() / "list_result.xls", "taken");
    push(screen);
    answer("Yes");
    ASSERT_TRUE(runUntilAlertOrEnd(*screen));
    finish(*screen);
    // The free-file-name rule: the report does not replace the file there.
    EXPECT_EQ(reportAlert, "The delivery report list_result (2).xls has been generated.\nSaved as " +
                               (documents() / "list_result (2).xls").string());
    const fs::path report = documents() / "list_result (2).xls";

    auto sheet = readWithXlrd(report);
    ASSERT_EQ(sheet.exitCode, 0);
    ASSERT_EQ(sheet.cells.size(), 6u);
    EXPECT_EQ(sheet.cells[0][0], "Message");
    const std::vector<std::string> headings(sheet.cells[2].begin(), sheet.cells[2].begin() + 7);
    EXPECT_EQ(headings, (std::vector<std::string>{"Name", "Mobile", "SendResult", "ResultCode", "ResultMessage",
                                                  "SendService", "SendTimeStamp"}));
    const struct {
        std::size_t row;
        const char* result;
        const char* code;
        const char* message;
    } rows[] = {{3, "OK", "", ""},
                {4, "Failed", "21211", "refused +15551000002."},
                // The duplicate names its twin, the report's row 4.
                {5, "Duplicated", "", "Not sent: row 4 has the same number and text."}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(sheet.cells[r.row][2], r.result);
        EXPECT_EQ(sheet.cells[r.row][3], r.code);
        EXPECT_EQ(sheet.cells[r.row][4], r.message);
        EXPECT_EQ(sheet.cells[r.row][5], "Scripted");
        EXPECT_EQ(sheet.cells[r.row][6].size(), std::string("2023-11-14 22:13:20").size());
    }

    // The project's own importer reads the report back with its results.
    VTGroupMessages back;
    pf::Error error;
    ASSERT_EQ(back.importGroupMessages(report.string(), error), 0) << error.localizedDescription;
    ASSERT_EQ(back.getTotalContacts(), 3);
    std::vector<std::int32_t> codes;
    for (const auto& r : back.getGroupMessages()[0]->contacts) codes.push_back(r->sendResult);
    EXPECT_EQ(codes, (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(IndividualSendTest, ShortListsAreReadAsNothingForTheRow) {
    // Three rows, but bodies for two, further numbers for none and a
    // recipient id for the first only.
    auto account = std::make_shared<ScriptedAccount>();
    list = makeList({{{A}, {B}, {C}}});
    auto screen = std::make_shared<IndividualScreen>();
    screen->setNavTitle("Sending");
    screen->setSmsPhonenumbers({A, B, C});
    screen->setSmsBodies(std::vector<std::string>{"to A", "to B"});
    screen->setSmsDuplicates({false});
    screen->setSmsContactIds({1});
    screen->setGroupMessages(list);
    screen->setSourceFilePath((documents() / "list.xls").string());
    screen->setSmsServiceAccount(account);
    push(screen);
    answer("Yes");
    ASSERT_TRUE(runUntilAlertOrEnd(*screen));
    finish(*screen);
    // C has no body: it is not sent. B has no id: it is sent, and records
    // nothing.
    EXPECT_EQ(account->reachedCounts(), (std::map<std::string, int>{{A, 1}, {B, 1}}));
    EXPECT_EQ(code(1), 1);
    EXPECT_EQ(code(2), 0);
    EXPECT_EQ(code(3), 0);
    for (const auto& r : account->requests()) EXPECT_EQ(r.text, r.number == A ? "to A" : "to B");
}

// Counts what the screen that pushed the send screen hears.
class Pusher : public VTSMSSendViewControllerDelegate {
public:
    void vtSMSSendViewControllerDidComplete(VTSMSSendViewController&) override { ++completions; }
    int completions = 0;
};

TEST_F(IndividualSendTest, ThePusherHearsOfTheEndOnce) {
    const struct {
        const char* name;
        bool canSendText;
    } cases[] = {{"a run that ends", true}, {"a device that cannot send texts", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Device::shared().setCanSendText(c.canSendText);
        auto pusher = std::make_shared<Pusher>();
        auto screen = makeScreen({{A}});
        screen->setSmsBodies(std::vector<std::string>{"Hi"});
        screen->setDelegate(pusher);
        push(screen);
        if (c.canSendText) {
            ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return screen->transitionInProgress(); }, 60));
            act("send");
        }
        finish(*screen);
        EXPECT_EQ(pusher->completions, 1);
        spin(10);
        EXPECT_EQ(pusher->completions, 1);
    }
}

TEST_F(IndividualSendTest, ConfirmationDeclinedSendsNothing) {
    auto account = std::make_shared<ScriptedAccount>();
    auto screen = makeScreen({{A}});
    screen->setSmsBody("Hi");
    screen->setSmsServiceAccount(account);
    push(screen);
    answer("No");
    finish(*screen);
    EXPECT_TRUE(account->requests().empty());
    EXPECT_TRUE(reportAlert.empty());
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
}

// --- Through the composer ----------------------------------------------------

class ComposerSendTest : public IndividualSendTest {
protected:
    std::shared_ptr<IndividualScreen> start(const std::vector<RowSpec>& rows, std::vector<bool> duplicates = {}) {
        auto screen = makeScreen(rows);
        std::vector<std::string> bodies;
        for (std::size_t i = 0; i < rows.size(); ++i) bodies.push_back("Body " + std::to_string(i + 1));
        screen->setSmsBodies(bodies);
        screen->setSmsDuplicates(std::move(duplicates));
        push(screen);
        return screen;
    }
    // Waits for the composer of row `row` to be on screen.
    void awaitComposer(const IndividualScreen& screen, std::int32_t row) {
        ASSERT_TRUE(pf::RunLoop::main().runUntil(
            [&] { return screen.transitionInProgress() && screen.progressNo() == row && composerOnScreen(); }, 120));
    }
    static bool composerOnScreen() {
        auto w = pf::ui::Application::shared().keyWindow();
        return w && std::dynamic_pointer_cast<MessageComposeViewController>(w->topPresentedController()) != nullptr;
    }
};

TEST_F(ComposerSendTest, OneComposerPerRowWithTheRowsBodyAndNumbers) {
    auto screen = start({{A}, {B, {B2}}, {A}}, {false, false, true});
    awaitComposer(*screen, 0);
    act("send");
    awaitComposer(*screen, 1);
    auto composer = std::dynamic_pointer_cast<MessageComposeViewController>(
        pf::ui::Application::shared().keyWindow()->topPresentedController());
    EXPECT_EQ(composer->body(), "Body 2");
    act("send");
    finish(*screen);
    EXPECT_EQ(outboxRecipients(), (std::vector<std::vector<std::string>>{{A}, {B, B2}}));
    // Each row the composer sent is recorded as sent; a run through the
    // composer alone writes no report. The rows sent are no longer selected.
    EXPECT_TRUE(reportAlert.empty());
    EXPECT_EQ(code(1), 1);
    EXPECT_EQ(code(2), 1);
    EXPECT_EQ(code(3), 0);  // the duplicate: no composer, no result
    EXPECT_FALSE(list->getContactWithId(1)->selected);
    EXPECT_FALSE(list->getContactWithId(2)->selected);
    EXPECT_FALSE(VTSMSSendViewController::hasUnsentMessages());
}

TEST_F(ComposerSendTest, CancelledThenRetried) {
    auto screen = start({{A}, {B}});
    awaitComposer(*screen, 0);
    act("cancel");
    ASSERT_EQ(topAlertTag(), IndividualScreen::kRetryAlertTag);
    EXPECT_EQ(topAlert()->message(), "Do you want to retry again?");
    answer("Yes");
    awaitComposer(*screen, 0);
    act("send");
    awaitComposer(*screen, 1);
    act("send");
    finish(*screen);
    EXPECT_EQ(outboxRecipients(), (std::vector<std::vector<std::string>>{{A}, {B}}));
}

TEST_F(ComposerSendTest, FailedAndGivenUp) {
    auto screen = start({{A}, {B}});
    awaitComposer(*screen, 0);
    // The message fails to go (the composer reports failure).
    pf::Device::shared().setCanSendText(false);
    act("send");
    pf::Device::shared().setCanSendText(true);
    ASSERT_EQ(topAlertTag(), IndividualScreen::kRetryAlertTag);
    answer("No");
    ASSERT_EQ(topAlertTag(), IndividualScreen::kContinueAlertTag);
    answer("Yes");
    awaitComposer(*screen, 1);
    act("send");
    finish(*screen);
    EXPECT_EQ(outboxRecipients(), (std::vector<std::vector<std::string>>{{B}}));
    EXPECT_TRUE(list->getContactWithId(1)->selected);  // A was not sent
}

TEST_F(ComposerSendTest, AComposerThatHasNotAppearedGivesAlert50) {
    MessageComposeViewController::setHoldsBackAppearance(true);
    auto screen = start({{A}});
    awaitComposer(*screen, 0);
    EXPECT_FALSE(screen->messageComposeViewLaunched());
    act("cancel");
    ASSERT_EQ(topAlertTag(), IndividualScreen::kComposerFailedAlertTag);
    // The late completion of the composer that went changes nothing.
    MessageComposeViewController::setHoldsBackAppearance(false);
    EXPECT_EQ(MessageComposeViewController::releaseHeldBack(), 1);
    EXPECT_FALSE(screen->messageComposeViewLaunched());
    answer("Retry");
    awaitComposer(*screen, 0);
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return screen->messageComposeViewLaunched(); }, 10));
    act("send");
    finish(*screen);
    EXPECT_EQ(outboxRecipients(), (std::vector<std::vector<std::string>>{{A}}));
}

TEST_F(ComposerSendTest, TheNextRowWaitsForTheComposerToGo) {
    VTGroupMessages::setMessageSendInterval(3);
    MessageComposeViewController::setHoldsBackDismissal(true);
    auto screen = start({{A}, {B}});
    awaitComposer(*screen, 0);
    act("send");
    // Its dismissal never completes: no second composer however long.
    spin(60);
    EXPECT_FALSE(screen->messageComposeViewDismissed());
    EXPECT_EQ(screen->progressNo(), 1);
    EXPECT_FALSE(composerOnScreen());
    EXPECT_TRUE(screen->HUD());  // counting down one second after another
    MessageComposeViewController::setHoldsBackDismissal(false);
    EXPECT_EQ(MessageComposeViewController::releaseHeldBack(), 1);
    awaitComposer(*screen, 1);
    act("send");
    finish(*screen);
    EXPECT_EQ(outboxRecipients().size(), 2u);
}

TEST_F(ComposerSendTest, ADeviceThatCannotSendTextsKeepsTheBatch) {
    act("device texts off");
    auto screen = start({{A}, {B}});
    ASSERT_TRUE(pf::RunLoop::main().runUntil([&] { return screen->isFinished(); }, 30));
    auto notice = screen->notifyHUD();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->text(), "Your iPhone is not configured to send text messages.");
    EXPECT_TRUE(outboxRecipients().empty());
    // The batch stays for a later resume.
    auto saved = VTSMSSendViewController::loadPhonenumbers();
    EXPECT_EQ(saved.phonenumbers, (std::vector<std::string>{A, B}));
}

TEST_F(ComposerSendTest, AllDuplicatesShowNoComposer) {
    auto screen = start({{A}, {A}}, {true, true});
    finish(*screen);
    EXPECT_TRUE(outboxRecipients().empty());
    EXPECT_TRUE(reportAlert.empty());
}

}  // namespace
