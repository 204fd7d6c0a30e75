/*
 * Compiles a pattern once into a list of fields, each either a run of one letter with its count or
 * a piece of literal text, and uses that list in both directions. stringFromDate rounds the
 * instant once to the finest fraction shown, splits it with gmtime_r and writes each field.
 * dateFromString walks the same list over the text and reads digit runs. It then checks ranges and
 * rebuilds the instant with timegm, rejecting days that timegm had to move. Only ASCII letters and
 * digits are examined, so results never depend on the locale.
 */
#include "core/storage/SQDateFormatter.h"

#include <cmath>
#include <cstdint>
#include <ctime>

namespace {

using Field = SQDateFormatter::Field;

// Plain comparisons rather than isalpha/isdigit, which follow the C locale and are undefined for
// negative char values.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// For example "yy" or "MMM" fails here, and formatterWithPattern then returns null.
bool fieldIsKnown(char letter, int width) {
    switch (letter) {
        case 'y': return width == 1 || width == 4;
        case 'M': case 'd': case 'H': case 'm': case 's': return width == 1 || width == 2;
        case 'S': return width >= 1 && width <= 9;
        default: return false;
    }
}

// Adjacent literal pieces merge into one field, so "-'T'" becomes a single literal "-T" that
// parsing compares in one step.
void appendLiteral(std::vector<Field>& fields, const std::string& text) {
    if (text.empty()) return;
    if (fields.empty() || fields.back().letter != 0) fields.push_back(Field{});
    fields.back().literal += text;
}

std::int64_t powerOfTen(int n) {
    std::int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// The sign goes before the padding: -5 at width 4 gives "-0005". A value longer than the width is
// never cut.
std::string padded(std::int64_t value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    return value < 0 ? "-" + digits : digits;
}

// Reads between `least` and `most` digits at `pos`; false when fewer are there.
bool readDigits(const std::string& text, std::size_t& pos, int least, int most, std::int64_t& value) {
    value = 0;
    int count = 0;
    // Greedy: with most 2, "123" reads 12 and leaves pos on the 3.
    while (count < most && pos < text.size() && isDigit(text[pos])) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++count;
    }
    return count >= least;
}

}  // namespace

std::shared_ptr<SQDateFormatter> SQDateFormatter::formatterWithPattern(const std::string& pattern) {
    std::vector<Field> fields;
    std::size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c == '\'') {
            // Outside a quoted run, two quotes stand for one literal quote.
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                appendLiteral(fields, "'");
                i += 2;
                continue;
            }
            std::string quoted;
            std::size_t j = i + 1;
            bool closed = false;
            while (j < pattern.size()) {
                if (pattern[j] == '\'') {
                    // Inside quotes, '' is a quote character and does not end the run.
                    if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
                        quoted += '\'';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                quoted += pattern[j++];
            }
            // An opening quote without its closing one makes the pattern invalid.
            if (!closed) return nullptr;
            appendLiteral(fields, quoted);
            i = j + 1;
        } else if (isAsciiLetter(c)) {
            std::size_t j = i;
            while (j < pattern.size() && pattern[j] == c) ++j;
            int width = static_cast<int>(j - i);
            if (!fieldIsKnown(c, width)) return nullptr;
            fields.push_back(Field{c, width, {}});
            i = j;
        } else {
            // Every non-letter character, such as '-', ':', ' ' or '.', is literal.
            appendLiteral(fields, std::string(1, c));
            ++i;
        }
    }
    return std::shared_ptr<SQDateFormatter>(new SQDateFormatter(pattern, std::move(fields)));
}

