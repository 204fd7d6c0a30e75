#include "core/sheets/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/foundation/NumberText.h"

namespace {

// Exponents beyond any double's: such text is not taken as a number, so a
// hostile "1E+999999" cannot make a million-digit string.
constexpr int kMaxDecimalExponent = 400;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allZero(const std::string& digits) {
    for (char c : digits)
        if (c != '0') return false;
    return true;
}

// Drops leading zeros; "0" when nothing is left.
std::string withoutLeadingZeros(std::string digits) {
    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    return digits.substr(first);
}

// The stored value seen as a decimal number: sign, integer and fraction
// digits, kept as text so that rounding and percent scaling are exact.
struct ValueParts {
    bool isNumber = false;
    bool minus = false;        // written with a leading "-"
    std::string intDigits;     // no sign, no leading zeros, "0" for none
    std::string fracDigits;    // after the point, as written
    bool hasFraction = false;  // the text has a decimal point

    bool isZero() const { return allZero(intDigits) && allZero(fracDigits); }
    bool negative() const { return minus && !isZero(); }
};

// Plain decimal text: an optional leading sign, digits, at most one point.
bool parsePlain(std::string_view text, ValueParts& v) {
    if (text.empty()) return false;
    std::size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        v.minus = text[0] == '-';
        i = 1;
    }
    std::string intPart, fracPart;
    bool point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (isDigit(c)) {
            (point ? fracPart : intPart) += c;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    v.isNumber = true;
    v.intDigits = withoutLeadingZeros(intPart);
    v.fracDigits = fracPart;
    v.hasFraction = point;
    return true;
}

// Exponent notation ("1E-3", "1.5e+20"), which writers use for very small and
// very large numbers, rewritten exactly as plain decimal digits.
bool parseExponent(std::string_view text, ValueParts& v) {
    std::size_t e = text.find_first_of("eE");
    if (e == std::string_view::npos || e + 1 >= text.size()) return false;
    ValueParts mantissa;
    if (!parsePlain(text.substr(0, e), mantissa)) return false;
    std::string_view mant = text.substr(0, e);
    bool anyDigit = false;
    for (char c : mant) anyDigit = anyDigit || isDigit(c);
    if (!anyDigit) return false;
    std::size_t i = e + 1;
    bool negativeExponent = false;
    if (text[i] == '+' || text[i] == '-') {
        negativeExponent = text[i] == '-';
        ++i;
    }
    if (i >= text.size()) return false;
    int exponent = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i])) return false;
        exponent = exponent * 10 + (text[i] - '0');
        if (exponent > kMaxDecimalExponent) return false;
    }
    if (negativeExponent) exponent = -exponent;

    std::string digits = (mantissa.intDigits == "0" ? std::string() : mantissa.intDigits) + mantissa.fracDigits;
    long point = static_cast<long>(mantissa.intDigits == "0" ? 0 : mantissa.intDigits.size()) + exponent;
    std::string intPart, fracPart;
    if (point <= 0) {
        fracPart = std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        intPart = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        intPart = digits.substr(0, static_cast<std::size_t>(point));
        fracPart = digits.substr(static_cast<std::size_t>(point));
    }
    while (!fracPart.empty() && fracPart.back() == '0') fracPart.pop_back();
    v = ValueParts{};
    v.isNumber = true;
    v.minus = mantissa.minus;
    v.intDigits = withoutLeadingZeros(intPart);
    v.fracDigits = fracPart;
    v.hasFraction = !fracPart.empty();
    return true;
}

ValueParts parseValue(std::string_view text) {
    ValueParts v;
    if (parsePlain(text, v)) return v;
    v = ValueParts{};
    if (parseExponent(text, v)) return v;
    return ValueParts{};
}

