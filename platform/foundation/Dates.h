#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace pf {

// Calendar fields of a moment in the proleptic Gregorian calendar.
struct DateComponents {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;
    int minute = 0;
    double second = 0;  // with its fraction
};

// UTC calendar fields of a date, and back. The fields are not range-checked
// on the way in: 2024-13-01 is 2025-01-01, as calendar arithmetic would give.
DateComponents utcComponents(Date date);
Date dateFromUtcComponents(const DateComponents& c);

// "2024-03-01T12:30:05Z", the form property lists store dates in. A fraction
// of a second is written only when the date has one (".25"), so dates made by
// the clock survive a round trip.
std::string iso8601String(Date date);
// Reads the form above; a fraction is optional, "Z" is required. Nothing else
// is accepted, nor a date past the calendar's reach (some thirty million
// years either way), which could not be written back as it was read.
std::optional<Date> dateFromIso8601(std::string_view text);

}  // namespace pf