std::string SQDateFormatter::stringFromDate(pf::Date date) const {
    double seconds = date.secondsSince1970;
    // Beyond about three million years gmtime has nothing sensible to say.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e14) return {};

    int fractionDigits = 0;
    // The longest S run fixes one rounding scale for every S field.
    for (const auto& f : fields_)
        if (f.letter == 'S' && f.width > fractionDigits) fractionDigits = f.width;
    // Whole units of the finest fraction shown: rounding there (not in each
    // field) keeps 59.9996 from showing as second 59 with fraction 000.
    std::int64_t scale = powerOfTen(fractionDigits);
    // With SS, 1.2345 becomes units llround(123.45) = 123, so whole 1 and fraction 23. Without
    // fractions, floor keeps whole seconds: 59.9 shows as second 59.
    std::int64_t units = fractionDigits > 0 ? std::llround(seconds * static_cast<double>(scale))
                                            : static_cast<std::int64_t>(std::floor(seconds));
    std::int64_t whole = units / scale;
    std::int64_t fraction = units % scale;
    // Integer division truncates toward zero. For -0.25 with SS, units -25 gives whole 0 and
    // fraction -25, corrected to whole -1 and fraction 75: 23:59:59.75 on the last day of 1969.
    if (fraction < 0) {
        fraction += scale;
        --whole;
    }

    std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    // gmtime_r works in UTC whatever TZ says, and fails when the seconds make no representable
    // date.
    if (!gmtime_r(&t, &tm)) return {};

    std::string out;
    for (const auto& f : fields_) {
        switch (f.letter) {
            case 0: out += f.literal; break;
            case 'y': out += padded(static_cast<std::int64_t>(tm.tm_year) + 1900, f.width); break;
            case 'M': out += padded(tm.tm_mon + 1, f.width); break;
            case 'd': out += padded(tm.tm_mday, f.width); break;
            case 'H': out += padded(tm.tm_hour, f.width); break;
            case 'm': out += padded(tm.tm_min, f.width); break;
            case 's': out += padded(tm.tm_sec, f.width); break;
            // Digits come from the longest S run and are cut, not rounded, for shorter runs:
            // fraction 050 shows as "0" for S and "05" for SS.
            case 'S': out += padded(fraction, fractionDigits).substr(0, f.width); break;
        }
    }
    return out;
}

std::optional<pf::Date> SQDateFormatter::dateFromString(const std::string& text) const {
    // Fields absent from the pattern keep these values, so text read with "HH:mm" falls on 1
    // January 1970.
    std::int64_t year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    double fraction = 0;
    std::size_t pos = 0;
    for (const auto& f : fields_) {
        if (f.letter == 0) {
            if (text.compare(pos, f.literal.size(), f.literal) != 0) return std::nullopt;
            pos += f.literal.size();
            continue;
        }
        std::int64_t value = 0;
        int least = f.width;
        int most = f.width;
        // Unpadded fields accept more digits: d reads 1 or 2, y up to 9. Padded fields and S need
        // exactly their width.
        if (f.width == 1 && f.letter != 'S') most = f.letter == 'y' ? 9 : 2;
        if (!readDigits(text, pos, least, most, value)) return std::nullopt;
        switch (f.letter) {
            case 'y': year = value; break;
            case 'M': month = value; break;
            case 'd': day = value; break;
            case 'H': hour = value; break;
            case 'm': minute = value; break;
            case 's': second = value; break;
            // SSS reading 250 gives 0.25.
            case 'S': fraction = static_cast<double>(value) / static_cast<double>(powerOfTen(f.width)); break;
        }
    }
    // Text left over after the last field fails the match.
    if (pos != text.size()) return std::nullopt;
    // Only upper bounds apply to the time fields, since digits cannot be negative; day 31 is
    // checked against its month below.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    std::tm tm{};
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = static_cast<int>(month - 1);
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(minute);
    tm.tm_sec = static_cast<int>(second);
    // timegm reads tm as UTC and normalises out-of-range fields in place, which the check after it
    // relies on.
    std::time_t t = timegm(&tm);
    // timegm moves 31 April to 1 May; such a day does not exist.
    if (tm.tm_mday != day || tm.tm_mon != month - 1) return std::nullopt;
    // The fraction is added after timegm, which knows only whole seconds.
    return pf::Date{static_cast<double>(t) + fraction};
}
