#include "core/sheets/NumberFormatCode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Exponents beyond any double's: such text is not taken as a number, so a
// hostile "1E+999999" cannot make a million-digit string.
constexpr int kMaxDecimalExponent = 400;
// A chosen denominator has at most this many digits (more would overflow its
// arithmetic); places past them show as their placeholders do.
constexpr int kMaxDenominatorPlaces = 9;
// Time is rounded to at most milliseconds, as spreadsheet programs keep it;
// places of a second past them show 0.
constexpr int kMaxSecondDecimals = 3;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isPlaceholder(char c) { return c == '0' || c == '#' || c == '?'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view s, std::size_t i, std::string_view word) {
    if (s.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (lower(s[i + k]) != word[k]) return false;
    return true;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

std::string_view nextCharacter(std::string_view s, std::size_t i) {
    return s.substr(i, std::min(utf8Length(static_cast<unsigned char>(s[i])), s.size() - i));
}

std::size_t runLengthNoCase(std::string_view s, std::size_t i, char c) {
    std::size_t j = i;
    while (j < s.size() && lower(s[j]) == c) ++j;
    return j - i;
}

// A number as its decimal digits, so that rounding, percent and thousands
// scaling work on the digits as written (2.675 rounds to 2.68).
struct Decimal {
    bool minus = false;       // written with a "-" (also "-0")
    std::string_view digits;  // significant digits: no leading or trailing zeros; empty for zero
    int point = 0;            // the value is 0.DIGITS times ten to this power

    bool isZero() const { return digits.empty(); }
    bool negative() const { return minus && !digits.empty(); }
    // The digit `index` places after the first significant one ('0' outside).
    char at(long index) const {
        return index >= 0 && index < static_cast<long>(digits.size()) ? digits[static_cast<std::size_t>(index)] : '0';
    }
};

// The shortest digits that read back to `value` (as SheetNumberText writes
// them), kept in `store`.
Decimal decimalOf(double value, char (&store)[32]) {
    Decimal d;
    d.minus = value < 0;
    if (value == 0) return d;
    char text[40];
    const auto r = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
    std::size_t n = 0;
    const char* p = text;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (isDigit(*p)) store[n++] = *p;
    int exponent = 0;
    if (p < r.ptr) {
        ++p;
        const bool down = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        std::from_chars(p, r.ptr, exponent);
        if (down) exponent = -exponent;
    }
    while (n > 0 && store[n - 1] == '0') --n;
    d.digits = std::string_view(store, n);
    d.point = exponent + 1;
    return d;
}

// A number's text: an optional sign, digits with at most one ".", and an
// optional exponent ("1E-3", "1.5e+20") of at most kMaxDecimalExponent. The
// significant digits are kept in `store`. False for any other text.
bool decimalOfText(std::string_view text, std::string& store, Decimal& d) {
    std::size_t i = 0;
    d = Decimal{};
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        d.minus = text[0] == '-';
        i = 1;
    }
    store.clear();
    long integerDigits = 0;
    bool point = false, anyDigit = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            anyDigit = true;
            store += c;
            if (!point) ++integerDigits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return false;
    long exponent = 0;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return false;
        ++i;
        bool down = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) down = text[i++] == '-';
        if (i >= text.size()) return false;
        for (; i < text.size(); ++i) {
            if (!isDigit(text[i])) return false;
            exponent = exponent * 10 + (text[i] - '0');
            if (exponent > kMaxDecimalExponent) return false;
        }
        if (down) exponent = -exponent;
    }
    std::size_t first = store.find_first_not_of('0');
    if (first == std::string::npos) {
        store.clear();
        d.digits = {};
        return true;
    }
    std::size_t last = store.find_last_not_of('0');
    d.digits = std::string_view(store).substr(first, last + 1 - first);
    d.point = static_cast<int>(integerDigits - static_cast<long>(first) + exponent);
    return true;
}

}  // namespace

std::string GeneralNumberText(std::string_view valueText) {
    std::string store;
    Decimal d;
    if (!decimalOfText(valueText, store, d)) return std::string(valueText);
    double value = 0;
    // from_chars takes no leading "+"; the text is otherwise plain.
    const std::string_view digits = valueText[0] == '+' ? valueText.substr(1) : valueText;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::string(valueText);
    return SheetNumberText(value);
}

