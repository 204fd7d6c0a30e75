/*
 * Tests the shared bandwidth throttle and the body streams that draw on it. The tests cover
 * one-second measurement windows, an average kept over the last six windows, the per-read
 * allowance under a limit, and the wake-up time after an overshoot. They also check that a limit
 * applies only where it is armed, including the WWAN switch on HCHTTPRequest. Body reads add to
 * the shared count, and a request's read stream is unscheduled while the throttle sleeps. Every
 * case runs on a virtual clock fixed at kStart, so each time below is an exact offset from it.
 */
#include "http/HCBandwidthThrottle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "http/HCHTTPRequest.h"
#include "http/HCInputStream.h"
#include "platform/foundation/Clock.h"
#include "tests/http/FakeTransportRequest.h"
#include "tests/support/TestSupport.h"

namespace {

// The virtual clock starts here, so a window date such as kStart + 1 compares exactly with no
// drift.
constexpr double kStart = 1'700'000'000;

// Each case on the virtual clock, with the shared accounting fresh and left
// fresh for the next.
class Throttling : public testing::Test {
protected:
    // The shared throttle is process-wide, and stream reads and WWAN settings write into it.
    // Resetting it on both sides keeps one case's bytes out of another case's counts, for example
    // the exact 1000 in the body-read test.
    void SetUp() override { HCBandwidthThrottle::shared().reset(); }
    void TearDown() override { HCBandwidthThrottle::shared().reset(); }

    static double now() { return pf::Clock::now() - kStart; }

    pf::ScopedVirtualClock clock_{kStart};
};

TEST_F(Throttling, UsageIsAveragedOverTheLastSeconds) {
    HCBandwidthThrottle t;
    // Measuring at kStart counts nothing and starts a window that ends one second later.
    t.measureBandwidthUsage();  // opens the first window
    ASSERT_EQ(t.measurementDate(), kStart + 1);
    // One window after another, each measured a quarter second after its end.
    const struct {
        std::uint64_t used;
        std::uint64_t average;
    } seconds[] = {
        {100, 50},  // the opening window counted nothing
        {200, 100}, {300, 150}, {400, 200},
        {500, 250},  // six seconds kept
        {600, 350},  // and no more: the oldest gives way
        {0, 0},      // a silent second clears the list
    };
    // Each measurement comes a quarter second after its window's end, and the next window starts
    // at that moment, so the date becomes at + 1. The averages trace as {0,100} = 50, {0,100,200}
    // = 100, and so on up to six entries summing to 1500, giving 250. Adding 600 pushes out the
    // opening 0, giving 2100 / 6 = 350. A measured 0 then empties the list.
    double at = 1.25;
    for (const auto& s : seconds) {
        SCOPED_TRACE(s.used);
        t.incrementBandwidthUsedInLastSecond(s.used);
        pf::Clock::sleepUntil(kStart + at);
        t.measureBandwidthUsage();
        EXPECT_EQ(t.averageBandwidthUsedPerSecond(), s.average);
        EXPECT_EQ(t.bandwidthUsedInLastSecond(), 0u);
        EXPECT_EQ(t.measurementDate(), kStart + at + 1);
        at += 1.25;
    }
    // Two windows missed in a row drop two seconds of history.
    t.incrementBandwidthUsedInLastSecond(700);
    pf::Clock::sleepUntil(kStart + at);
    t.measureBandwidthUsage();
    t.incrementBandwidthUsedInLastSecond(800);
    // After the list was cleared, the 700 measured on time stands alone. This measurement is 2.5
    // seconds past the window end at + 1, so two entries are dropped, which removes the 700 and
    // leaves only 800.
    pf::Clock::sleepUntil(kStart + at + 3.5);  // 2.5 seconds overdue
    t.measureBandwidthUsage();
    EXPECT_EQ(t.averageBandwidthUsedPerSecond(), 800u);
}

TEST_F(Throttling, ReadLengthIsAQuarterOfTheLimitCutToWhatIsLeft) {
    // The expected value is a quarter of the limit, cut to what is left of it. For {4000, 3500}
    // that is min(1000, 500) = 500. With {3, 0}, a quarter of 3 rounds down to 0, and a limit of 0
    // allows 0 here.
    const struct {
        std::uint64_t max;
        std::uint64_t used;
        std::uint64_t expected;
    } cases[] = {
        {0, 0, 0}, {0, 5000, 0}, {4000, 0, 1000}, {4000, 3000, 1000}, {4000, 3500, 500},
        {4000, 4000, 0}, {4000, 9000, 0}, {1000, 0, 250}, {3, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.max) + " " + std::to_string(c.used));
        HCBandwidthThrottle t;
        t.setMaxBandwidthPerSecond(c.max);
        t.measureBandwidthUsage();
        t.incrementBandwidthUsedInLastSecond(c.used);
        EXPECT_EQ(t.maxUploadReadLength(), c.expected);
    }
}

