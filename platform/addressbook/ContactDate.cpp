/*
 * Resolves a card's date to a moment through an ICU calendar opened for the date's calendar and
 * zone. The calendar name is checked against a fixed list, and a missing year comes from the
 * calendar's year at a fixed instant. The day is then set strictly, so a day that does not exist
 * gives nullopt.
 */
#include "platform/addressbook/ContactDate.h"

#include <unicode/ucal.h>

#include <memory>

#include "platform/foundation/Unicode.h"

namespace pf::addressbook {

namespace {

// Lets a unique_ptr close the ICU calendar on every return, the early failures included.
struct CloseCalendar {
    void operator()(UCalendar* c) const { ucal_close(c); }
};
using CalendarHandle = std::unique_ptr<UCalendar, CloseCalendar>;

bool knownCalendar(std::string_view name) {
    for (const char* known : {"gregorian", "buddhist", "chinese", "coptic", "dangi", "ethiopic", "hebrew", "indian",
                              "islamic", "islamic-civil", "islamic-umalqura", "islamic-tbla", "japanese", "persian",
                              "roc", "iso8601"})
        if (name == known) return true;
    return false;
}

}  // namespace

std::optional<Date> ContactDate::date(std::string_view timeZone) const {
    // A month or day below 1 fails at once, and the name check keeps unknown text out of the
    // locale built next.
    if (month < 1 || day < 1 || !knownCalendar(calendar)) return std::nullopt;
    // For example, "hebrew" gives "en@calendar=hebrew", which selects that calendar in ICU.
    const std::string locale = "en@calendar=" + calendar;
    const std::u16string zone = utf8ToUtf16(timeZone);
    UErrorCode status = U_ZERO_ERROR;
    // An empty zone passes null, so ICU uses its default zone.
    CalendarHandle cal(ucal_open(zone.empty() ? nullptr : reinterpret_cast<const UChar*>(zone.data()),
                                 zone.empty() ? 0 : static_cast<int32_t>(zone.size()), locale.c_str(),
                                 UCAL_DEFAULT, &status));
    if (U_FAILURE(status) || !cal) return std::nullopt;
    int32_t extendedYear = 0;
    if (year) {
        extendedYear = *year;
    } else {
        // 1 March 2000, noon UTC: inside the same year in every zone.
        ucal_setMillis(cal.get(), 951'912'000'000.0, &status);
        extendedYear = ucal_get(cal.get(), UCAL_EXTENDED_YEAR, &status);
        if (U_FAILURE(status)) return std::nullopt;
    }
    ucal_clear(cal.get());
    // Strict: 30 February is no day, not 2 March.
    ucal_setAttribute(cal.get(), UCAL_LENIENT, 0);
    ucal_set(cal.get(), UCAL_EXTENDED_YEAR, extendedYear);
    // ICU months count from 0, so month 1 becomes 0.
    ucal_set(cal.get(), UCAL_MONTH, month - 1);
    ucal_set(cal.get(), UCAL_DATE, day);
    const UDate millis = ucal_getMillis(cal.get(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date{millis / 1000.0};
}

}  // namespace pf::addressbook