namespace {

// |d| times ten to `shift`, rounded half away from zero to `places`
// decimals: its integer digits (none for zero) and exactly `places`
// fraction digits.
void roundDecimal(const Decimal& d, int shift, int places, std::string& integer, std::string& fraction) {
    const long point = static_cast<long>(d.point) + shift;
    integer.clear();
    fraction.clear();
    for (long i = 0; i < point; ++i) integer += d.at(i);
    for (long k = 0; k < places; ++k) fraction += d.at(point + k);
    if (d.at(point + places) < '5') return;
    for (std::size_t k = fraction.size(); k-- > 0;) {
        if (fraction[k] != '9') {
            ++fraction[k];
            return;
        }
        fraction[k] = '0';
    }
    for (std::size_t k = integer.size(); k-- > 0;) {
        if (integer[k] != '9') {
            ++integer[k];
            return;
        }
        integer[k] = '0';
    }
    integer.insert(integer.begin(), '1');
}

bool allZero(std::string_view digits) { return digits.find_first_not_of('0') == std::string_view::npos; }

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
    long long subsecond = 0;  // in units of 10^-secondDecimals of a second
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

long long powerOfTen(int n) {
    long long p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// The date and time of serial `v`, the time rounded to `secondDecimals`
// decimals of a second.
DateParts dateParts(const Decimal& v, DateSystem system, int secondDecimals) {
    DateParts p;
    if (v.negative() || v.point > 9) return p;
    long long n = 0;
    for (long i = 0; i < v.point; ++i) n = n * 10 + (v.at(i) - '0');
    // A value below one day is a time of day without a date: it keeps the
    // default date but shows its time.
    const bool timeOnly = system == DateSystem::Date1900 && n == 0;
    if (!timeOnly && !setDate(n, system, p)) return p;

    // The fraction of the day, read from its first 20 digits.
    char text[32] = "0.";
    std::size_t length = 2;
    for (long k = 0; k < 20; ++k) text[length++] = v.at(static_cast<long>(v.point) + k);
    double f = 0;
    std::from_chars(text, text + length, f);
    const long long unit = powerOfTen(secondDecimals);  // parts of a second
    const long long day = 86400 * unit;
    long long ticks = std::llround(f * 86400.0 * static_cast<double>(unit));
    if (ticks >= day) {
        // Rounded up to the next midnight.
        ticks = 0;
        ++n;
        if (!setDate(n, system, p)) {
            --n;
            ticks = day - 1;
        }
    }
    const long long seconds = ticks / unit;
    p.hour = static_cast<int>(seconds / 3600);
    p.minute = static_cast<int>(seconds % 3600 / 60);
    p.second = static_cast<int>(seconds % 60);
    p.subsecond = ticks % unit;
    const long long total = seconds + 86400 * n;
    p.elapsedHours = total / 3600;
    p.elapsedMinutes = total / 60;
    return p;
}

const char* const kMonthAbbr[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthName[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdayAbbr[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kWeekdayName[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

void appendNumber(std::string& out, long long n) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, r.ptr);
}

void appendTwoDigits(std::string& out, long long n) {
    if (n >= 0 && n < 10) out += '0';
    appendNumber(out, n);
}

// How a section compares a number to choose itself ("[<=9999999]").
struct Condition {
    enum class Op : unsigned char { None, Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
    Op op = Op::None;
    double limit = 0;

    bool holds(double v) const {
        switch (op) {
            case Op::None: return false;
            case Op::Less: return v < limit;
            case Op::LessEqual: return v <= limit;
            case Op::Greater: return v > limit;
            case Op::GreaterEqual: return v >= limit;
            case Op::Equal: return v == limit;
            case Op::NotEqual: return v != limit;
        }
        return false;
    }
    // Only negative numbers (and zero) pass: the section shows them without
    // their minus, as the negative section does.
    bool negativeOnly() const { return (op == Op::Less || op == Op::LessEqual) && limit <= 0; }
};

// "<=9999999" and the like; nothing for any other text.
Condition parseCondition(std::string_view s) {
    Condition c;
    std::size_t i = 0;
    if (s.starts_with("<=")) c.op = Condition::Op::LessEqual, i = 2;
    else if (s.starts_with(">=")) c.op = Condition::Op::GreaterEqual, i = 2;
    else if (s.starts_with("<>")) c.op = Condition::Op::NotEqual, i = 2;
    else if (s.starts_with("<")) c.op = Condition::Op::Less, i = 1;
    else if (s.starts_with(">")) c.op = Condition::Op::Greater, i = 1;
    else if (s.starts_with("=")) c.op = Condition::Op::Equal, i = 1;
    else return Condition{};
    std::string_view number = s.substr(i);
    if (number.starts_with('+')) number.remove_prefix(1);
    const auto r = std::from_chars(number.data(), number.data() + number.size(), c.limit);
    if (r.ec != std::errc() || r.ptr != number.data() + number.size() || !std::isfinite(c.limit)) return Condition{};
    return c;
}

enum class ItemKind : unsigned char {
    Literal,           // text as it stands
    ValueText,         // "@": the stored text, or a number's General text
    General,           // "General" within a section: the number's General text
    IntegerDigit,      // a digit place of the integer part (index: from the right)
    DecimalDigit,      // a digit place after the point (index: from the left)
    Point,             // the number's decimal point
    Comma,             // a "," among digit places: grouping or scaling, shown only for text
    Exponent,          // "E+" or "e+": the whole exponent (its digit places are ExponentDigit)
    ExponentDigit,     // a digit place of the exponent: shows nothing of its own
    Percent,
    NumeratorDigit,    // a digit place of a fraction's numerator (index: from the right)
    Slash,             // a fraction's "/"
    DenominatorDigit,  // a digit place of its denominator (index: from the left)
    DenominatorFixed,  // a denominator written as digits ("8" of "# ?/8"); text holds them
    Year2, Year4,
    Month, Month2, MonthAbbr, MonthName, MonthInitial,
    Day, Day2, WeekdayAbbr, WeekdayName,
    Hour, Hour2, Minute, Second, Second2,
    SecondFraction,    // ".0" after the seconds (index: its digit count)
    AmPm, AP,
    ElapsedHours, ElapsedMinutes,
};

bool isDateKind(ItemKind k) { return k >= ItemKind::Year2; }

struct Item {
    ItemKind kind;
    char placeholder = 0;  // digit places: '0', '#' or '?'; A/P: the case of A; Exponent: its letter
    char second = 0;       // A/P: the case of P; Exponent: '+' when written
    uint32_t index = 0;    // see ItemKind
    uint32_t start = 0;    // Literal, DenominatorFixed: its text in the section's text
    uint32_t length = 0;
};

enum class Layout : unsigned char {
    None,        // no digit places: the number shows only through General or "@"
    Plain,       // integer and decimal places
    Scientific,  // mantissa and exponent
    Fraction,    // integer (optional), numerator and denominator
};

}  // namespace

struct NumberFormatCode::Section {
    std::vector<Item> items;
    std::string text;           // the literals' text, items point into it
    bool error = false;         // unreadable for any value (an open quote or bracket, a lone "y")
    bool numberError = false;   // unreadable for a number (an exponent or percent sign out of place)
    bool textShows = false;     // a text value shows something through it
    bool generalOnly = false;   // "General" alone
    bool showsNumber = false;   // digit places or "General": a negative number writes its minus
    Condition condition;
    Layout layout = Layout::None;
    int integerPlaces = 0;      // integer digit places (mantissa places in scientific)
    int decimalPlaces = 0;
    int scale = 0;              // the number is shown times ten to this power (percent, thousands)
    bool grouping = false;
    // Scientific: decimals (0 when the last place is "#": up to six) and
    // exponent digits (0 when the last is "#").
    int scientificDecimals = 0;
    int exponentDigits = 0;
    char exponentCharacter = 'E';
    // Fraction
    int numeratorPlaces = 0;
    int denominatorPlaces = 0;
    long long fixedDenominator = 0;  // 0 when the denominator is chosen
    bool dates = false;
    bool twelveHour = false;
    int secondDecimals = 0;
    int32_t numberCategory = kNumberFormatText;  // before the integer check
    int32_t textCategory = kNumberFormatText;
};

namespace {

using Section = NumberFormatCode::Section;

void addLiteral(Section& s, std::string_view text) {
    if (text.empty()) return;
    if (!s.items.empty() && s.items.back().kind == ItemKind::Literal &&
        s.items.back().start + s.items.back().length == s.text.size()) {
        s.items.back().length += static_cast<uint32_t>(text.size());
    } else {
        Item item{ItemKind::Literal};
        item.start = static_cast<uint32_t>(s.text.size());
        item.length = static_cast<uint32_t>(text.size());
        s.items.push_back(item);
    }
    s.text.append(text);
}

void add(Section& s, ItemKind kind, char placeholder = 0) {
    Item item{kind};
    item.placeholder = placeholder;
    s.items.push_back(item);
}

bool isLiteralKind(ItemKind k) { return k == ItemKind::Literal || k == ItemKind::ValueText; }

// "m" and "mm" next to hours or seconds mean minutes.
void markMinutes(std::vector<Item>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind != ItemKind::Month && items[i].kind != ItemKind::Month2) continue;
        bool minute = false;
        for (std::size_t j = i; j-- > 0;) {
            if (isLiteralKind(items[j].kind)) continue;
            const ItemKind k = items[j].kind;
            minute = k == ItemKind::Hour || k == ItemKind::Hour2 || k == ItemKind::ElapsedHours;
            break;
        }
        if (!minute) {
            for (std::size_t j = i + 1; j < items.size(); ++j) {
                if (isLiteralKind(items[j].kind)) continue;
                minute = items[j].kind == ItemKind::Second || items[j].kind == ItemKind::Second2;
                break;
            }
        }
        if (minute) items[i].kind = ItemKind::Minute;
    }
}

// Whether an item shows anything for a value that is not a number: digit
// places and percent signs do not.
bool showsForText(const Item& item) {
    switch (item.kind) {
        case ItemKind::IntegerDigit: case ItemKind::DecimalDigit: case ItemKind::ExponentDigit:
        case ItemKind::NumeratorDigit: case ItemKind::DenominatorDigit: case ItemKind::Percent:
            return false;
        case ItemKind::Exponent: return item.second != 0;
        default: return true;
    }
}

bool isNumberItem(ItemKind k) {
    switch (k) {
        case ItemKind::IntegerDigit: case ItemKind::DecimalDigit: case ItemKind::Point: case ItemKind::Comma:
        case ItemKind::Exponent: case ItemKind::ExponentDigit: case ItemKind::NumeratorDigit: case ItemKind::Slash:
        case ItemKind::DenominatorDigit: case ItemKind::DenominatorFixed:
            return true;
        default:
            return false;
    }
}

// What the section leaves a value's category at, as its items come: a digit
// place makes it a decimal, a date field a date, a time field a time (unless
// a date), an elapsed field a duration (unless a time).
int32_t categoryOf(const std::vector<Item>& items, bool number) {
    int32_t cat = kNumberFormatText;
    for (const Item& item : items) {
        const ItemKind k = item.kind;
        if (isNumberItem(k)) {
            if (number) cat = kNumberFormatDecimal;
        } else if (k == ItemKind::Hour || k == ItemKind::Hour2 || k == ItemKind::Minute || k == ItemKind::Second ||
                   k == ItemKind::Second2 || k == ItemKind::SecondFraction) {
            if (cat != kNumberFormatDate) cat = kNumberFormatTime;
        } else if (k == ItemKind::ElapsedHours || k == ItemKind::ElapsedMinutes) {
            if (cat != kNumberFormatTime) cat = kNumberFormatDuration;
        } else if (isDateKind(k) && k != ItemKind::AmPm && k != ItemKind::AP) {
            cat = kNumberFormatDate;
        }
    }
    return cat;
}

// Reads one section's text.
Section compileSection(std::string_view s) {
    Section sec;
    if (s.empty()) return sec;
    bool afterNumber = false;  // the last item belongs to the number (a place, its point, exponent or scaling)
    bool seenPoint = false;
    bool seenExponent = false;
    int percents = 0;
    int scalingCommas = 0;
    std::size_t i = 0;
    auto literal = [&](std::string_view text) {
        addLiteral(sec, text);
        afterNumber = false;
    };
    while (i < s.size()) {
        const char c = s[i];
        const char lc = lower(c);
        if (c == '"') {
            const std::size_t close = s.find('"', i + 1);
            if (close == std::string_view::npos) {
                sec.error = true;
                return sec;
            }
            literal(s.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '_') {
            // Room for the next character: one blank in a message.
            if (i + 1 < s.size()) {
                literal(" ");
                i += 1 + nextCharacter(s, i + 1).size();
            } else {
                literal("_");
                ++i;
            }
        } else if (c == '*') {
            // A fill repeats its character across the column: nothing in a message.
            i += 1 + (i + 1 < s.size() ? nextCharacter(s, i + 1).size() : 0);
            afterNumber = false;
        } else if (c == '\\') {
            // The escape character: the next character is shown as it is.
            if (i + 1 < s.size()) {
                const std::string_view next = nextCharacter(s, i + 1);
                literal(next);
                i += 1 + next.size();
            } else {
                ++i;
            }
        } else if (c == '[') {
            const std::size_t close = s.find(']', i + 1);
            if (close == std::string_view::npos) {
                sec.error = true;
                return sec;
            }
            const std::string_view inside = s.substr(i + 1, close - i - 1);
            const std::size_t hs = runLengthNoCase(inside, 0, 'h');
            const std::size_t ms = runLengthNoCase(inside, 0, 'm');
            if ((hs == 1 || hs == 2) && hs == inside.size()) {
                add(sec, ItemKind::ElapsedHours);
                afterNumber = false;
            } else if ((ms == 1 || ms == 2) && ms == inside.size()) {
                add(sec, ItemKind::ElapsedMinutes);
                afterNumber = false;
            } else if (!inside.empty() && inside[0] == '$') {
                // A locale tag: "[$€-407]" shows its currency text, up to the
                // locale after the "-"; "[$-409]" shows nothing.
                const std::string_view text = inside.substr(1, inside.find('-', 1) - 1);
                if (!text.empty()) literal(text);
            } else if (!inside.empty() && (inside[0] == '<' || inside[0] == '>' || inside[0] == '=')) {
                const Condition condition = parseCondition(inside);
                if (condition.op != Condition::Op::None) sec.condition = condition;
            }
            // Colours and locales alone are dropped and leave the previous
            // item where it was.
            i = close + 1;
        } else if (isPlaceholder(c)) {
            // A run of digit places and commas. A comma between places
            // groups thousands (in the integer part); commas after the last
            // place scale the number down by a thousand each.
            const ItemKind kind = seenExponent ? ItemKind::ExponentDigit
                                  : seenPoint  ? ItemKind::DecimalDigit
                                               : ItemKind::IntegerDigit;
            std::size_t end = i;
            while (end < s.size() && (isPlaceholder(s[end]) || s[end] == ',')) ++end;
            std::size_t lastPlace = end;
            while (lastPlace > i && s[lastPlace - 1] == ',') --lastPlace;
            for (std::size_t k = i; k < end; ++k) {
                if (s[k] == ',') {
                    if (k >= lastPlace) ++scalingCommas;
                    else if (kind == ItemKind::IntegerDigit) sec.grouping = true;
                    add(sec, ItemKind::Comma);
                } else {
                    add(sec, kind, s[k]);
                }
            }
            i = end;
            afterNumber = true;
        } else if (c == '.') {
            if (!sec.items.empty() &&
                (sec.items.back().kind == ItemKind::Second || sec.items.back().kind == ItemKind::Second2) &&
                i + 1 < s.size() && s[i + 1] == '0') {
                std::size_t n = 0;
                while (i + 1 + n < s.size() && s[i + 1 + n] == '0') ++n;
                Item item{ItemKind::SecondFraction};
                item.index = static_cast<uint32_t>(n);
                sec.items.push_back(item);
                sec.secondDecimals = std::max(sec.secondDecimals, static_cast<int>(std::min<std::size_t>(n, kMaxSecondDecimals)));
                i += 1 + n;
                afterNumber = false;
            } else if (!seenPoint && !seenExponent && (afterNumber || sec.items.empty())) {
                add(sec, ItemKind::Point);
                seenPoint = true;
                afterNumber = true;
                ++i;
            } else {
                literal(".");
                ++i;
            }
        } else if (c == 'E' || c == 'e') {
            const bool atEnd = i + 1 == s.size();
            if (seenExponent || !(afterNumber || sec.items.empty()) || !(atEnd || s[i + 1] == '+')) {
                // Out of place: a number cannot be shown; text drops the letter.
                sec.numberError = true;
                ++i;
                continue;
            }
            Item item{ItemKind::Exponent};
            item.placeholder = c;
            item.second = atEnd ? 0 : '+';
            sec.items.push_back(item);
            sec.exponentCharacter = c;
            seenExponent = true;
            afterNumber = true;
            i += atEnd ? 1 : 2;
        } else if (c == '%') {
            if (!(afterNumber || sec.items.empty())) sec.numberError = true;
            add(sec, ItemKind::Percent);
            ++percents;
            afterNumber = false;
            ++i;
        } else if (c == '/' && afterNumber && !seenPoint && !seenExponent && !sec.items.empty() &&
                   sec.items.back().kind == ItemKind::IntegerDigit && i + 1 < s.size() &&
                   (isPlaceholder(s[i + 1]) || (s[i + 1] >= '1' && s[i + 1] <= '9'))) {
            // A fraction: the places just before the "/" are the numerator.
            for (std::size_t k = sec.items.size(); k-- > 0 && sec.items[k].kind == ItemKind::IntegerDigit;)
                sec.items[k].kind = ItemKind::NumeratorDigit;
            add(sec, ItemKind::Slash);
            ++i;
            if (isPlaceholder(s[i])) {
                while (i < s.size() && isPlaceholder(s[i])) add(sec, ItemKind::DenominatorDigit, s[i++]);
            } else {
                Item item{ItemKind::DenominatorFixed};
                item.start = static_cast<uint32_t>(sec.text.size());
                long long denominator = 0;
                while (i < s.size() && isDigit(s[i])) {
                    if (denominator < powerOfTen(kMaxDenominatorPlaces)) denominator = denominator * 10 + (s[i] - '0');
                    sec.text += s[i++];
                }
                item.length = static_cast<uint32_t>(sec.text.size() - item.start);
                sec.items.push_back(item);
                sec.fixedDenominator = std::max(1LL, denominator);
            }
            sec.layout = Layout::Fraction;
            afterNumber = true;
        } else if (lc == 'y') {
            std::size_t n = runLengthNoCase(s, i, 'y');
            i += n;
            while (n > 0) {
                if (n >= 4) {
                    add(sec, ItemKind::Year4);
                    n -= 4;
                } else if (n >= 2) {
                    add(sec, ItemKind::Year2);
                    n -= 2;
                } else {
                    sec.error = true;
                    return sec;
                }
            }
            afterNumber = false;
        } else if (lc == 'm') {
            std::size_t n = runLengthNoCase(s, i, 'm');
            i += n;
            static const ItemKind byLength[] = {ItemKind::Month, ItemKind::Month2, ItemKind::MonthAbbr,
                                                ItemKind::MonthName, ItemKind::MonthInitial};
            for (; n > 0; n -= std::min<std::size_t>(n, 5)) add(sec, byLength[std::min<std::size_t>(n, 5) - 1]);
            afterNumber = false;
        } else if (lc == 'd') {
            std::size_t n = runLengthNoCase(s, i, 'd');
            i += n;
            static const ItemKind byLength[] = {ItemKind::Day, ItemKind::Day2, ItemKind::WeekdayAbbr,
                                                ItemKind::WeekdayName};
            for (; n > 0; n -= std::min<std::size_t>(n, 4)) add(sec, byLength[std::min<std::size_t>(n, 4) - 1]);
            afterNumber = false;
        } else if (lc == 'h' || lc == 's') {
            std::size_t n = runLengthNoCase(s, i, lc);
            i += n;
            for (; n > 0; n -= std::min<std::size_t>(n, 2)) {
                const bool two = n >= 2;
                add(sec, lc == 'h' ? (two ? ItemKind::Hour2 : ItemKind::Hour) : (two ? ItemKind::Second2 : ItemKind::Second));
            }
            afterNumber = false;
        } else if (startsWithNoCase(s, i, "am/pm")) {
            add(sec, ItemKind::AmPm);
            sec.twelveHour = true;
            i += 5;
            afterNumber = false;
        } else if (startsWithNoCase(s, i, "a/p")) {
            Item item{ItemKind::AP};
            item.placeholder = c == 'a' ? 'a' : 'A';
            item.second = s[i + 2] == 'p' ? 'p' : 'P';
            sec.items.push_back(item);
            sec.twelveHour = true;
            i += 3;
            afterNumber = false;
        } else if (startsWithNoCase(s, i, "general")) {
            add(sec, ItemKind::General);
            i += 7;
            afterNumber = false;
        } else if (c == '@') {
            add(sec, ItemKind::ValueText);
            ++i;
            afterNumber = false;
        } else {
            literal(nextCharacter(s, i));
            i += nextCharacter(s, i).size();
        }
    }

    if (seenExponent) {
        // Beside an exponent a percent sign is only a character.
        for (Item& item : sec.items)
            if (item.kind == ItemKind::Percent) item.kind = ItemKind::Literal, item.start = static_cast<uint32_t>(sec.text.size()), item.length = 1;
        if (percents > 0) sec.text += '%';
        percents = 0;
    }
    markMinutes(sec.items);

    // Number the places: integer and numerator places from the right,
    // decimal and denominator places from the left.
    int exponentPlaces = 0;
    char lastDecimal = 0, lastExponent = 0;
    for (auto it = sec.items.rbegin(); it != sec.items.rend(); ++it) {
        if (it->kind == ItemKind::IntegerDigit) it->index = static_cast<uint32_t>(sec.integerPlaces++);
        if (it->kind == ItemKind::NumeratorDigit) it->index = static_cast<uint32_t>(sec.numeratorPlaces++);
    }
    for (Item& item : sec.items) {
        if (item.kind == ItemKind::DecimalDigit) {
            item.index = static_cast<uint32_t>(sec.decimalPlaces++);
            lastDecimal = item.placeholder;
        } else if (item.kind == ItemKind::DenominatorDigit) {
            item.index = static_cast<uint32_t>(sec.denominatorPlaces++);
        } else if (item.kind == ItemKind::ExponentDigit) {
            ++exponentPlaces;
            lastExponent = item.placeholder;
        }
        if (isDateKind(item.kind)) sec.dates = true;
        if (showsForText(item)) sec.textShows = true;
        if (item.kind == ItemKind::General || item.kind == ItemKind::IntegerDigit ||
            item.kind == ItemKind::DecimalDigit || item.kind == ItemKind::NumeratorDigit)
            sec.showsNumber = true;
    }
    if (sec.layout != Layout::Fraction) {
        if (seenExponent) {
            sec.layout = Layout::Scientific;
            sec.scientificDecimals = lastDecimal == '#' ? 0 : sec.decimalPlaces;
            sec.exponentDigits = lastExponent == '#' ? 0 : exponentPlaces;
        } else if (sec.integerPlaces > 0 || seenPoint) {
            sec.layout = Layout::Plain;
        }
    }
    if (sec.layout == Layout::Fraction) sec.denominatorPlaces = std::min(sec.denominatorPlaces, kMaxDenominatorPlaces);
    sec.scale = 2 * percents - 3 * scalingCommas;
    sec.generalOnly = sec.items.size() == 1 && sec.items[0].kind == ItemKind::General;
    sec.numberCategory = categoryOf(sec.items, true);
    sec.textCategory = categoryOf(sec.items, false);
    return sec;
}

// The code split at its ";"s, those in quotes or after a "\" aside.
std::vector<std::string_view> splitSections(std::string_view code) {
    std::vector<std::string_view> sections;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;  // the next character is this one's
        } else if (c == ';') {
            sections.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    sections.push_back(code.substr(start));
    return sections;
}

// The best fraction p/q for `f` with q at most `maxDenominator`: the
// continued fraction's convergents and the semiconvergent between the last two.
void bestFraction(double f, long long maxDenominator, long long& numerator, long long& denominator) {
    long long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double x = f;
    for (int step = 0; step < 64; ++step) {
        const double a = std::floor(x);
        // The largest term that keeps the denominator within bounds.
        const long long most = q1 == 0 ? maxDenominator : (maxDenominator - q0) / q1;
        if (a > static_cast<double>(most)) {
            // The semiconvergent with the largest term that fits, when it is
            // nearer than the last convergent.
            const long long ps = p0 + most * p1, qs = q0 + most * q1;
            if (q1 == 0 || (qs > 0 && std::fabs(f - static_cast<double>(ps) / static_cast<double>(qs)) <
                                          std::fabs(f - static_cast<double>(p1) / static_cast<double>(q1)))) {
                p1 = ps;
                q1 = qs;
            }
            break;
        }
        const long long ai = static_cast<long long>(a);
        const long long p2 = p0 + ai * p1, q2 = q0 + ai * q1;
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        const double rest = x - a;
        if (rest < 1e-12) break;
        x = 1 / rest;
    }
    numerator = p1;
    denominator = q1 > 0 ? q1 : 1;
}

}  // namespace

// A value as rendering reads it.
struct NumberFormatCode::Value {
    bool isNumber = false;
    Decimal decimal;
    double number = 0;           // its double, where known (conditions compare it)
    std::string_view text;       // the stored text, when the value came as text
    bool fromText = false;
};

NumberFormatCode::NumberFormatCode() = default;
NumberFormatCode::~NumberFormatCode() = default;
NumberFormatCode::NumberFormatCode(NumberFormatCode&&) noexcept = default;
NumberFormatCode& NumberFormatCode::operator=(NumberFormatCode&&) noexcept = default;

NumberFormatCode::NumberFormatCode(std::string_view code) {
    if (code.empty()) return;
    for (std::string_view part : splitSections(code)) {
        sections_.push_back(compileSection(part));
        conditions_ = conditions_ || sections_.back().condition.op != Condition::Op::None;
        needsDouble_ = needsDouble_ || sections_.back().layout == Layout::Fraction;
    }
    needsDouble_ = needsDouble_ || conditions_;
    general_ = sections_.size() == 1 && sections_[0].generalOnly;
}

bool NumberFormatCode::render(double value, std::string& output, int32_t& category, DateSystem dateSystem) const {
    if (!std::isfinite(value)) return false;
    char store[32];
    Value v;
    v.isNumber = true;
    v.decimal = decimalOf(value, store);
    v.number = value;
    return renderValue(v, output, category, dateSystem);
}

bool NumberFormatCode::render(std::string_view valueText, std::string& output, int32_t& category,
                              DateSystem dateSystem) const {
    std::string store;
    Value v;
    v.text = valueText;
    v.fromText = true;
    v.isNumber = decimalOfText(valueText, store, v.decimal);
    if (v.isNumber && needsDouble_) {
        std::string_view digits = valueText.starts_with('+') ? valueText.substr(1) : valueText;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v.number);
        if (r.ec == std::errc::result_out_of_range) {
            // Past a double's range: beyond the largest, or below the smallest.
            const double magnitude = v.decimal.point > 0 ? std::numeric_limits<double>::max() : 0.0;
            v.number = v.decimal.minus ? -magnitude : magnitude;
        }
    }
    return renderValue(v, output, category, dateSystem);
}

std::size_t NumberFormatCode::chooseSection(const Value& value, bool& showMinus) const {
    const std::size_t count = sections_.size();
    showMinus = true;
    if (!value.isNumber) return count == 4 ? 3 : 0;
    const Decimal& d = value.decimal;
    if (!conditions_ || count > 4) {
        std::size_t chosen = 0;
        if (count == 4) chosen = !d.minus && !d.isZero() ? 0 : d.negative() ? 1 : 2;
        else if (count == 3) chosen = d.negative() ? 1 : d.isZero() ? 2 : 0;
        else if (count == 2) chosen = d.negative() ? 1 : 0;
        // The negative section shows the sign its own way, if at all.
        showMinus = chosen != 1;
        return chosen;
    }
    // Conditions: the first section whose condition holds; a section without
    // one takes what the others leave (the third after two conditions, the
    // second after one). A section for negative numbers alone, or the one
    // that takes what a single condition leaves, shows no minus.
    const double v = value.number;
    const Condition& first = sections_[0].condition;
    const std::size_t numbers = std::min<std::size_t>(count, 3);
    std::size_t chosen;
    if (first.op != Condition::Op::None ? first.holds(v) : (numbers == 1 || v >= 0)) {
        chosen = 0;
    } else if (numbers == 1) {
        chosen = 0;
    } else if (sections_[1].condition.op == Condition::Op::None || sections_[1].condition.holds(v) || numbers == 2) {
        chosen = 1;
    } else {
        chosen = 2;
    }
    const Condition& own = sections_[chosen].condition;
    if (own.op != Condition::Op::None) showMinus = !own.negativeOnly();
    else showMinus = chosen == 2 || (chosen == 0 && first.op == Condition::Op::None && v >= 0);
    return chosen;
}

bool NumberFormatCode::renderValue(const Value& value, std::string& output, int32_t& category,
                                   DateSystem dateSystem) const {
    if (sections_.empty()) return false;
    bool showMinus = true;
    const Section& sec = sections_[chooseSection(value, showMinus)];
    if (sec.error || sec.items.empty()) return false;  // an empty section has no items
    if (value.isNumber ? sec.numberError : !sec.textShows) return false;

    const Decimal& d = value.decimal;
    auto generalText = [&]() -> std::string {
        if (!value.isNumber) return std::string(value.text);
        return value.fromText ? GeneralNumberText(value.text) : SheetNumberText(value.number);
    };
    if (sec.generalOnly) {
        output = generalText();
        category = kNumberFormatText;
        return true;
    }

    // The number's digits as the section lays them out.
    std::string integer, fraction;
    bool negative = false;
    int lastShownDecimal = -1;           // decimals past it are optional zeros: hidden
    long long numerator = 0, denominator = 1;
    std::string numeratorText;           // the numerator's digits, none for 0
    bool fractionShown = false;          // the fraction part is not zero
    std::string scientific;
    if (value.isNumber) {
        switch (sec.layout) {
            case Layout::None:
                negative = d.negative();
                break;
            case Layout::Plain: {
                roundDecimal(d, sec.scale, sec.decimalPlaces, integer, fraction);
                negative = d.minus && !(integer.empty() && allZero(fraction));
                for (const Item& item : sec.items)
                    if (item.kind == ItemKind::DecimalDigit &&
                        (item.placeholder == '0' || fraction[item.index] != '0'))
                        lastShownDecimal = std::max(lastShownDecimal, static_cast<int>(item.index));
                break;
            }
            case Layout::Scientific: {
                // Significant digits (those an integer's text holds, trailing
                // zeros too) and the exponent of the first of them.
                std::string sig(d.digits);
                int e = d.point - 1;
                if (d.isZero()) sig = "0", e = 0;
                else if (d.point > static_cast<int>(sig.size())) sig.append(static_cast<std::size_t>(d.point) - sig.size(), '0');
                std::string mantissa, rest;
                int k = 1;
                const int places = sec.scientificDecimals >= 1 ? sec.scientificDecimals : 6;
                const int integerPlaces = std::max(1, sec.integerPlaces);
                for (int attempt = 0; attempt < 2; ++attempt) {
                    if (e < 0) k = 1;
                    else if (integerPlaces <= e) k = integerPlaces;
                    else k = e >= 2 ? e : 1;
                    k = std::max(1, std::min(k, static_cast<int>(sig.size())));
                    Decimal m;
                    m.digits = sig;
                    m.point = k;
                    roundDecimal(m, 0, places, mantissa, rest);
                    if (mantissa.empty()) mantissa = "0";
                    if (sec.scientificDecimals < 1)
                        while (!rest.empty() && rest.back() == '0') rest.pop_back();
                    if (static_cast<int>(mantissa.size()) <= k) break;
                    // A carry gave the mantissa one more digit (9.999 -> 10.00):
                    // it becomes 1 and the exponent grows by one.
                    sig = "1";
                    e += 1;
                }
                negative = d.negative();
                scientific = mantissa + "." + rest;
                scientific += sec.exponentCharacter;
                scientific += e < 0 ? '-' : '+';
                std::string exponent = std::to_string(std::abs(e) - k + 1);
                if (sec.exponentDigits >= 1 && static_cast<int>(exponent.size()) < sec.exponentDigits)
                    exponent.insert(0, static_cast<std::size_t>(sec.exponentDigits) - exponent.size(), '0');
                scientific += exponent;
                break;
            }
            case Layout::Fraction: {
                // The whole part (when the section has places for it) and the
                // fraction of what is left, with the denominator fixed or the
                // best one that fits its places. From 1e15 on a double has no
                // fraction worth showing.
                const double magnitude = std::fabs(value.number);
                double whole = std::floor(magnitude);
                if (sec.fixedDenominator > 0) denominator = sec.fixedDenominator;
                if (magnitude < 1e15) {
                    const double rest = magnitude - whole;
                    if (sec.fixedDenominator > 0)
                        numerator = std::llround(rest * static_cast<double>(denominator));
                    else
                        bestFraction(rest, powerOfTen(std::max(1, sec.denominatorPlaces)) - 1, numerator, denominator);
                    if (numerator >= denominator) {
                        whole += 1;
                        numerator = 0;
                    }
                }
                char buffer[400];
                if (sec.integerPlaces > 0) {
                    fractionShown = numerator != 0;
                    if (whole > 0)
                        integer.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0).ptr);
                    if (numerator != 0)
                        numeratorText.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, numerator).ptr);
                } else {
                    // An improper fraction: the whole part goes into the numerator.
                    fractionShown = true;
                    double all = whole * static_cast<double>(denominator) + static_cast<double>(numerator);
                    if (!std::isfinite(all)) all = whole;
                    if (all > 0)
                        numeratorText.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, all, std::chars_format::fixed, 0).ptr);
                }
                negative = d.negative() && (!integer.empty() || !numeratorText.empty());
                break;
            }
        }
    }
    const bool zeroFraction = value.isNumber && sec.layout == Layout::Fraction && integer.empty() && numeratorText.empty();

    const DateParts date = sec.dates ? dateParts(value.isNumber ? d : Decimal{}, dateSystem, sec.secondDecimals)
                                     : DateParts{};
    const int hour = sec.twelveHour ? (date.hour % 12 == 0 ? 12 : date.hour % 12) : date.hour;

    // Nothing fails from here on: the output is written in place.
    std::string& out = output;
    out.clear();
    bool scientificWritten = false;
    const long integerDigits = static_cast<long>(integer.size());
    // One integer place at `position` from the right: its digit, the place's
    // own mark where the number has no digit there, and a thousands comma.
    auto integerPlace = [&](long position, char placeholder, bool lastPlace) {
        bool digit = false;
        if (position < integerDigits) {
            out += integer[static_cast<std::size_t>(integerDigits - 1 - position)];
            digit = true;
        } else if (placeholder == '0' || (lastPlace && position == 0 && zeroFraction)) {
            out += '0';
            digit = true;
        } else if (placeholder == '?') {
            out += ' ';
        }
        if (digit && sec.grouping && position > 0 && position % 3 == 0) out += ',';
    };
    for (const Item& item : sec.items) {
        switch (item.kind) {
            case ItemKind::Literal: out.append(sec.text, item.start, item.length); break;
            case ItemKind::ValueText:
                // A number in a Text-format cell shows as the General format shows it.
                out += generalText();
                break;
            case ItemKind::General: {
                std::string general = generalText();
                if (value.isNumber && general.starts_with('-')) general.erase(0, 1);  // the minus comes first, if at all
                out += general;
                break;
            }
            case ItemKind::IntegerDigit:
                if (!value.isNumber) break;
                if (sec.layout == Layout::Scientific) {
                    if (!scientificWritten) out += scientific;
                    scientificWritten = true;
                    break;
                }
                if (item.index + 1 == static_cast<uint32_t>(sec.integerPlaces)) {
                    // The leftmost place takes every digit the others leave.
                    for (long p = std::max(integerDigits - 1, static_cast<long>(item.index)); p > static_cast<long>(item.index); --p)
                        integerPlace(p, item.placeholder, false);
                }
                integerPlace(item.index, item.placeholder, true);
                break;
            case ItemKind::DecimalDigit:
                if (!value.isNumber || sec.layout == Layout::Scientific) break;
                if (static_cast<int>(item.index) <= lastShownDecimal) out += fraction[item.index];
                else if (item.placeholder == '?') out += ' ';
                break;
            case ItemKind::Point:
                if (!value.isNumber) {
                    out += '.';
                } else if (sec.layout == Layout::Scientific) {
                    if (!scientificWritten) out += scientific;
                    scientificWritten = true;
                } else {
                    out += '.';
                }
                break;
            case ItemKind::Comma:
                if (!value.isNumber) out += ',';
                break;
            case ItemKind::Exponent:
                if (!value.isNumber) {
                    if (item.second) out += item.second;
                } else if (!scientificWritten) {
                    out += scientific;
                    scientificWritten = true;
                }
                break;
            case ItemKind::ExponentDigit: break;
            case ItemKind::Percent:
                if (value.isNumber) out += '%';
                break;
            case ItemKind::NumeratorDigit: {
                if (!value.isNumber) break;
                if (!fractionShown) {
                    out += ' ';
                    break;
                }
                const long n = static_cast<long>(numeratorText.size());
                auto place = [&](long position, char placeholder) {
                    if (position < n) out += numeratorText[static_cast<std::size_t>(n - 1 - position)];
                    else if (placeholder == '0' || (position == 0 && n == 0)) out += '0';
                    else if (placeholder == '?') out += ' ';
                };
                if (item.index + 1 == static_cast<uint32_t>(sec.numeratorPlaces))
                    for (long p = std::max(n - 1, static_cast<long>(item.index)); p > static_cast<long>(item.index); --p)
                        place(p, item.placeholder);
                place(item.index, item.placeholder);
                break;
            }
            case ItemKind::Slash:
                out += !value.isNumber || fractionShown ? '/' : ' ';
                break;
            case ItemKind::DenominatorDigit: {
                if (!value.isNumber) break;
                char digits[24];
                const auto r = std::to_chars(digits, digits + sizeof digits, denominator);
                const long n = r.ptr - digits;
                const bool last = item.index + 1 == static_cast<uint32_t>(sec.denominatorPlaces);
                if (!fractionShown) {
                    out += ' ';
                } else if (static_cast<long>(item.index) < n) {
                    out += digits[item.index];
                    // The last place takes the digits the places leave.
                    if (last) out.append(digits + item.index + 1, static_cast<std::size_t>(std::max(0L, n - 1 - item.index)));
                } else if (item.placeholder == '0') {
                    out += '0';
                } else if (item.placeholder == '?') {
                    out += ' ';
                }
                break;
            }
            case ItemKind::DenominatorFixed:
                if (!value.isNumber || fractionShown) out.append(sec.text, item.start, item.length);
                else out.append(item.length, ' ');
                break;
            case ItemKind::Year2: appendTwoDigits(out, date.year % 100); break;
            case ItemKind::Year4:
                if (date.year < 1000) out.append(date.year < 10 ? 3 : date.year < 100 ? 2 : 1, '0');
                appendNumber(out, date.year);
                break;
            case ItemKind::Month: appendNumber(out, date.month); break;
            case ItemKind::Month2: appendTwoDigits(out, date.month); break;
            case ItemKind::MonthAbbr: out += kMonthAbbr[date.month - 1]; break;
            case ItemKind::MonthName: out += kMonthName[date.month - 1]; break;
            case ItemKind::MonthInitial: out += kMonthName[date.month - 1][0]; break;
            case ItemKind::Day: appendNumber(out, date.day); break;
            case ItemKind::Day2: appendTwoDigits(out, date.day); break;
            case ItemKind::WeekdayAbbr: out += kWeekdayAbbr[date.weekday]; break;
            case ItemKind::WeekdayName: out += kWeekdayName[date.weekday]; break;
            case ItemKind::Hour: appendNumber(out, hour); break;
            case ItemKind::Hour2: appendTwoDigits(out, hour); break;
            case ItemKind::Minute: appendTwoDigits(out, date.minute); break;
            case ItemKind::Second: appendNumber(out, date.second); break;
            case ItemKind::Second2: appendTwoDigits(out, date.second); break;
            case ItemKind::SecondFraction: {
                // The parts of a second the section rounds to, as many as this
                // place shows; places past those the rounding keeps show 0.
                out += '.';
                long long rest = date.subsecond;
                for (int k = 1; k <= static_cast<int>(item.index); ++k) {
                    if (k > sec.secondDecimals) {
                        out += '0';
                        continue;
                    }
                    const long long unit = powerOfTen(sec.secondDecimals - k);
                    out += static_cast<char>('0' + rest / unit);
                    rest %= unit;
                }
                break;
            }
            case ItemKind::AmPm: out += date.hour < 12 ? "AM" : "PM"; break;
            case ItemKind::AP: out += date.hour < 12 ? item.placeholder : item.second; break;
            case ItemKind::ElapsedHours: appendNumber(out, date.elapsedHours); break;
            case ItemKind::ElapsedMinutes: appendNumber(out, date.elapsedMinutes); break;
        }
    }
    // The minus leads whatever the section writes before the number ("-$25.00").
    if (value.isNumber && negative && showMinus && sec.showsNumber) out.insert(out.begin(), '-');

    int32_t cat = value.isNumber ? sec.numberCategory : sec.textCategory;
    if (cat == kNumberFormatDecimal && out.find_first_not_of("0123456789+-") == std::string::npos)
        cat = kNumberFormatInteger;
    category = cat;
    return true;
}