// Rounds |intDigits.fracDigits| half away from zero to `places` fraction
// digits; the fraction comes back exactly `places` long and a carry runs into
// the integer part.
void roundDigits(std::string& intDigits, std::string& fracDigits, std::size_t places) {
    bool up = fracDigits.size() > places && fracDigits[places] >= '5';
    fracDigits.resize(places, '0');
    if (!up) return;
    std::string all = intDigits + fracDigits;
    std::size_t i = all.size();
    while (i > 0) {
        --i;
        if (all[i] == '9') {
            all[i] = '0';
        } else {
            ++all[i];
            break;
        }
        if (i == 0) all.insert(all.begin(), '1');
    }
    intDigits = withoutLeadingZeros(all.substr(0, all.size() - places));
    fracDigits = all.substr(all.size() - places);
}

// The calendar view of a date serial number. The defaults stand for values
// that name no date.
struct DateParts {
    int year = 1970;
    int month = 1;
    int day = 1;
    int weekday = 4;  // 0 Sunday .. 6 Saturday; 1970-01-01 was a Thursday
    int hour = 0;
    int minute = 0;
    int second = 0;
    long long elapsedHours = 0;
    long long elapsedMinutes = 0;
};

// Days since 1970-01-01 to a proleptic Gregorian date.
void civilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

constexpr long long kDays1899_12_30 = -25569;  // 1900 system: serial n >= 61 is this day + n
constexpr long long kDays1904_01_01 = -24107;  // 1904 system: serial n is this day + n
constexpr long long kLastSerial1900 = 2958465;  // 9999-12-31
constexpr long long kLastSerial1904 = 2957003;  // 9999-12-31

// Sets the date fields for whole serial `n`; false when `n` names no date.
bool setDate(long long n, DateSystem system, DateParts& p) {
    long long days;
    if (system == DateSystem::Date1904) {
        if (n < 0 || n > kLastSerial1904) return false;
        days = kDays1904_01_01 + n;
    } else {
        if (n < 1 || n > kLastSerial1900) return false;
        if (n == 60) {
            // The 1900 system's fictitious leap day; it takes the weekday of
            // the day before, as the count that invented it does.
            p.year = 1900;
            p.month = 2;
            p.day = 29;
            p.weekday = 3;
            return true;
        }
        days = n < 60 ? kDays1899_12_30 + 1 + n : kDays1899_12_30 + n;
    }
    civilFromDays(days, p.year, p.month, p.day);
    p.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);
    return true;
}

DateParts dateParts(const ValueParts& v, DateSystem system) {
    DateParts p;
    if (!v.isNumber || v.negative() || v.intDigits.size() > 9) return p;
    long long n = std::strtoll(v.intDigits.c_str(), nullptr, 10);
    // A value below one day is a time of day without a date: it keeps the
    // default date but shows its time.
    bool timeOnly = system == DateSystem::Date1900 && n == 0;
    if (!timeOnly && !setDate(n, system, p)) return p;

    std::string fraction = "0." + v.fracDigits.substr(0, 20);
    double f = std::strtod(fraction.c_str(), nullptr);
    long long seconds = std::llround(f * 86400.0);
    if (seconds >= 86400) {
        // Rounded up to the next midnight.
        seconds = 0;
        ++n;
        if (!setDate(n, system, p)) {
            --n;
            seconds = 86399;
        }
    }
    p.hour = static_cast<int>(seconds / 3600);
    p.minute = static_cast<int>(seconds % 3600 / 60);
    p.second = static_cast<int>(seconds % 60);
    long long total = seconds + 86400 * n;
    p.elapsedHours = total / 3600;
    p.elapsedMinutes = total / 60;
    return p;
}

enum class TokenKind {
    Literal,       // text as it stands
    ValueText,     // "@": the stored text, or a number's General text
    Number,        // a run of digit placeholders (with its decimal point and exponent)
    Percent,
    Year2, Year4,
    Month, Month2, MonthAbbr, MonthName, MonthInitial,
    Day, Day2, WeekdayAbbr, WeekdayName,
    Hour, Hour2, Minute, Second, Second2,
    AmPm, AP,
    ElapsedHours, ElapsedMinutes,
};

