/*
 * Implements printf-style formatting over typed FormatArg values without passing the format string
 * to C's printf as written. parseSpec turns each placeholder into a Spec, and walk steps through
 * the format assigning argument indexes in turn. formatArgs then renders each placeholder by kind:
 * text and characters are padded here, while integers and reals go through snprintf with a rebuilt
 * specifier built from known flags and capped numbers. Problems are collected per call and logged
 * once per format string through a shared, mutex-guarded set; formatPlaceholders reuses the same
 * walk, so its indexes match what formatting reads.
 */
#include "platform/foundation/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <type_traits>

#include "platform/foundation/Log.h"
#include "platform/foundation/NumberText.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"

namespace pf {
namespace {

// z, j and t all map to Size, which renderInteger treats like the 64-bit lengths (no masking).
enum class Length { None, Char, Short, Long, LongLong, LongDouble, Size };

// One placeholder as parsed; `end` is the byte after it.
struct Spec {
    std::size_t begin = 0;
    std::size_t end = 0;
    int position = 0;  // 1-based position from "%n$", 0 when none; -1 for "%0$"
    std::string flags;
    int width = -1;  // -1 when absent
    bool widthFromArgument = false;
    int precision = -1;
    bool precisionFromArgument = false;
    bool clamped = false;  // a width or precision was cut to the cap
    Length length = Length::None;
    char conversion = 0;  // 0 for a lone "%" at the end
};

// Reads decimal digits at `i`, capping the value so no digit string overflows.
int readNumber(std::string_view f, std::size_t& i, bool& clamped) {
    long long v = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        // Digits stop accumulating once v passes 100000000, so v stays below about 1.000000009e9.
        // A long digit string is still consumed but cannot overflow, and any such value exceeds
        // kMaxFieldWidth and is clamped.
        if (v <= 100000000) v = v * 10 + (f[i] - '0');
        ++i;
    }
    if (v > kMaxFieldWidth) {
        clamped = true;
        return kMaxFieldWidth;
    }
    return static_cast<int>(v);
}

// Parses the placeholder that starts with the '%' at `begin`.
Spec parseSpec(std::string_view f, std::size_t begin) {
    Spec s;
    s.begin = begin;
    std::size_t i = begin + 1;
    // "%n$": digits followed by '$'. Otherwise the digits are a width.
    std::size_t j = i;
    while (j < f.size() && f[j] >= '0' && f[j] <= '9') ++j;
    // Only digits directly followed by '$' form a position; for "%12d" i stays at the '1', so the
    // digits are read again below as a width.
    if (j > i && j < f.size() && f[j] == '$') {
        long long v = 0;
        for (std::size_t k = i; k < j; ++k)
            if (v <= 100000000) v = v * 10 + (f[k] - '0');
        // A position of zero is marked -1, so kindOf makes the placeholder Invalid; huge positions
        // are capped at 1e9, which then finds no argument.
        s.position = v == 0 ? -1 : static_cast<int>(std::min<long long>(v, 1000000000));
        i = j + 1;
    }
    while (i < f.size() && std::string_view("-+ #0'").find(f[i]) != std::string_view::npos) s.flags += f[i++];
    if (i < f.size() && f[i] == '*') {
        s.widthFromArgument = true;
        ++i;
    } else if (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        s.width = readNumber(f, i, s.clamped);
    }
    if (i < f.size() && f[i] == '.') {
        ++i;
        if (i < f.size() && f[i] == '*') {
            s.precisionFromArgument = true;
            ++i;
        } else {
            s.precision = readNumber(f, i, s.clamped);
        }
    }
    if (i < f.size()) {
        switch (f[i]) {
            case 'h':
                ++i;
                s.length = Length::Short;
                // The comma operator skips the second 'h' and turns Short into Char in one
                // statement.
                if (i < f.size() && f[i] == 'h') ++i, s.length = Length::Char;
                break;
            case 'l':
                ++i;
                s.length = Length::Long;
                if (i < f.size() && f[i] == 'l') ++i, s.length = Length::LongLong;
                break;
            case 'q': ++i, s.length = Length::LongLong; break;
            case 'L': ++i, s.length = Length::LongDouble; break;
            case 'z':
            case 'j':
            case 't': ++i, s.length = Length::Size; break;
            default: break;
        }
    }
    // A format that ends right after the '%' or its modifiers leaves conversion at 0, which kindOf
    // reports as Invalid.
    if (i < f.size()) s.conversion = f[i++];
    s.end = i;
    return s;
}

FormatPlaceholder::Kind kindOf(const Spec& s) {
    // A "%0$" position makes the placeholder Invalid whatever its conversion letter.
    if (s.position < 0) return FormatPlaceholder::Kind::Invalid;
    switch (s.conversion) {
        case '@':
        case 's':
        case 'S': return FormatPlaceholder::Kind::Text;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'c':
        case 'C':
        case 'p':
        case 'D':
        case 'U':
        case 'O': return FormatPlaceholder::Kind::Integer;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': return FormatPlaceholder::Kind::Real;
        default: return FormatPlaceholder::Kind::Invalid;  // %n and unknown conversions
    }
}

// Walks the placeholders, handing each (and the argument indexes it reads)
// to `visit`. "%%" is passed as text.
template <typename Visit, typename Text>
void walk(std::string_view f, Visit visit, Text text) {
    // Shared by all placeholders: positional values such as "%2$d" do not advance it, while
    // unpositioned values and every '*' do.
    int next = 0;  // the next argument in turn
    std::size_t i = 0;
    while (i < f.size()) {
        std::size_t pct = f.find('%', i);
        if (pct == std::string_view::npos) {
            text(f.substr(i));
            break;
        }
        text(f.substr(i, pct - i));
        // "%%" is emitted as one percent sign without parsing, so it never counts as a
        // placeholder.
        if (pct + 1 < f.size() && f[pct + 1] == '%') {
            text("%");
            i = pct + 2;
            continue;
        }
        Spec s = parseSpec(f, pct);
        FormatPlaceholder::Kind kind = kindOf(s);
        int widthArg = -1, precisionArg = -1, valueArg = -1;
        // Invalid placeholders consume no argument, so later ones keep their indexes: in "%n %d"
        // the %d still reads argument 0.
        if (kind != FormatPlaceholder::Kind::Invalid) {
            if (s.widthFromArgument) widthArg = next++;
            if (s.precisionFromArgument) precisionArg = next++;
            // Star arguments always come from the running counter, even when the value is
            // positional: "%2$*d" reads its width from argument 0 and its value from argument 1.
            valueArg = s.position > 0 ? s.position - 1 : next++;
        }
        visit(s, kind, widthArg, precisionArg, valueArg);
        i = s.end;
    }
}

// C's printf of one value. `T` must be the type `spec` names: long long
// ("%lld"), unsigned long long ("%llu", "%llx", ...) or double.
template <typename T>
std::string cFormat(const char* spec, T v) {
    static_assert(std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long> || std::is_same_v<T, double>);
    // The first call with a null buffer only measures. The string then gets one extra byte for the
    // terminator snprintf writes, and is cut back to n afterwards; a zero or negative result
    // yields empty text.
    int n = std::snprintf(nullptr, 0, spec, v);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), spec, v);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// "%" + the flags, width and precision that C's printf may see. Every part
