#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace pf::addressbook {

// A day of the year, with or without its year, in a named calendar: a
// birthday, an anniversary. Only what the card says is kept; a date is
// resolved to a moment only when asked.
struct ContactDate {
    static constexpr const char* kGregorian = "gregorian";

    std::optional<int> year;  // absent: a date without a year
    int month = 0;            // 1-12 (13 in calendars with a leap month)
    int day = 0;              // 1-31
    std::string calendar = kGregorian;  // an ICU calendar name: "gregorian", "hebrew", "chinese", ...

    // Local midnight of the day in `calendar` (the machine's zone, or
    // `timeZone`); nullopt when that day does not exist (30 February, an
    // unknown calendar). A date without a year falls in the calendar's year
    // that holds 1 March 2000, a leap year in the Gregorian calendar, so 29
    // February stays itself.
    std::optional<Date> date(std::string_view timeZone = {}) const;

    friend bool operator==(const ContactDate&, const ContactDate&) = default;
};

}  // namespace pf::addressbook