struct Token {
    TokenKind kind;
    std::string text;              // a literal's text; a number's placeholders ("0" and "#")
    bool ownsDecimalPoint = false; // the section's decimal point follows this number
};

// What the placeholders of the chosen section ask of the number.
struct NumberSpec {
    bool showMinus = true;
    bool grouping = false;
    bool zeroShows0 = false;
    int minimumIntegerDigits = 0;
    bool hasDecimalPoint = false;
    int decimals = 0;
    bool scientific = false;
    char exponentCharacter = 'E';
    int integerPlaceholders = 1;
    int exponentDigits = 0;
    bool percent = false;
};

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

std::string nextCharacter(std::string_view s, std::size_t i) {
    std::size_t n = utf8Length(static_cast<unsigned char>(s[i]));
    return std::string(s.substr(i, std::min(n, s.size() - i)));
}

std::size_t runLength(std::string_view s, std::size_t i, char c) {
    std::size_t j = i;
    while (j < s.size() && s[j] == c) ++j;
    return j - i;
}

// What one section of a format code holds.
struct Section {
    std::vector<Token> tokens;
    NumberSpec spec;           // what its placeholders ask of the number
    bool hasExponent = false;
    bool hasPercent = false;
};

// Reads one section into tokens; nothing on a format error.
std::optional<Section> tokenize(std::string_view s, bool isNumber, bool negative) {
    Section found;
    std::vector<Token>& tokens = found.tokens;
    NumberSpec& spec = found.spec;
    bool& hasExponent = found.hasExponent;
    bool& hasPercent = found.hasPercent;
    bool afterNumber = false;  // the last token is a number (with its point, exponent or percent)
    auto literal = [&](std::string text) {
        if (!tokens.empty() && tokens.back().kind == TokenKind::Literal) {
            tokens.back().text += text;
        } else {
            tokens.push_back({TokenKind::Literal, std::move(text)});
        }
        afterNumber = false;
    };
    auto add = [&](TokenKind kind) {
        tokens.push_back({kind, {}});
        afterNumber = false;
    };
    auto countPlaceholders = [&](std::size_t& i) {
        int count = 0;
        char last = 0;
        while (i < s.size() && (s[i] == '0' || s[i] == '#')) {
            last = s[i];
            ++count;
            ++i;
        }
        return last == '#' ? 0 : count;
    };

    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            std::size_t close = s.find('"', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            literal(std::string(s.substr(i + 1, close - i - 1)));
            i = close + 1;
        } else if (c == '_') {
            if (i + 1 < s.size()) {
                std::string next = nextCharacter(s, i + 1);
                literal(negative ? next : " ");
                i += 1 + next.size();
            } else {
                literal("_");
                ++i;
            }
        } else if (c == '\\') {
            // The escape character: the next character is shown as it is.
            if (i + 1 < s.size()) {
                std::string next = nextCharacter(s, i + 1);
                literal(next);
                i += 1 + next.size();
            } else {
                ++i;
            }
        } else if (c == '[') {
            std::size_t close = s.find(']', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            std::string_view inside = s.substr(i + 1, close - i - 1);
            if (inside == "h" || inside == "hh") {
                add(TokenKind::ElapsedHours);
            } else if (inside == "m" || inside == "mm") {
                add(TokenKind::ElapsedMinutes);
            } else if (!inside.empty() && inside[0] == '$') {
                // A locale tag: "[$€-407]" shows its currency text, up to the
                // locale after the "-"; "[$-409]" shows nothing.
                const std::string_view text = inside.substr(1, inside.find('-', 1) - 1);
                if (!text.empty()) literal(std::string(text));
            }
            // Colours, conditions and locales alone are dropped and leave the
            // previous token where it was.
            i = close + 1;
        } else if (c == '0' || c == '#') {
            std::string placeholders;
            bool comma = false;
            std::string commas;  // shown as literals when the value is not a number
            while (i < s.size() && (s[i] == '0' || s[i] == '#' || s[i] == ',')) {
                if (s[i] == ',') {
                    comma = true;
                    commas += ',';
                } else {
                    placeholders += s[i];
                }
                ++i;
            }
            if (!isNumber) {
                if (!commas.empty()) literal(commas);
                continue;
            }
            spec.integerPlaceholders = static_cast<int>(placeholders.size());
            spec.minimumIntegerDigits = placeholders.front() == '0' ? spec.integerPlaceholders : 0;
            spec.zeroShows0 = placeholders.back() == '0';
            spec.grouping = spec.grouping || comma;
            tokens.push_back({TokenKind::Number, placeholders});
            afterNumber = true;
        } else if (c == '.') {
            if (isNumber && !spec.hasDecimalPoint && (afterNumber || tokens.empty())) {
                if (tokens.empty()) tokens.push_back({TokenKind::Number, {}});
                tokens.back().ownsDecimalPoint = true;
                spec.hasDecimalPoint = true;
                ++i;
                spec.decimals = countPlaceholders(i);
                afterNumber = true;
            } else {
                literal(".");
                ++i;
            }
        } else if (c == 'E' || c == 'e') {
            if (!isNumber) {
                ++i;
                continue;
            }
            bool atEnd = i + 1 == s.size();
            if (!(afterNumber || tokens.empty()) || !(atEnd || s[i + 1] == '+')) return std::nullopt;
            spec.scientific = true;
            hasExponent = true;
            spec.exponentCharacter = c;
            i += atEnd ? 1 : 2;
            spec.exponentDigits = countPlaceholders(i);
            afterNumber = !tokens.empty();
        } else if (c == '%') {
            ++i;
            if (!isNumber) continue;
            if (!(afterNumber || tokens.empty())) return std::nullopt;
            tokens.push_back({TokenKind::Percent, "%"});
            hasPercent = true;
            afterNumber = false;
        } else if (c == 'y') {
            std::size_t n = runLength(s, i, 'y');
            i += n;
            while (n > 0) {
                if (n >= 4) {
                    add(TokenKind::Year4);
                    n -= 4;
                } else if (n >= 2) {
                    add(TokenKind::Year2);
                    n -= 2;
                } else {
                    return std::nullopt;
                }
            }
        } else if (c == 'm') {
            std::size_t n = runLength(s, i, 'm');
            i += n;
            static const TokenKind byLength[] = {TokenKind::Month, TokenKind::Month2, TokenKind::MonthAbbr,
                                                 TokenKind::MonthName, TokenKind::MonthInitial};
            while (n > 0) {
                std::size_t take = std::min<std::size_t>(n, 5);
                add(byLength[take - 1]);
                n -= take;
            }
        } else if (c == 'd') {
            std::size_t n = runLength(s, i, 'd');
            i += n;
            static const TokenKind byLength[] = {TokenKind::Day, TokenKind::Day2, TokenKind::WeekdayAbbr,
                                                 TokenKind::WeekdayName};
            while (n > 0) {
                std::size_t take = std::min<std::size_t>(n, 4);
                add(byLength[take - 1]);
                n -= take;
            }
        } else if (c == 'h' || c == 's') {
            std::size_t n = runLength(s, i, c);
            i += n;
            while (n > 0) {
                std::size_t take = std::min<std::size_t>(n, 2);
                if (c == 'h') {
                    add(take == 2 ? TokenKind::Hour2 : TokenKind::Hour);
                } else {
                    add(take == 2 ? TokenKind::Second2 : TokenKind::Second);
                }
                n -= take;
            }
        } else if (s.substr(i, 5) == "AM/PM") {
            add(TokenKind::AmPm);
            i += 5;
        } else if (s.substr(i, 3) == "A/P") {
            add(TokenKind::AP);
            i += 3;
        } else if (c == '@') {
            tokens.push_back({TokenKind::ValueText, {}});
            afterNumber = false;
            ++i;
        } else {
            std::string ch = nextCharacter(s, i);
            literal(ch);
            i += ch.size();
        }
    }
    return found;
}