// was checked by the parser: flags from a fixed set, numbers within the cap.
std::string cSpec(const Spec& s, int width, int precision, bool allowHash) {
    std::string out = "%";
    for (char c : s.flags)
        if (c != '\'' && (allowHash || c != '#') && out.find(c) == std::string::npos) out += c;
    if (width >= 0) out += std::to_string(width);
    if (precision >= 0) out += "." + std::to_string(precision);
    return out;
}

std::int64_t asInteger(const FormatArg& a) {
    switch (a.kind()) {
        case FormatArg::Kind::Integer: return a.integer();
        case FormatArg::Kind::Real: {
            double d = a.real();
            if (std::isnan(d)) return 0;
            // Saturates at the int64 range because converting a double outside it is undefined.
            // NaN becomes 0, and other reals are cut toward zero.
            if (d >= 9.2233720368547758e18) return INT64_MAX;
            if (d <= -9.2233720368547758e18) return INT64_MIN;
            return static_cast<std::int64_t>(d);
        }
        case FormatArg::Kind::Text: return integerValue(a.text());
    }
    return 0;
}

double asReal(const FormatArg& a) {
    switch (a.kind()) {
        case FormatArg::Kind::Integer:
            // Large unsigned bits are reread as uint64, so values of 2^63 and above widen to a
            // positive real.
            return a.isLargeUnsigned() ? static_cast<double>(static_cast<std::uint64_t>(a.integer()))
                                       : static_cast<double>(a.integer());
        case FormatArg::Kind::Real: return a.real();
        case FormatArg::Kind::Text: return doubleValue(a.text());
    }
    return 0;
}

