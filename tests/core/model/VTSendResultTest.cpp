/*
 * Checks that a send outcome always archives its code, service name, error code and message,
 * writes the timestamp only when one is set, and decodes every field unchanged. The cases include
 * non-ASCII text and a zero timestamp. An archive with only the class key reads as unsent, with
 * empty texts and no time.
 */
#include "core/model/VTSendResult.h"

#include <gtest/gtest.h>

#include "tests/core/model/ArchiveTestHelpers.h"

namespace {

using tabulink::test::archiveKeys;
using tabulink::test::decodeEmptyArchive;
using tabulink::test::roundTrip;

TEST(VTSendResult, ArchiveRoundTrip) {
    const struct {
        const char* name;
        int code;
        const char* service;
        const char* errorCode;
        const char* errorMessage;
        std::optional<pf::Date> when;
    } cases[] = {
        {"sent", VTSendResult::kSent, "Twilio", "", "", pf::Date{1700000000}},
        {"failed", VTSendResult::kFailed, "Nexmo", "29", "Non White-listed Destination", pf::Date{1700000123}},
        {"duplicated, never sent", VTSendResult::kDuplicated, "", "", "", std::nullopt},
        {"non-ASCII message", VTSendResult::kFailed, "Twilio", "21610", "Nachricht blockiert – “STOP”", pf::Date{0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VTSendResult original;
        original.sendResult = c.code;
        original.serviceName = c.service;
        original.errorCode = c.errorCode;
        original.errorMessage = c.errorMessage;
        original.sendTimeStamp = c.when;
        // The timestamp key is expected only when a case has a time; the pf::Date{0} case shows
        // that a zero time is still written and stays distinct from an absent one.
        std::set<std::string> keys{"$class", "sendResult", "serviceName", "errorCode", "errorMessage"};
        if (c.when) keys.insert("sendTimeStamp");
        EXPECT_EQ(archiveKeys(original), keys);

        auto restored = roundTrip(original);
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->sendResult, c.code);
        EXPECT_EQ(restored->serviceName, c.service);
        EXPECT_EQ(restored->errorCode, c.errorCode);
        EXPECT_EQ(restored->errorMessage, c.errorMessage);
        EXPECT_EQ(restored->sendTimeStamp, c.when);
    }
}

TEST(VTSendResult, ArchiveWithoutKeysIsUnsent) {
    auto r = decodeEmptyArchive<VTSendResult>("VTSendResult");
    ASSERT_NE(r, nullptr);
    // With no keys present, the code falls back to kUnsent.
    EXPECT_EQ(r->sendResult, VTSendResult::kUnsent);
    EXPECT_EQ(r->serviceName, "");
    EXPECT_FALSE(r->sendTimeStamp.has_value());
}

}  // namespace