bool isLiteral(TokenKind k) { return k == TokenKind::Literal || k == TokenKind::ValueText; }

// "m" and "mm" next to hours or seconds mean minutes.
void markMinutes(std::vector<Token>& tokens) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::Month && tokens[i].kind != TokenKind::Month2) continue;
        bool minute = false;
        for (std::size_t j = i; j-- > 0;) {
            if (isLiteral(tokens[j].kind)) continue;
            TokenKind k = tokens[j].kind;
            minute = k == TokenKind::Hour || k == TokenKind::Hour2 || k == TokenKind::ElapsedHours;
            break;
        }
        if (!minute) {
            for (std::size_t j = i + 1; j < tokens.size(); ++j) {
                if (isLiteral(tokens[j].kind)) continue;
                minute = tokens[j].kind == TokenKind::Second || tokens[j].kind == TokenKind::Second2;
                break;
            }
        }
        if (minute) tokens[i].kind = TokenKind::Minute;
    }
}

// The number after percent scaling and rounding, before any placeholder
// layout.
struct RoundedNumber {
    bool negative = false;
    std::string intDigits;  // absolute, "0" for zero
    std::string decimals;   // "", "." or "." and digits
};

RoundedNumber roundNumber(const ValueParts& v, const NumberSpec& spec) {
    std::string intDigits = v.intDigits;
    std::string frac = v.fracDigits;
    if (spec.percent) {
        std::string moved = frac.substr(0, std::min<std::size_t>(2, frac.size()));
        moved.resize(2, '0');
        intDigits = withoutLeadingZeros(intDigits + moved);
        frac = frac.size() > 2 ? frac.substr(2) : std::string();
    }
    RoundedNumber r;
    if (spec.hasDecimalPoint && spec.decimals >= 1) {
        roundDigits(intDigits, frac, static_cast<std::size_t>(spec.decimals));
        r.decimals = "." + frac;
    } else if (spec.hasDecimalPoint && v.hasFraction) {
        roundDigits(intDigits, frac, 6);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        r.decimals = "." + frac;
    } else {
        roundDigits(intDigits, frac, 0);
        if (spec.hasDecimalPoint) r.decimals = ".";
    }
    r.intDigits = intDigits;
    r.negative = v.minus && !(allZero(intDigits) && allZero(frac));
    return r;
}