std::string asText(const FormatArg& a) {
    switch (a.kind()) {
        case FormatArg::Kind::Text: return a.text();
        case FormatArg::Kind::Integer:
            return a.isLargeUnsigned() ? std::to_string(static_cast<std::uint64_t>(a.integer()))
                                       : std::to_string(a.integer());
        case FormatArg::Kind::Real: return shortestNumberText(a.real());
    }
    return {};
}

// Pads text to `width` UTF-16 units, on the left unless '-' is among the flags.
std::string padText(std::string text, int width, const std::string& flags) {
    // Width counts UTF-16 units, not bytes: "é" (two bytes, one unit) padded to width 3 gets two
    // spaces.
    std::size_t units = utf16Length(text);
    if (width <= 0 || units >= static_cast<std::size_t>(width)) return text;
    std::string pad(static_cast<std::size_t>(width) - units, ' ');
    return flags.find('-') != std::string::npos ? text + pad : pad + text;
}

std::string renderInteger(const Spec& s, const FormatArg& a, int width, int precision) {
    std::int64_t v = asInteger(a);
    const char c = s.conversion;
    if (c == 'c' || c == 'C') {
        std::string ch;
        // Zero and negative values give an empty character; values above 0x10FFFF are clamped to
        // it before encoding.
        if (v > 0) appendUtf8(ch, static_cast<char32_t>(std::min<std::int64_t>(v, 0x10FFFF)));
        return padText(ch, width, s.flags);
    }
    if (c == 'p') {
        std::string hex = "0x" + cFormat("%llx", static_cast<unsigned long long>(v));
        return padText(hex, width, s.flags);
    }
    const bool isSigned = c == 'd' || c == 'i' || c == 'D';
    // A large unsigned argument is printed unsigned even under %d, so its bits never appear as a
    // negative number.
    if (isSigned && !a.isLargeUnsigned()) {
        // hh and h truncate with sign to 8 or 16 bits: 300 under "%hhd" gives 44.
        if (s.length == Length::Char) v = static_cast<std::int8_t>(v);
        if (s.length == Length::Short) v = static_cast<std::int16_t>(v);
        return cFormat((cSpec(s, width, precision, false) + "lld").c_str(), static_cast<long long>(v));
    }
    auto u = static_cast<std::uint64_t>(v);
    switch (s.length) {
        case Length::Char: u &= 0xFF; break;
        case Length::Short: u &= 0xFFFF; break;
        case Length::None:
            // Without a modifier, a negative value wraps at 32 bits: -1 under "%u" gives
            // 4294967295, and under "%x" gives ffffffff. With l, ll, q, z, j or t it stays 64-bit.
            if (v < 0 && !a.isLargeUnsigned()) u &= 0xFFFFFFFFu;
            break;
        default: break;
    }
    // Every other conversion reaching here, including u, U and a large unsigned value under d, i
    // or D, prints as decimal.
    const char* conv = (c == 'x') ? "llx" : (c == 'X') ? "llX" : (c == 'o' || c == 'O') ? "llo" : "llu";
    return cFormat((cSpec(s, width, precision, true) + conv).c_str(), static_cast<unsigned long long>(u));
}

std::string renderReal(const Spec& s, const FormatArg& a, int width, int precision) {
    // The conversion letter is passed on unchanged. The L modifier is not passed, because the
    // value given to snprintf is always a double.
    const char conv[2] = {s.conversion, '\0'};
    return cFormat((cSpec(s, width, precision, true) + conv).c_str(), asReal(a));
}

std::string renderText(const Spec& s, const FormatArg& a, int width, int precision) {
    std::string text = asText(a);
    // Precision cuts text to that many UTF-16 units before padding, so "%.3@" of "abcdef" gives
    // "abc".
    if (precision >= 0) text = substringUtf16(text, 0, static_cast<std::size_t>(precision));
    return padText(std::move(text), width, s.flags);
}

// A broken translation is used again and again; it is reported the first
// time only. The set is bounded so hostile input cannot grow it without end.
bool firstWarningFor(std::string_view f) {
    static std::mutex mutex;
    static std::set<std::string> warned;
    std::lock_guard<std::mutex> lock(mutex);
    // Once 1024 distinct formats have warned, new formats are no longer logged, so the set stops
    // growing.
    if (warned.size() >= 1024) return false;
    return warned.emplace(f).second;
}

}  // namespace

