#include "platform/foundation/Dates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <charconv>

namespace pf {
namespace {

// Days since 1970-01-01 of a civil date (valid for any year in range).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool digits(std::string_view s, std::size_t at, std::size_t count, int& out) {
    if (at + count > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Seconds from 1970 the calendar reaches either way (some thirty million
// years).
constexpr double kCalendarLimit = 1e15;

}  // namespace

DateComponents utcComponents(Date date) {
    // Beyond some thirty million years the calendar arithmetic would
    // overflow; such dates are pinned there.
    double t = date.secondsSince1970;
    if (!std::isfinite(t)) t = 0;
    t = std::clamp(t, -kCalendarLimit, kCalendarLimit);
    const double days = std::floor(t / 86400.0);
    double rest = t - days * 86400.0;  // [0, 86400)
    std::int64_t y;
    unsigned m, d;
    civilFromDays(static_cast<std::int64_t>(days), y, m, d);
    DateComponents c;
    c.year = static_cast<int>(y);
    c.month = static_cast<int>(m);
    c.day = static_cast<int>(d);
    c.hour = static_cast<int>(rest / 3600);
    rest -= c.hour * 3600.0;
    c.minute = static_cast<int>(rest / 60);
    c.second = rest - c.minute * 60.0;
    return c;
}

Date dateFromUtcComponents(const DateComponents& c) {
    // Normalise the month first so that month 13 rolls into the next year.
    std::int64_t y = c.year + static_cast<std::int64_t>(std::floor((c.month - 1) / 12.0));
    int m = ((c.month - 1) % 12 + 12) % 12 + 1;
    std::int64_t days = daysFromCivil(y, static_cast<unsigned>(m), 1) + (c.day - 1);
    return Date{static_cast<double>(days) * 86400.0 + c.hour * 3600.0 + c.minute * 60.0 + c.second};
}

std::string iso8601String(Date date) {
    double t = std::isfinite(date.secondsSince1970) ? std::clamp(date.secondsSince1970, -kCalendarLimit, kCalendarLimit)
                                                    : 0;
    const double whole = std::floor(t);
    const double fraction = t - whole;  // exact: whole and t are close
    DateComponents c = utcComponents(Date{whole});
    char buf[64];
    // Years outside 0-9999 keep their sign and all their digits.
    std::snprintf(buf, sizeof buf, "%s%04d-%02d-%02dT%02d:%02d:%02d", c.year < 0 ? "-" : "",
                  c.year < 0 ? -c.year : c.year, c.month, c.day, c.hour, c.minute, static_cast<int>(c.second));
    std::string out = buf;
    if (fraction > 0) {
        // The fewest digits that read back to the same date.
        for (int precision = 1; precision <= 17; ++precision) {
            auto r = std::to_chars(buf, buf + sizeof buf, fraction, std::chars_format::fixed, precision);
            std::string f(buf, r.ptr);
            if (f[0] != '0') continue;  // rounded up to 1.0
            double back = 0;
            std::from_chars(f.data(), f.data() + f.size(), back);
            if (whole + back == t || precision == 17) {
                f.erase(0, 1);
                while (f.size() > 2 && f.back() == '0') f.pop_back();
                out += f;
                break;
            }
        }
    }
    return out + "Z";
}

std::optional<Date> dateFromIso8601(std::string_view text) {
    DateComponents c;
    int sec = 0;
    // The year: an optional minus and at least four digits; the rest has a
    // fixed layout after it.
    bool negative = !text.empty() && text[0] == '-';
    std::size_t yearEnd = negative ? 1 : 0;
    while (yearEnd < text.size() && text[yearEnd] >= '0' && text[yearEnd] <= '9') ++yearEnd;
    const std::size_t yearDigits = yearEnd - (negative ? 1 : 0);
    if (yearDigits < 4 || yearDigits > 9) return std::nullopt;
    if (!digits(text, negative ? 1 : 0, yearDigits, c.year)) return std::nullopt;
    if (negative) c.year = -c.year;
    std::string_view s = text.substr(yearEnd - 4);  // as if the year had four digits
    if (s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, c.month) ||
        s[7] != '-' || !digits(s, 8, 2, c.day) || s[10] != 'T' || !digits(s, 11, 2, c.hour) ||
        s[13] != ':' || !digits(s, 14, 2, c.minute) || s[16] != ':' || !digits(s, 17, 2, sec))
        return std::nullopt;
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour > 23 || c.minute > 59 || sec > 60)
        return std::nullopt;
    std::size_t i = 19;
    std::string fraction = "0";
    if (s[i] == '.') {
        fraction += '.';
        ++i;
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') fraction += s[i++];
        if (i == start) return std::nullopt;
    }
    if (i + 1 != s.size() || s[i] != 'Z') return std::nullopt;
    c.second = sec;
    Date d = dateFromUtcComponents(c);
    double f = 0;
    std::from_chars(fraction.data(), fraction.data() + fraction.size(), f);
    d.secondsSince1970 += f;
    // Past the calendar's limit a date would be written back as another.
    if (std::fabs(d.secondsSince1970) > kCalendarLimit) return std::nullopt;
    return d;
}

}  // namespace pf