std::string groupThousands(const std::string& digits) {
    std::string out;
    std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// One number token that holds the whole number.
std::string renderWholeNumber(const RoundedNumber& r, const NumberSpec& spec) {
    std::string out;
    if (r.negative && spec.showMinus) out += '-';
    std::string digits;
    if (r.intDigits == "0") {
        if (spec.zeroShows0) digits = "0";
    } else {
        digits = r.intDigits;
    }
    if (!digits.empty()) {
        if (spec.grouping && digits.size() >= 4) {
            digits = groupThousands(digits);
        } else if (static_cast<int>(digits.size()) < spec.minimumIntegerDigits) {
            digits.insert(0, static_cast<std::size_t>(spec.minimumIntegerDigits) - digits.size(), '0');
        }
    }
    return out + digits + r.decimals;
}

// Several number tokens split by literals ("000-00-0000", "(000) 000-0000"):
// the digits fill the placeholders from the right, and the first group takes
// whatever digits are left over. Outputs are indexed like `tokens`.
void renderSplitNumber(const RoundedNumber& r, const NumberSpec& spec, const std::vector<Token>& tokens,
                       std::vector<std::string>& outputs) {
    std::string left = r.intDigits == "0" ? std::string() : r.intDigits;
    std::size_t first = tokens.size();
    for (std::size_t t = tokens.size(); t-- > 0;) {
        if (tokens[t].kind != TokenKind::Number) continue;
        first = t;
        std::string out;
        const std::string& pattern = tokens[t].text;
        for (std::size_t p = pattern.size(); p-- > 0;) {
            if (!left.empty()) {
                out.insert(out.begin(), left.back());
                left.pop_back();
            } else if (pattern[p] == '0') {
                out.insert(out.begin(), '0');
            }
        }
        outputs[t] = out + (tokens[t].ownsDecimalPoint ? r.decimals : std::string());
    }
    if (first < tokens.size()) {
        outputs[first] = left + outputs[first];
        if (r.negative && spec.showMinus) outputs[first].insert(0, "-");
    }
}

std::string renderScientific(const ValueParts& v, const NumberSpec& spec) {
    // Significant digits from the first non-zero one, and the exponent of
    // the first of them.
    std::string sig;
    int e;
    if (v.intDigits != "0") {
        sig = v.intDigits + v.fracDigits;
        e = static_cast<int>(v.intDigits.size()) - 1;
    } else {
        std::size_t nz = v.fracDigits.find_first_not_of('0');
        if (nz == std::string::npos) {
            sig = "0";
            e = 0;
        } else {
            sig = v.fracDigits.substr(nz);
            e = -static_cast<int>(1 + nz);
        }
    }
    std::string mantissa, frac;
    int k = 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (e < 0) {
            k = 1;
        } else if (spec.integerPlaceholders <= e) {
            k = spec.integerPlaceholders;
        } else {
            k = e >= 2 ? e : 1;
        }
        k = std::max(1, std::min(k, static_cast<int>(sig.size())));
        mantissa = sig.substr(0, static_cast<std::size_t>(k));
        frac = sig.substr(static_cast<std::size_t>(k));
        std::size_t places = spec.decimals >= 1 ? static_cast<std::size_t>(spec.decimals) : 6;
        roundDigits(mantissa, frac, places);
        if (spec.decimals < 1)
            while (!frac.empty() && frac.back() == '0') frac.pop_back();
        if (static_cast<int>(mantissa.size()) <= k) break;
        // A carry gave the mantissa one more digit (9.999 -> 10.00): it
        // becomes 1 and the exponent grows by one.
        sig = "1";
        e += 1;
    }
    std::string out;
    if (v.negative() && spec.showMinus) out += '-';
    out += mantissa + "." + frac;
    out += spec.exponentCharacter;
    out += e < 0 ? '-' : '+';
    std::string exponent = std::to_string(std::abs(e) - k + 1);
    if (spec.exponentDigits >= 1 && static_cast<int>(exponent.size()) < spec.exponentDigits)
        exponent.insert(0, static_cast<std::size_t>(spec.exponentDigits) - exponent.size(), '0');
    return out + exponent;
}

