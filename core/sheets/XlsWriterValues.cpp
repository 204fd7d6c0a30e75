/*
 * Turns cell texts into the values a workbook stores. Integers and decimals are read with
 * thousands commas dropped, and booleans from a few spellings. Dates become day serials counted
 * from 1899-12-30 that keep the fictitious 29 February 1900, and times and durations become
 * fractions of a day. digitFields reads separated forms and packedDigits reads all-digit forms,
 * with the separated form tried first. Unreadable text gives 0, false or nullopt depending on the
 * function.
 */
#include "core/sheets/XlsWriterValues.h"

#include <charconv>
#include <string>
#include <vector>

namespace {

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Splits `text` at `sep` into exactly as many fields as `widths` has, each of
// only digits, between its minimum and maximum count; answers their values.
std::optional<std::vector<int>> digitFields(std::string_view text, char sep,
                                            std::initializer_list<std::pair<int, int>> widths) {
    std::vector<int> values;
    std::size_t pos = 0;
    std::size_t index = 0;
    for (const auto& [minDigits, maxDigits] : widths) {
        std::size_t end = text.find(sep, pos);
        // The last field must run to the end of the text, so "2024-03-15-1" fails because a '-'
        // remains.
        const bool lastField = index + 1 == widths.size();
        if (lastField) {
            if (end != std::string_view::npos) return std::nullopt;
            end = text.size();
        } else if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view field = text.substr(pos, end - pos);
        // Each field's digit count is checked: "2024-3-5" passes the 1-to-2-digit fields, while
        // "24-03-15" fails the 4-digit year.
        if (field.size() < std::size_t(minDigits) || field.size() > std::size_t(maxDigits)) return std::nullopt;
        int v = 0;
        for (char c : field) {
            if (!isDecimalDigit(c)) return std::nullopt;
            v = v * 10 + (c - '0');
        }
        values.push_back(v);
        pos = end + 1;
        ++index;
    }
    return values;
}

// Fixed-width digit groups of an all-digit text ("20240315" as 4, 2, 2).
std::optional<std::vector<int>> packedDigits(std::string_view text, std::initializer_list<int> widths) {
    std::size_t total = 0;
    for (int w : widths) total += std::size_t(w);
    // The text must be exactly the sum of the widths, which is 8 characters for 4, 2, 2.
    if (text.size() != total) return std::nullopt;
    for (char c : text)
        if (!isDecimalDigit(c)) return std::nullopt;
    std::vector<int> values;
    std::size_t pos = 0;
    for (int w : widths) {
        int v = 0;
        for (int k = 0; k < w; ++k) v = v * 10 + (text[pos++] - '0');
        values.push_back(v);
    }
    return values;
}

// `text` read whole as a `T` once its thousands commas are dropped; 0 when it
// holds anything but digits, '-' (and '.' with `point`), keeps more than
// `maxLength` characters, or does not read whole.
template <typename T>
T numberWithoutCommas(std::string_view text, bool point, std::size_t maxLength) {
    std::string kept;
    for (char c : text) {
        if (c == ',') continue;
        // '-' is accepted anywhere here, and from_chars then rejects a misplaced one. For example,
        // "1,234" reads as 1234, while "12a" gives 0.
        if (!isDecimalDigit(c) && c != '-' && !(point && c == '.')) return 0;
        kept.push_back(c);
    }
    if (kept.size() > maxLength) return 0;
    T value = 0;
    const auto [end, ec] = std::from_chars(kept.data(), kept.data() + kept.size(), value);
    // A partial read such as "1-2", which stops after the 1, gives 0 rather than 1.
    if (ec != std::errc() || end != kept.data() + kept.size()) return 0;
    return value;
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1970-01-01 to the proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d) {
    // Counting years from March makes the leap day the last day of its year. Each 400-year era
    // holds 146097 days, and as a check, 1970-01-01 traces to exactly 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

// Nine characters at most, such as "123456789", always fit in int32_t.
int32_t xlsWriterIntegerValue(std::string_view text) { return numberWithoutCommas<int32_t>(text, false, 9); }

double xlsWriterDecimalValue(std::string_view text) { return numberWithoutCommas<double>(text, true, 19); }

bool xlsWriterBooleanValue(std::string_view text) {
    // Any other text, including "yes" or "0", is false.
    return text == "TRUE" || text == "True" || text == "true" || text == "1";
}

std::optional<int32_t> xlsWriterDateSerial(std::string_view text) {
    int y = 0, m = 0, d = 0;
    // The accepted forms are YYYY-M-D, M/D/YYYY and YYYYMMDD, tried in that order.
    if (auto f = digitFields(text, '-', {{4, 4}, {1, 2}, {1, 2}})) {
        y = (*f)[0]; m = (*f)[1]; d = (*f)[2];
    } else if (auto g = digitFields(text, '/', {{1, 2}, {1, 2}, {4, 4}})) {
        m = (*g)[0]; d = (*g)[1]; y = (*g)[2];
    } else if (auto p = packedDigits(text, {4, 2, 2})) {
        y = (*p)[0]; m = (*p)[1]; d = (*p)[2];
    } else {
        return std::nullopt;
    }
    if (y < 1900 || y > 2900 || m < 1 || m > 12 || d < 1) return std::nullopt;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Spreadsheets count a 29 February 1900 that never was; keep their numbering.
    const bool leap = y == 1900 || isLeapYear(y);
    const int monthDays = m == 2 && leap ? 29 : kDays[m - 1];
    if (d > monthDays) return std::nullopt;
    // January 1900 maps to its day number and February to 31+d, so 29 February is 60. From March
    // on, the civil difference already counts one extra day, so 1900-03-01 gives 61.
    if (y == 1900 && m <= 2) return m == 1 ? d : 31 + d;
    return static_cast<int32_t>(daysFromCivil(y, m, d) - daysFromCivil(1899, 12, 30));
}

double xlsWriterTimeValue(std::string_view text) {
    // Fields are not range-checked, so "9:05:30" gives 32730/86400 (about 0.3788) and "25:00:00"
    // gives 25/24.
    auto f = digitFields(text, ':', {{1, 2}, {1, 2}, {1, 2}});
    if (!f) f = packedDigits(text, {2, 2, 2});
    if (!f) return 0;
    return ((*f)[0] * 3600.0 + (*f)[1] * 60.0 + (*f)[2]) / 86400.0;
}

std::optional<double> xlsWriterDurationValue(std::string_view text) {
    auto f = digitFields(text, ':', {{1, 2}, {1, 2}});
    if (!f) f = packedDigits(text, {2, 2});
    if (!f) return std::nullopt;
    // A zero duration such as "00:00" gives nullopt, while "1:30" gives 5400/86400, which is
    // 0.0625.
    if ((*f)[0] < 1 && (*f)[1] < 1) return std::nullopt;
    return ((*f)[0] * 3600.0 + (*f)[1] * 60.0) / 86400.0;
}

std::optional<uint32_t> xlsWriterRkInteger(int32_t value) {
    // An RK integer keeps a 30-bit signed value shifted left two bits, with bit 1 set marking an
    // integer. That limits values to [-2^29, 2^29), and 5 becomes 22.
    constexpr int32_t kLimit = 1 << 29;
    if (value < -kLimit || value >= kLimit) return std::nullopt;
    return (static_cast<uint32_t>(value) << 2) | 2u;
}
