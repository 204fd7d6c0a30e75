/*
 * Checks DateFormatter and the ISO 8601 helpers against fixed instants: formatting in named time
 * zones, parsing that must use up the whole text, locale styles, and a round trip of seconds
 * through iso8601String and dateFromIso8601. Each table case builds its own formatter from a
 * pattern and a zone, so the cases share no state. Most instants are kMoment or kMoment shifted by
 * whole or fractional seconds, so each expected string can be traced from the one moment given
 * above.
 */
#include "platform/foundation/DateFormatter.h"

#include <gtest/gtest.h>

#include "platform/foundation/Dates.h"

namespace {

using pf::Date;
using pf::DateFormatter;

// 2024-03-01 12:30:05 UTC, a Friday (checked with `date -u -d @1709296205`).
constexpr double kMoment = 1709296205;

// The zone sets the wall clock. kMoment reads 12:30:05 in UTC, 21:30:05 in Tokyo at nine hours
// ahead, and 04:30:05 in Los Angeles, eight hours behind in early March. Auckland is thirteen
// hours ahead in its summer, which carries the date to 2 March. kMoment minus twelve hours is
// 00:30:05, and "H" writes that hour without padding. Adding 0.25 shows as .250 under SSS. Zero
// and -86400 check the epoch and the day before it.
TEST(DateFormatter, FormatsPatternsInTheGivenZone) {
    const struct {
        const char* pattern;
        const char* zone;
        double seconds;
        const char* expected;
    } cases[] = {
        {"yyyy-MM-dd HH:mm:ss", "UTC", kMoment, "2024-03-01 12:30:05"},
        {"yyyyMMddHHmmss", "UTC", kMoment, "20240301123005"},
        {"yyyyMMdd", "UTC", kMoment, "20240301"},
        {"yyyy-MM-dd HH:mm:ss", "Asia/Tokyo", kMoment, "2024-03-01 21:30:05"},
        {"yyyy-MM-dd HH:mm:ss", "America/Los_Angeles", kMoment, "2024-03-01 04:30:05"},
        {"yyyyMMdd", "Pacific/Auckland", kMoment, "20240302"},  // the next day there
        {"EEE, dd MMM y HH:mm:ss 'GMT'", "GMT", kMoment, "Fri, 01 Mar 2024 12:30:05 GMT"},
        {"H:mm", "UTC", kMoment - 12 * 3600, "0:30"},
        {"yyyy-MM-dd HH:mm:ss.SSS", "UTC", kMoment + 0.25, "2024-03-01 12:30:05.250"},
        {"yyyy-MM-dd", "UTC", 0, "1970-01-01"},
        {"yyyy-MM-dd", "UTC", -86400, "1969-12-31"},
        {"yyyy-MM-dd HH:mm", "UTC", 951782400, "2000-02-29 00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.zone);
        DateFormatter f(c.pattern, c.zone);
        // An ASSERT inside the loop ends the whole test on the first invalid pattern, rather than
        // comparing output from a formatter that cannot format.
        ASSERT_TRUE(f.isValid());
        EXPECT_EQ(f.stringFromDate(Date{c.seconds}), c.expected);
    }
}

// Every parse runs in UTC. A date comes back only when the pattern uses up all of the text;
// trailing words, a missing time, 30 February, empty text and free text all give nullopt. Fields
// the pattern leaves out count as zero. The "HH:mm" case has no seconds, so it gives kMoment - 5.
// "yyyyMMdd" gives midnight, kMoment minus 45005 seconds (12*3600 + 30*60 + 5).
TEST(DateFormatter, ParsesOnlyWholeMatches) {
    const struct {
        const char* pattern;
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"yyyy-MM-dd HH:mm:ss", "2024-03-01 12:30:05", kMoment},
        {"EEE, dd MMM yyyy HH:mm:ss z", "Fri, 01 Mar 2024 12:30:05 GMT", kMoment},
        {"dd MMM yyyy HH:mm z", "01 Mar 2024 12:30 GMT", kMoment - 5},
        {"yyyyMMdd", "20240301", kMoment - (12 * 3600 + 30 * 60 + 5)},
        {"yyyy-MM-dd HH:mm:ss", "2024-03-01 12:30:05 trailing", std::nullopt},
        {"yyyy-MM-dd HH:mm:ss", "2024-03-01", std::nullopt},
        {"yyyy-MM-dd HH:mm:ss", "2024-02-30 12:30:05", std::nullopt},  // no such day
        {"yyyy-MM-dd HH:mm:ss", "", std::nullopt},
        {"yyyy-MM-dd HH:mm:ss", "not a date", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " <- " + c.text);
        auto d = DateFormatter(c.pattern, "UTC").dateFromString(c.text);
        // Checking presence first with ASSERT stops the test before *c.expected could be read from
        // an empty optional when a parse wrongly succeeds.
        ASSERT_EQ(d.has_value(), c.expected.has_value());
        if (d) {
            EXPECT_EQ(d->secondsSince1970, *c.expected);
        }
    }
}

// A Medium date style with no time part takes each locale's own form, "Mar 1, 2024" for en_US and
// "01.03.2024" for de_DE. Parsing the English form back gives midnight UTC of that day. A
// formatter with both styles None is expected to be invalid.
TEST(DateFormatter, StylesFollowTheLocale) {
    auto en = DateFormatter::withStyles(DateFormatter::Style::Medium, DateFormatter::Style::None, "en_US", "UTC");
    EXPECT_EQ(en.stringFromDate(Date{kMoment}), "Mar 1, 2024");
    auto de = DateFormatter::withStyles(DateFormatter::Style::Medium, DateFormatter::Style::None, "de_DE", "UTC");
    EXPECT_EQ(de.stringFromDate(Date{kMoment}), "01.03.2024");
    auto back = en.dateFromString("Mar 1, 2024");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->secondsSince1970, kMoment - (12 * 3600 + 30 * 60 + 5));
    EXPECT_FALSE(DateFormatter::withStyles(DateFormatter::Style::None, DateFormatter::Style::None).isValid());
}