TEST_F(Throttling, OvershootSleepsPastTheEndOfTheSecondInProportion) {
    HCBandwidthThrottle t;
    t.setMaxBandwidthPerSecond(1000);
    t.measureBandwidthUsage();
    // A limit of 1000 and 1500 used is 500 over, which is half a second's allowance. The wake-up
    // time is therefore the window end kStart + 1 plus 0.5.
    t.incrementBandwidthUsedInLastSecond(1500);
    t.measureBandwidthUsage();
    ASSERT_TRUE(t.throttleWakeUpTime().has_value());
    EXPECT_EQ(*t.throttleWakeUpTime(), kStart + 1 + 0.5);
}

TEST_F(Throttling, TheLimitAppliesOnlyWhereItIsArmed) {
    HCBandwidthThrottle t;
    EXPECT_FALSE(t.isBandwidthThrottled());
    t.setMaxBandwidthPerSecond(2000);
    EXPECT_TRUE(t.isBandwidthThrottled());
    // This sets the limit but arms it only for the mobile network, so the throttle stays off until
    // the WWAN flag is set.
    t.throttleForWWANUsingLimit(14800);
    EXPECT_FALSE(t.isBandwidthThrottled());  // armed for the mobile network only
    t.setThrottledByWWAN(true);
    EXPECT_TRUE(t.isBandwidthThrottled());
}

TEST_F(Throttling, WWANThrottlingSwitchesOnAndOff) {
    HCHTTPRequest::setShouldThrottleBandwidthForWWAN(true);
    // Turning WWAN throttling on sets the global limit to 14800. Whether it throttles still
    // depends on the shared throttle's WWAN flag.
    EXPECT_EQ(HCHTTPRequest::maxBandwidthPerSecond(), 14800u);
    // This machine has no mobile data network.
    EXPECT_FALSE(HCHTTPRequest::isNetworkReachableViaWWAN());
    EXPECT_FALSE(HCHTTPRequest::isBandwidthThrottled());
    HCBandwidthThrottle::shared().setThrottledByWWAN(true);
    EXPECT_TRUE(HCHTTPRequest::isBandwidthThrottled());
    // Turning it off sets the limit to 0, and throttling stops even though the shared WWAN flag is
    // still set.
    HCHTTPRequest::setShouldThrottleBandwidthForWWAN(false);
    EXPECT_EQ(HCHTTPRequest::maxBandwidthPerSecond(), 0u);
    EXPECT_FALSE(HCHTTPRequest::isBandwidthThrottled());
}

TEST_F(Throttling, BodyReadsAreCountedAndTakenAtTheAskedLengthWithoutALimit) {
    auto body = std::make_shared<const pf::Data>(pf::Data{std::vector<std::uint8_t>(1000, 'b')});
    auto stream = HCInputStream::inputStreamWithData(body, {});
    stream->open();
    std::vector<std::uint8_t> buffer(600);
    // With no limit, a read takes the asked length, cut to what the body has left: 600, then 400.
    // Both reads count toward the shared total of 1000.
    EXPECT_EQ(stream->read(buffer.data(), 600), 600);
    EXPECT_TRUE(stream->hasBytesAvailable());
    EXPECT_EQ(stream->read(buffer.data(), 600), 400);
    EXPECT_EQ(stream->streamStatus(), HCInputStream::Status::AtEnd);
    EXPECT_EQ(stream->read(buffer.data(), 600), 0);
    EXPECT_EQ(HCBandwidthThrottle::shared().bandwidthUsedInLastSecond(), 1000u);
}