std::vector<std::string_view> splitSections(std::string_view code) {
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    while (true) {
        std::size_t semi = code.find(';', start);
        if (semi == std::string_view::npos) {
            sections.push_back(code.substr(start));
            return sections;
        }
        sections.push_back(code.substr(start, semi - start));
        start = semi + 1;
    }
}

std::string twoDigits(long long n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

const char* const kMonthAbbr[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthName[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdayAbbr[] = {"Sun", "Mon", "Tues", "Wed", "Thur", "Fri", "Sat"};
const char* const kWeekdayName[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool isNumberText(std::string_view text) {
    return !text.empty() && parseValue(text).isNumber;
}

}  // namespace

std::string GeneralNumberText(std::string_view valueText) {
    if (!isNumberText(valueText)) return std::string(valueText);
    bool anyDigit = false;
    for (char c : valueText) anyDigit = anyDigit || isDigit(c);
    if (!anyDigit) return std::string(valueText);
    double d = 0;
    // from_chars takes no leading "+"; the text is otherwise plain.
    std::string_view digits = valueText[0] == '+' ? valueText.substr(1) : valueText;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(d)) return std::string(valueText);
    return SheetNumberText(d);
}

std::string SheetNumberText(double value) {
    if (value == 0) return "0";  // also turns -0 into "0"
    if (!std::isfinite(value)) return pf::shortestNumberText(value);
    char buffer[64];
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-9 && magnitude < 1e21)) {
        // Scientific by name: left to choose, to_chars writes the plain
        // digits of the binary value when they are no longer.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        return std::string(buffer, r.ptr);
    }
    // The shortest digits that read back to the value ("d.ddde+XX"), laid
    // out in plain notation: past the digits only zeros, never the binary
    // value's further digits.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(r.ptr - buffer));
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c >= '0' && c <= '9') digits += c;
    int exponent = 0;
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    const long point = 1L + exponent;  // digits before the decimal point
    std::string out = value < 0 ? "-" : "";
    if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