// Whole seconds are written with no fraction, and a fraction is trimmed to its needed digits (.5,
// .75). -0.25 is a quarter second before the epoch, so it reads 23:59:59.75 on the last day of
// 1969. Years beyond four digits or before year 1 are written with more digits or a leading minus.
TEST(Dates, Iso8601RoundTripsAndRefusesOtherForms) {
    EXPECT_EQ(pf::iso8601String(Date{kMoment}), "2024-03-01T12:30:05Z");
    EXPECT_EQ(pf::iso8601String(Date{kMoment + 0.5}), "2024-03-01T12:30:05.5Z");
    EXPECT_EQ(pf::iso8601String(Date{-0.25}), "1969-12-31T23:59:59.75Z");
    EXPECT_EQ(pf::iso8601String(Date{253402300800.0}), "10000-01-01T00:00:00Z");
    EXPECT_EQ(pf::iso8601String(Date{-62198755200.0}), "-0001-01-01T00:00:00Z");
    // The doubles must come back exactly equal, so the written fraction needs enough digits to
    // read back the same value, including kMoment + 0.123456 and 1e15.
    for (double t : {0.0, kMoment, kMoment + 0.123456, -1e9 + 0.1, 253402300799.0, 253402300800.0, -62198755200.0,
                     1e15}) {
        SCOPED_TRACE(t);
        auto back = pf::dateFromIso8601(pf::iso8601String(Date{t}));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->secondsSince1970, t);
    }
    // Refused forms: a date alone, no Z, a numeric offset, a dot with no digits, month 0, hour 24,
    // slashes, text after Z, and years too far out to be written back as the same date.
    for (const char* bad : {"", "2024-03-01", "2024-03-01T12:30:05", "2024-03-01T12:30:05+01:00",
                            "2024-03-01T12:30:05.Z", "2024-00-01T12:30:05Z", "2024-03-01T24:00:00Z",
                            "2024/03/01T12:30:05Z", "2024-03-01T12:30:05Zx",
                            // Past the calendar's reach: it would be written back as another date.
                            "244444024-03-01T12:30:05Z", "-99999999-01-01T00:00:00Z"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(pf::dateFromIso8601(bad));
    }
}

}  // namespace