TEST_F(Throttling, UnderALimitABodyReadTakesAQuarterOfIt) {
    HCHTTPRequest::setMaxBandwidthPerSecond(4000);
    auto body = std::make_shared<const pf::Data>(pf::Data{std::vector<std::uint8_t>(10000, 'b')});
    auto stream = HCInputStream::inputStreamWithData(body, {});
    stream->open();
    std::vector<std::uint8_t> buffer(8192);
    // A 4000-per-second limit allows 1000 per read. After 1000 + 300 + 1000 + 1000 = 3300 bytes,
    // 700 are left in the second.
    EXPECT_EQ(stream->read(buffer.data(), buffer.size()), 1000);
    EXPECT_EQ(stream->read(buffer.data(), 300), 300);  // less than allowed: as asked
    EXPECT_EQ(stream->read(buffer.data(), buffer.size()), 1000);
    EXPECT_EQ(stream->read(buffer.data(), buffer.size()), 1000);
    EXPECT_EQ(stream->read(buffer.data(), buffer.size()), 700);  // what is left of the second
    // The allowance is spent: one byte at a time until the second ends.
    EXPECT_EQ(stream->read(buffer.data(), buffer.size()), 1);
}

TEST_F(Throttling, ASpentLimitUnschedulesTheStreamUntilTheWakeUpTime) {
    using tabulink::test::FakeTransportRequest;
    auto counters = std::make_shared<tabulink::test::TransferCounters>();
    auto request = std::make_shared<FakeTransportRequest>("http://127.0.0.1/", 1, counters, false, true);
    request->scheduleReadStream();
    ASSERT_TRUE(request->readStreamIsScheduled());

    // A 1500-byte overshoot of a 1000-byte limit puts the wake-up at kStart + 1.5.
    // performThrottling takes the stream off the run loop until then and puts it back once the
    // clock reaches that time.
    HCHTTPRequest::setMaxBandwidthPerSecond(1000);
    HCHTTPRequest::measureBandwidthUsage();  // the second runs to kStart + 1
    HCHTTPRequest::incrementBandwidthUsedInLastSecond(1500);
    request->performThrottling();
    EXPECT_EQ(HCBandwidthThrottle::shared().throttleWakeUpTime(), kStart + 1.5);
    EXPECT_FALSE(request->readStreamIsScheduled());

    pf::Clock::sleepUntil(kStart + 1.25);
    request->performThrottling();
    EXPECT_FALSE(request->readStreamIsScheduled());  // still asleep

    pf::Clock::sleepUntil(kStart + 1.5);
    request->performThrottling();
    EXPECT_TRUE(request->readStreamIsScheduled());

    request->unscheduleReadStream();
    // Once the read stream is unscheduled, the network counts as not in use.
    EXPECT_FALSE(HCHTTPRequest::isNetworkInUse());
}

TEST_F(Throttling, FileBodiesAreReadAndMissingOnesReportWhy) {
    tabulink::test::TempDir dir;
    const std::string path = (dir.path() / "body").string();
    tabulink::test::writeFileBytes(path, "a=1&b=2");
    auto stream = HCInputStream::inputStreamWithFileAtPath(path, {});
    stream->open();
    std::vector<std::uint8_t> buffer(64);
    EXPECT_EQ(stream->read(buffer.data(), buffer.size()), 7);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 7), "a=1&b=2");
    EXPECT_EQ(stream->read(buffer.data(), buffer.size()), 0);
    EXPECT_EQ(stream->streamStatus(), HCInputStream::Status::AtEnd);
    stream->close();
    EXPECT_EQ(stream->streamStatus(), HCInputStream::Status::Closed);

    // A missing file fails at open, with the error in the POSIX domain. After that, a read returns
    // -1.
    auto missing = HCInputStream::inputStreamWithFileAtPath((dir.path() / "none").string(), {});
    missing->open();
    EXPECT_EQ(missing->streamStatus(), HCInputStream::Status::Error);
    EXPECT_EQ(missing->streamError().domain, pf::kPOSIXErrorDomain);
    EXPECT_EQ(missing->read(buffer.data(), buffer.size()), -1);
}

}  // namespace
