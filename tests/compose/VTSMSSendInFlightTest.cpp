/*
 * Tests the record kept for one row while it is sent through a service account. takeReports folds
 * each number's report into parallel lists of states, error codes and causes; result() derives
 * from them the row's code (1 when every number was accepted, 2 otherwise), the error code and the
 * combined message; retryableIndices() names the numbers that may be sent again. The record is
 * archived, and isWhole() decides whether a record read back is used as stored or read as "may
 * have been sent". Static helpers recognise the "may have been sent" and "partly sent" wording in
 * the device's language.
 */
#include <functional>

#include <gtest/gtest.h>

#include "compose/VTSMSSendInFlight.h"
#include "core/util/MyTranslationHelper.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/KeyedArchiver.h"
#include "tests/support/TestSupport.h"

namespace {

using S = VTSMSServiceAccount::NumberState;
using Report = VTSMSServiceAccount::NumberReport;

// The error is left empty unless a code or a cause is given: report(S::MaybeSent) carries no
// cause, so result() falls back to the bare note.
Report report(S state, long code = 0, const std::string& message = "") {
    return Report{state, code || !message.empty() ? pf::Error{"d", code, message, {}} : pf::Error{}, {}};
}

// Traces: in "lost reply", a's refusal (code 1) and b's lost reply (302) give error code 302, and
// only c, which was never tried, may be sent again, since b may have the message. In "refused,
// then failed in transport" the transport failure's code 1 is kept over the refusal's 7. When the
// service's own cause already says the message may have been sent, no second note is added.
TEST(VTSMSSendInFlight, TheRowsOutcomeComesFromItsNumbers) {
    const struct {
        const char* name = {};
        std::vector<Report> reports = {};  // for numbers a, b, c in turn
        std::int32_t code = {};
        std::string errorCode = {};
        std::string message = {};  // the recorded message
        std::vector<std::size_t> retryable = {};
    } cases[] = {
        {.name = "all taken", .reports = {report(S::Accepted), report(S::Accepted), report(S::Accepted)}, .code = 1,
         .errorCode = "", .message = ""},
        // Each number that did not get it is named, with what became of it.
        {.name = "one refused",
         .reports = {report(S::Accepted), report(S::Refused, 21211, "bad number"), report(S::Accepted)}, .code = 2,
         .errorCode = "21211", .message = "b: bad number."},
        // Stopped at a connection that never carried the request: that
        // number and the one after it may be tried again, not the first.
        {.name = "not sent",
         .reports = {report(S::Accepted), report(S::NotSent, 61, "refused connection"), report(S::NotTried)}, .code = 2,
         .errorCode = "61", .message = "b: refused connection. The message was not sent. c: The message was not sent.",
         .retryable = {1, 2}},
        // A lost reply outweighs a refusal and a failure elsewhere.
        {.name = "lost reply",
         .reports = {report(S::Refused, 1, "no"), report(S::MaybeSent, 302, "connection lost"), report(S::NotTried)},
         .code = 2, .errorCode = "302",
         .message = "a: no. b: connection lost. The message may have been sent. c: The message was not sent.",
         .retryable = {2}},
        {.name = "service says may have been sent",
         .reports = {report(S::MaybeSent, 200, "The reply could not be read; the message may have been sent."),
                     report(S::Accepted), report(S::Accepted)},
         .code = 2, .errorCode = "200", .message = "a: The reply could not be read; the message may have been sent."},
        {.name = "refused, then failed in transport",
         .reports = {report(S::Refused, 7, "no"), report(S::NotSent, 1, "down"), report(S::NotTried)}, .code = 2,
         .errorCode = "1", .message = "a: no. b: down. The message was not sent. c: The message was not sent.",
         .retryable = {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made for row 4 of one row, with three numbers; the report indices passed below are
        // positions in that number list.
        VTSMSSendInFlight record(4, 1, "Twilio", {"a", "b", "c"});
        record.takeReports({0, 1, 2}, c.reports);
        auto r = record.result();
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.errorCode, c.errorCode);
        EXPECT_EQ(r.errorMessage, c.message);
        EXPECT_EQ(record.retryableIndices(), c.retryable);
    }
}

// A row with one number gets no "number:" prefix. The cause is closed with a period unless it
// already ends in "." or "!", and only a refusal goes without a note; with no cause the note
// stands alone.
TEST(VTSMSSendInFlight, AOneNumberRowsMessageIsASentenceOfItsCause) {
    const struct {
        Report report;
        const char* message;
    } cases[] = {
        {report(S::MaybeSent, 2, "The request timed out"), "The request timed out. The message may have been sent."},
        {report(S::MaybeSent, 2, "Timed out!"), "Timed out! The message may have been sent."},
        {report(S::NotSent, 1, "A connection failure occurred"),
         "A connection failure occurred. The message was not sent."},
        {report(S::Refused, 21211, "Unroutable message - rejected"), "Unroutable message - rejected."},
        {report(S::Refused, 21211, "Bad number."), "Bad number."},
        {report(S::MaybeSent), "The message may have been sent."},
        {report(S::NotSent), "The message was not sent."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        VTSMSSendInFlight record(0, 1, "Twilio", {"+1"});
        record.takeReports({0}, {c.report});
        EXPECT_EQ(record.result().errorMessage, c.message);
    }
}

// Causes are bounded in UTF-16 units. An over-long cause keeps its start and is cut three units
// short of the bound so that "[…]" fills it; a cause exactly at the bound is kept whole.
TEST(VTSMSSendInFlight, AServicesCauseIsKeptToItsBoundWhateverItsLength) {
    // A redirect quoting a Location of 40,000 characters, a refusal as long.
    const std::string location = "The service sent the request on to /" + std::string(40000, 'r');
    const std::string refusal(70000, 'x');
    const std::string cut = refusal.substr(0, VTSMSSendInFlight::kMaxCauseLength - 3) + "[\u2026]";
    VTSMSSendInFlight record(0, 1, "Twilio", {"+1", "+2", "+3"});
    record.takeReports({0, 1, 2}, {report(S::MaybeSent, 302, location), report(S::Refused, 21211, refusal),
                                   report(S::Refused, 21211, std::string(1000, 'y'))});
    ASSERT_EQ(record.errorMessages.size(), 3u);
    EXPECT_EQ(tabulink::test::utf16UnitsOf(record.errorMessages[0]), VTSMSSendInFlight::kMaxCauseLength);
    EXPECT_EQ(record.errorMessages[0].rfind("The service sent the request on to /rrr", 0), 0u);
    EXPECT_EQ(record.errorMessages[1], cut);
    EXPECT_EQ(record.errorMessages[2], std::string(1000, 'y'));  // at the bound: whole
    // The row's message says what became of each, from the kept causes.
    const std::string message = record.result().errorMessage;
    EXPECT_NE(message.find("r[\u2026]. The message may have been sent."), std::string::npos);
    EXPECT_NE(message.find("+2: " + cut + "."), std::string::npos);
    // The three numbers, their bounded causes and notes stay below four times the bound, however
    // long the service's text was.
    EXPECT_LT(message.size(), 4 * VTSMSSendInFlight::kMaxCauseLength);
}

TEST(VTSMSSendInFlight, WhatWasInFlightMayHaveBeenSent) {
    VTSMSSendInFlight record(2, 3, "", {"a", "b"});
    // Before any report the numbers' outcomes are unknown, so the row reads as may have been sent,
    // never as taken.
    EXPECT_EQ(record.result().code, 2);  // nothing is known yet
    EXPECT_EQ(record.result().errorMessage, "The message may have been sent.");
    record.markUnknownOutcomes();
    // Every number left unknown becomes MaybeSent, so none of them may be sent again.
    EXPECT_EQ(record.states, (std::vector<std::int32_t>{VTSMSSendInFlight::MaybeSent, VTSMSSendInFlight::MaybeSent}));
    EXPECT_TRUE(record.retryableIndices().empty());
}

// A row's recorded message that says its message may have reached its
// numbers: "may have been sent", or "partly sent" (some of its parts went),
// in English or in the user's language; a refusal or "not sent" does not.
TEST(VTSMSSendInFlight, AMessageMayHaveBeenSentOrPartlySentSaysItMayHaveReachedItsNumbers) {
    // English wording is recognised even while the language is German, and an empty message says
    // neither.
    const struct {
        const char* language;
        const char* message;
        bool reached;
        bool partly;
    } cases[] = {
        {"en", "The request timed out. The message may have been sent.", true, false},
        {"en", "+15551000001: The message may have been sent.", true, false},
        {"en", "Partly sent: the service took 1 of the message's 3 parts and refused the others. Quota.", true, true},
        {"en", "+15551000001: Partly sent: the service took 2 of the message's 3 parts and refused the others.", true,
         true},
        {"en", "The 'To' number is not valid.", false, false},
        {"en", "Could not connect. The message was not sent.", false, false},
        {"en", "", false, false},
        {"de", "Teilweise gesendet: Der Dienst hat 1 der 3 Teile der Nachricht angenommen und die \u00fcbrigen "
               "abgelehnt.", true, true},
        {"de", "Zeit\u00fcberschreitung. Die Nachricht wurde m\u00f6glicherweise gesendet.", true, false},
        {"de", "Partly sent: the service took 1 of the message's 2 parts and refused the others.", true, true},
        {"de", "Die Nummer ist ung\u00fcltig.", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + ": " + c.message);
        pf::Device::shared().setLanguage(c.language);
        EXPECT_EQ(VTSMSSendInFlight::saysMayHaveBeenSent(c.message), c.reached);
        EXPECT_EQ(VTSMSSendInFlight::saysPartlySent(c.message), c.partly);
    }
    // Restored so that later tests read and write English.
    pf::Device::shared().setLanguage("en");
    // A partly sent cause says enough: no note is added to it.
    const std::string partly = "Partly sent: the service took 1 of the message's 3 parts and refused the others.";
    // Other causes get the note appended; a partly-sent cause is returned unchanged.
    EXPECT_EQ(VTSMSSendInFlight::mayHaveBeenSentMessage(partly), partly);
}

// The user's revised wording is how the interface speaks while it is
// switched on: a row written with it says its message may have reached its
// numbers.
TEST(VTSMSSendInFlight, TheUsersRevisedWordingSaysItMayHaveReachedItsNumbers) {
    MyTranslationHelper& helper = MyTranslationHelper::shared();
    pf::Device::shared().setLanguage("de");
    // The revised wording is recognised only while it is switched on with setEnable.
    helper.setTransalitonDictionary(MyTranslationHelper::Dictionary{
        {"The message may have been sent.", "Vielleicht ist sie raus."},
        {"Partly sent: the service took %d of the message's %d parts and refused the others.",
         "Zum Teil raus, %d von %d Teilen."}});
    helper.setEnable(true);
    const std::string maybe = "Zeit\u00fcberschreitung. Vielleicht ist sie raus.";
    const std::string partly = "+15551000001: Zum Teil raus, 1 von 3 Teilen.";
    EXPECT_TRUE(VTSMSSendInFlight::saysMayHaveBeenSent(maybe));
    EXPECT_TRUE(VTSMSSendInFlight::saysMayHaveBeenSent(partly));
    EXPECT_TRUE(VTSMSSendInFlight::saysPartlySent(partly));
    EXPECT_FALSE(VTSMSSendInFlight::saysMayHaveBeenSent("Die Nummer ist ung\u00fcltig."));
    // What the send writes now is read back as written.
    EXPECT_TRUE(VTSMSSendInFlight::saysMayHaveBeenSent(VTSMSSendInFlight::mayHaveBeenSentMessage("Zeit.")));
    // Switched off and cleared, and the language reset, so later tests see the plain wording.
    helper.setEnable(false);
    helper.setTransalitonDictionary(std::nullopt);
    pf::Device::shared().setLanguage("en");
}

TEST(VTSMSSendInFlight, ARetryTakesItsReportsIntoTheNumbersItSent) {
    VTSMSSendInFlight record(0, 1, "S", {"a", "b", "c"});
    record.takeReports({0, 1, 2}, {report(S::Accepted), report(S::NotSent, 1, "down"), report(S::NotTried)});
    auto again = record.retryableIndices();
    ASSERT_EQ(again, (std::vector<std::size_t>{1, 2}));
    // Only b and c are marked in flight again; a keeps its Accepted state from the first pass.
    record.setInFlight(again);
    // These reports replace those of indices 1 and 2, so all three numbers end Accepted and the
    // row's code becomes 1.
    record.takeReports(again, {report(S::Accepted), report(S::Accepted)});
    EXPECT_EQ(record.result().code, 1);
    EXPECT_TRUE(record.retryableIndices().empty());
}

TEST(VTSMSSendInFlight, ArchiveRoundTripAndDamagedRecords) {
    VTSMSSendInFlight record(5, 2, "Nexmo", {"+1", "+2"});
    record.takeReports({0}, {report(S::Refused, 3, "no")});
    auto back = pf::KeyedUnarchiver::unarchive<VTSMSSendInFlight>(pf::KeyedArchiver::archivedData(record));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->row, 5);
    EXPECT_EQ(back->rowCount, 2);
    EXPECT_EQ(back->serviceName, "Nexmo");
    EXPECT_EQ(back->numbers, record.numbers);
    EXPECT_EQ(back->states, record.states);
    EXPECT_EQ(back->errorCodes, record.errorCodes);
    EXPECT_EQ(back->errorMessages, record.errorMessages);

    // A record that survives the archive with every list intact reads as whole.
    EXPECT_TRUE(back->isWhole());

    // A record whose lists are short or whose states are unknown is not
    // whole, and reads as "may have been sent", never as taken or free to
    // send again.
    back->states = {99};
    back->errorCodes.clear();
    back->errorMessages.clear();
    EXPECT_FALSE(back->isWhole());
    EXPECT_TRUE(back->retryableIndices().empty());
    EXPECT_EQ(back->result().code, 2);
    EXPECT_NE(back->result().errorMessage.find("The message may have been sent."), std::string::npos);
}

TEST(VTSMSSendInFlight, OnlyAWholeRecordIsTrusted) {
    // A fresh record for each case: two numbers, one row, one contact id.
    auto whole = [] {
        VTSMSSendInFlight r(3, 1, "Twilio", {"+1", "+2"});
        r.contactIds = {7};
        return r;
    };
    const struct {
        const char* name;
        std::function<void(VTSMSSendInFlight&)> damage;
        bool isWhole;
    } cases[] = {
        {"as made", [](VTSMSSendInFlight&) {}, true},
        {"a negative row", [](VTSMSSendInFlight& r) { r.row = -1; }, false},
        {"no rows", [](VTSMSSendInFlight& r) { r.rowCount = 0; }, false},
        {"a state short", [](VTSMSSendInFlight& r) { r.states.pop_back(); }, false},
        {"a message short", [](VTSMSSendInFlight& r) { r.errorMessages.pop_back(); }, false},
        {"an unknown state", [](VTSMSSendInFlight& r) { r.states[1] = 7; }, false},
        {"more ids than rows", [](VTSMSSendInFlight& r) { r.contactIds = {7, 8}; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTSMSSendInFlight r = whole();
        c.damage(r);
        // Checked before and after the archive, so a round trip neither mends nor damages a
        // record.
        EXPECT_EQ(r.isWhole(), c.isWhole);
        // And the same after the store's round trip.
        auto back = pf::KeyedUnarchiver::unarchive<VTSMSSendInFlight>(pf::KeyedArchiver::archivedData(r));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->isWhole(), c.isWhole);
        if (c.isWhole) {
            // A whole record keeps its contact ids through the archive.
            EXPECT_EQ(back->contactIds, (std::vector<std::int64_t>{7}));
        }
    }
}

}  // namespace
