/*
 * Checks SQDateFormatter in three ways: turning seconds since 1970 into UTC text and back,
 * rounding fractions of a second, and refusing bad text or patterns. formatterWithPattern gives
 * null for a pattern it cannot handle. A text that does not match the pattern exactly gives an
 * empty optional from dateFromString.
 */
#include "core/storage/SQDateFormatter.h"

#include <gtest/gtest.h>

namespace {

// Instants worked out by hand from the calendar (UTC).
TEST(SQDateFormatter, WritesAndReadsUTCText) {
    // Each case pairs a pattern with an instant in seconds and the exact text expected. The
    // seconds are a double so that an instant such as 1.5 can show in the SSS field as 500.
    const struct {
        const char* pattern;
        double seconds;
        const char* text;
    } cases[] = {
        {"yyyy-MM-dd HH:mm:ss", 0, "1970-01-01 00:00:00"},
        {"yyyy-MM-dd HH:mm:ss", 951782400, "2000-02-29 00:00:00"},  // a leap day
        {"yyyy-MM-dd HH:mm:ss", -1, "1969-12-31 23:59:59"},
        {"yyyy-MM-dd HH:mm:ss", 1234567890, "2009-02-13 23:31:30"},
        {"yyyy-MM-dd'T'HH:mm:ss.SSS", 1.5, "1970-01-01T00:00:01.500"},
        {"d/M/y H:m:s", 951782400 + 3 * 3600 + 4 * 60 + 5, "29/2/2000 3:4:5"},
        {"HH 'o''clock'", 7 * 3600, "07 o'clock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto formatter = SQDateFormatter::formatterWithPattern(c.pattern);
        ASSERT_NE(formatter, nullptr);
        EXPECT_EQ(formatter->dateFormat(), c.pattern);
        // In the d/M/y case, 951782400 plus 3*3600+4*60+5 = 10985 seconds is 03:04:05 on the leap
        // day. The single-letter fields write it without padding as 29/2/2000 3:4:5.
        EXPECT_EQ(formatter->stringFromDate(pf::Date{c.seconds}), c.text);
        // Only patterns with a year field are parsed back. The o'clock pattern is only formatted.
        if (std::string(c.pattern).find('y') != std::string::npos) {
            auto back = formatter->dateFromString(c.text);
            ASSERT_TRUE(back);
            EXPECT_DOUBLE_EQ(back->secondsSince1970, c.seconds);
        }
    }
}

TEST(SQDateFormatter, FractionsRoundIntoTheNextSecond) {
    auto formatter = SQDateFormatter::formatterWithPattern("HH:mm:ss.SSS");
    ASSERT_TRUE(formatter);
    // At millisecond precision, 59.9996 rounds up to 60.000, so the carry must move into the
    // minute and give 00:01:00.000. A negative instant counts back from midnight, so -0.25 gives
    // the previous day's 23:59:59.750.
    EXPECT_EQ(formatter->stringFromDate(pf::Date{59.9996}), "00:01:00.000");
    EXPECT_EQ(formatter->stringFromDate(pf::Date{0.123}), "00:00:00.123");
    EXPECT_EQ(formatter->stringFromDate(pf::Date{-0.25}), "23:59:59.750");
}

TEST(SQDateFormatter, RefusesTextThatIsNotADate) {
    auto formatter = SQDateFormatter::formatterWithPattern("yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(formatter);
    // Each text fails for a single reason: an impossible calendar day, a field out of range, a
    // field narrower than the pattern asks, text left over or missing, or bare digits.
    const char* cases[] = {
        "",
        "2001-02-29 00:00:00",   // no leap day in 2001
        "2000-04-31 00:00:00",   // April has 30 days
        "2000-13-01 00:00:00",
        "2000-01-01 24:00:00",
        "2000-1-01 00:00:00",    // MM wants two digits
        "2000-01-01 00:00:00Z",  // text left over
        "2000-01-01",
        "1234567890",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(formatter->dateFromString(text), std::nullopt);
    }
}

TEST(SQDateFormatter, RefusesPatternsItCannotKeep) {
    // The test expects null for day and month names, two-digit years, a 12-hour clock with a
    // marker, a time zone, an unclosed quote, and MMM alone.
    const char* cases[] = {"EEE, dd MMM yyyy", "yy-MM-dd", "hh:mm a", "yyyy-MM-dd zzz", "'unterminated", "MMM"};
    for (const char* pattern : cases) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(SQDateFormatter::formatterWithPattern(pattern), nullptr);
    }
}

}  // namespace