FormatArg::FormatArg(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Integer:
        case Value::Kind::Boolean:
            kind_ = Kind::Integer;
            // Booleans share the integer kind, so they pass integer placeholders without a note.
            integer_ = v.integerValue();
            break;
        case Value::Kind::Real:
            kind_ = Kind::Real;
            real_ = v.doubleValue();
            break;
        default:
            kind_ = Kind::Text;
            text_ = v.stringValue();
            break;
    }
}

std::string formatArgs(std::string_view f, std::span<const FormatArg> args) {
    std::string out;
    // Reserves the format's length plus a guess of 16 bytes per argument.
    out.reserve(f.size() + 16 * args.size());
    std::string problem;  // the first one, for the single warning
    auto note = [&](const std::string& p) {
        if (problem.empty()) problem = p;
    };
    auto visit = [&](const Spec& s, FormatPlaceholder::Kind kind, int widthArg, int precisionArg, int valueArg) {
        const std::string written(f.substr(s.begin, s.end - s.begin));
        if (kind == FormatPlaceholder::Kind::Invalid) {
            note("placeholder \"" + written + "\" is not supported");
            out += written;
            return;
        }
        // The parser already applied the cap; this only reports it.
        if (s.clamped) note("width or precision of \"" + written + "\" capped");
        auto argument = [&](int index) -> const FormatArg* {
            if (index < 0 || static_cast<std::size_t>(index) >= args.size()) {
                note("no argument for \"" + written + "\"");
                return nullptr;
            }
            return &args[static_cast<std::size_t>(index)];
        };
        int width = s.width;
        int precision = s.precision;
        if (widthArg >= 0) {
            const FormatArg* w = argument(widthArg);
            std::int64_t v = w ? asInteger(*w) : 0;
            // A width argument loses its sign and is capped, so -5 pads on the left like 5; a
            // missing width argument gives width 0.
            width = static_cast<int>(std::clamp<std::int64_t>(v < 0 ? -v : v, 0, kMaxFieldWidth));
        }
        if (precisionArg >= 0) {
            const FormatArg* p = argument(precisionArg);
            // A negative or missing precision argument means no precision.
            std::int64_t v = p ? asInteger(*p) : -1;
            precision = v < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(v, kMaxFieldWidth));
        }
        const FormatArg* a = argument(valueArg);
        if (!a) return;  // a missing argument renders as nothing
        switch (kind) {
            case FormatPlaceholder::Kind::Text: out += renderText(s, *a, width, precision); break;
            case FormatPlaceholder::Kind::Integer:
                // Only text or a real given to an integer placeholder is noted; 0 and 1 from a
                // boolean pass silently.
                if (a->kind() != FormatArg::Kind::Integer)
                    note("\"" + written + "\" given " + (a->kind() == FormatArg::Kind::Text ? "text" : "a real"));
                out += renderInteger(s, *a, width, precision);
                break;
            case FormatPlaceholder::Kind::Real:
                // An integer given to a real placeholder is widened without a note.
                if (a->kind() == FormatArg::Kind::Text) note("\"" + written + "\" given text");
                out += renderReal(s, *a, width, precision);
                break;
            case FormatPlaceholder::Kind::Invalid: break;
        }
    };
    walk(f, visit, [&](std::string_view t) { out += t; });
    // Logged after the whole string is rendered, and only for the first call with that exact
    // format text.
    if (!problem.empty() && firstWarningFor(f))
        log(LogLevel::Warning, "format \"" + std::string(f) + "\": " + problem);
    return out;
}

std::vector<FormatPlaceholder> formatPlaceholders(std::string_view f) {
    std::vector<FormatPlaceholder> out;
    walk(
        f,
        [&](const Spec& s, FormatPlaceholder::Kind kind, int, int, int valueArg) {
            // argumentIndex holds the value's index only; arguments read by '*' are not listed,
            // though they still advance the count.
            out.push_back({std::string(f.substr(s.begin, s.end - s.begin)), s.begin, kind,
                           kind == FormatPlaceholder::Kind::Invalid ? -1 : valueArg});
        },
        [](std::string_view) {});
    return out;
}

}  // namespace pf