const char* BuiltInNumberFormat(int id) {
    switch (id) {
        case 0: return "General";
        case 1: return "0";
        case 2: return "0.00";
        case 3: return "#,##0";
        case 4: return "#,##0.00";
        case 9: return "0%";
        case 10: return "0.00%";
        case 11: return "0.00E+00";
        case 12: return "# ?/?";
        case 13: return "# ?" "?/?" "?";
        case 14: return "mm-dd-yy";
        case 15: return "d-mmm-yy";
        case 16: return "d-mmm";
        case 17: return "mmm-yy";
        case 18: return "h:mm AM/PM";
        case 19: return "h:mm:ss AM/PM";
        case 20: return "h:mm";
        case 21: return "h:mm:ss";
        case 22: return "m/d/yy h:mm";
        case 37: return "#,##0 ;(#,##0)";
        case 38: return "#,##0 ;[Red](#,##0)";
        case 39: return "#,##0.00;(#,##0.00)";
        case 40: return "#,##0.00;[Red](#,##0.00)";
        case 45: return "mm:ss";
        case 46: return "[h]:mm:ss";
        case 47: return "mmss.0";
        case 48: return "##0.0E+0";
        case 49: return "@";
        default: return nullptr;
    }
}

bool RenderNumberFormat(std::string_view formatCode, std::string_view valueText, std::string& output,
                        int32_t& category, DateSystem dateSystem) {
    if (formatCode.empty()) return false;
    const ValueParts value = parseValue(valueText);
    std::vector<std::string_view> sections = splitSections(formatCode);

    std::size_t chosen = 0;
    if (value.isNumber) {
        bool positive = !value.minus && !value.isZero();
        if (sections.size() == 4) {
            chosen = positive ? 0 : value.negative() ? 1 : 2;
        } else if (sections.size() == 3) {
            chosen = value.negative() ? 1 : value.isZero() ? 2 : 0;
        } else if (sections.size() == 2) {
            chosen = value.negative() ? 1 : 0;
        }
    } else if (sections.size() == 4) {
        chosen = 3;
    }
    std::string_view section = sections[chosen];
    if (section.empty()) return false;

    if (section == "General") {
        output = GeneralNumberText(valueText);
        category = kNumberFormatText;
        return true;
    }

    std::optional<Section> read = tokenize(section, value.isNumber, value.negative());
    if (!read || read->tokens.empty()) return false;
    std::vector<Token>& tokens = read->tokens;
    NumberSpec& spec = read->spec;
    // The negative section shows the sign its own way, if at all.
    spec.showMinus = chosen != 1;

    if (read->hasPercent) {
        if (read->hasExponent) {
            for (Token& t : tokens)
                if (t.kind == TokenKind::Percent) t.kind = TokenKind::Literal;
        } else {
            spec.percent = true;
        }
    }
    markMinutes(tokens);

    bool twelveHour = false;
    int numberTokens = 0;
    for (const Token& t : tokens) {
        twelveHour = twelveHour || t.kind == TokenKind::AmPm || t.kind == TokenKind::AP;
        if (t.kind == TokenKind::Number) ++numberTokens;
    }

    std::vector<std::string> numberOutputs(tokens.size());
    if (value.isNumber && numberTokens > 0) {
        if (spec.scientific) {
            std::string text = renderScientific(value, spec);
            for (std::size_t t = 0; t < tokens.size(); ++t)
                if (tokens[t].kind == TokenKind::Number) numberOutputs[t] = text;
        } else {
            RoundedNumber r = roundNumber(value, spec);
            if (numberTokens == 1) {
                for (std::size_t t = 0; t < tokens.size(); ++t)
                    if (tokens[t].kind == TokenKind::Number) numberOutputs[t] = renderWholeNumber(r, spec);
            } else {
                renderSplitNumber(r, spec, tokens, numberOutputs);
            }
        }
    }

    const DateParts d = dateParts(value, dateSystem);
    const int hour = twelveHour ? (d.hour % 12 == 0 ? 12 : d.hour % 12) : d.hour;
    std::string out;
    int32_t cat = kNumberFormatText;
    auto date = [&] { cat = kNumberFormatDate; };
    auto time = [&] {
        if (cat != kNumberFormatDate) cat = kNumberFormatTime;
    };
    auto duration = [&] {
        if (cat != kNumberFormatTime) cat = kNumberFormatDuration;
    };
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const Token& tok = tokens[t];
        switch (tok.kind) {
            case TokenKind::Literal: out += tok.text; break;
            // A number in a Text-format cell shows as the General format shows it.
            case TokenKind::ValueText: out += value.isNumber ? GeneralNumberText(valueText) : std::string(valueText); break;
            case TokenKind::Number:
                out += numberOutputs[t];
                cat = kNumberFormatDecimal;
                break;
            case TokenKind::Percent: out += '%'; break;
            case TokenKind::Year2: out += twoDigits(d.year % 100); date(); break;
            case TokenKind::Year4: {
                std::string y = std::to_string(d.year);
                out += std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
                date();
                break;
            }
            case TokenKind::Month: out += std::to_string(d.month); date(); break;
            case TokenKind::Month2: out += twoDigits(d.month); date(); break;
            case TokenKind::MonthAbbr: out += kMonthAbbr[d.month - 1]; date(); break;
            case TokenKind::MonthName: out += kMonthName[d.month - 1]; date(); break;
            case TokenKind::MonthInitial: out += kMonthName[d.month - 1][0]; date(); break;
            case TokenKind::Day: out += std::to_string(d.day); date(); break;
            case TokenKind::Day2: out += twoDigits(d.day); date(); break;
            case TokenKind::WeekdayAbbr: out += kWeekdayAbbr[d.weekday]; date(); break;
            case TokenKind::WeekdayName: out += kWeekdayName[d.weekday]; date(); break;
            case TokenKind::Hour: out += std::to_string(hour); time(); break;
            case TokenKind::Hour2: out += twoDigits(hour); time(); break;
            case TokenKind::Minute: out += twoDigits(d.minute); time(); break;
            case TokenKind::Second: out += std::to_string(d.second); time(); break;
            case TokenKind::Second2: out += twoDigits(d.second); time(); break;
            case TokenKind::AmPm: out += d.hour < 12 ? "AM" : "PM"; break;
            case TokenKind::AP: out += d.hour < 12 ? "A" : "P"; break;
            case TokenKind::ElapsedHours: out += std::to_string(d.elapsedHours); duration(); break;
            case TokenKind::ElapsedMinutes: out += std::to_string(d.elapsedMinutes); duration(); break;
        }
    }
    if (cat == kNumberFormatDecimal && out.find_first_not_of("0123456789+-") == std::string::npos)
        cat = kNumberFormatInteger;
    output = std::move(out);
    category = cat;
    return true;
}
