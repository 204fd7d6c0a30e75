#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace pf {

// One argument of pf::format: text, an integer or a real, with its kind kept
// so the formatter can check it against the placeholder.
class FormatArg {
public:
    enum class Kind { Text, Integer, Real };

    FormatArg() = default;  // empty text
    FormatArg(const char* s) : kind_(Kind::Text), text_(s ? s : "") {}
    FormatArg(std::string_view s) : kind_(Kind::Text), text_(s) {}
    FormatArg(const std::string& s) : kind_(Kind::Text), text_(s) {}
    FormatArg(bool b) : kind_(Kind::Integer), integer_(b ? 1 : 0) {}
    FormatArg(int i) : kind_(Kind::Integer), integer_(i) {}
    FormatArg(long i) : kind_(Kind::Integer), integer_(i) {}
    FormatArg(long long i) : kind_(Kind::Integer), integer_(i) {}
    FormatArg(unsigned i) : kind_(Kind::Integer), integer_(i) {}
    FormatArg(unsigned long i) : FormatArg(static_cast<unsigned long long>(i)) {}
    FormatArg(unsigned long long i)
        : kind_(Kind::Integer), integer_(static_cast<std::int64_t>(i)), unsigned_(i > INT64_MAX) {}
    FormatArg(double d) : kind_(Kind::Real), real_(d) {}
    FormatArg(const void* p) : FormatArg(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p))) {}
    // A property-list value: text, integer (booleans as 0/1) or real; any
    // other kind as its text form.
    FormatArg(const Value& v);

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    std::int64_t integer() const { return integer_; }
    // True when integer() holds the bits of an unsigned value above INT64_MAX.
    bool isLargeUnsigned() const { return unsigned_; }
    double real() const { return real_; }

private:
    Kind kind_ = Kind::Text;
    std::string text_;
    std::int64_t integer_ = 0;
    bool unsigned_ = false;
    double real_ = 0;
};

// One placeholder of a format string, in the order it appears.
struct FormatPlaceholder {
    enum class Kind {
        Text,     // %@ %s %S
        Integer,  // %d %i %u %x %X %o %c %C %p
        Real,     // %f %F %e %E %g %G %a %A
        Invalid,  // anything else, including %n: rendered as written, reads nothing
    };
    std::string text;       // as written: "%1$@", "%.2lf", "%d"
    std::size_t offset = 0;  // byte offset in the format string
    Kind kind = Kind::Invalid;
    int argumentIndex = -1;  // 0-based argument it reads; -1 for Invalid
};

// Formats the way the platform's format strings do, over typed arguments:
//   %@ %s      text (a number given here prints as its decimal form)
//   %d %i      signed integers; %u %x %X %o unsigned; %c a character; %p a pointer
//   %f %e %g   reals, with width, precision and flags ("%.2lf", "%6.1f", "%-8s")
//   %%         a percent sign
//   %1$@       the argument at a position (1-based); the others take the next
//              argument in turn
// Length modifiers (hh h l ll q L z j t) are accepted. hh and h cut a value
// to 8 and 16 bits; an unsigned conversion of a negative value wraps at 32
// bits without a modifier and at 64 bits with l, ll, q, z, j or t.
//
// The format string may come from a translation file that a user edited, so
// nothing in it can read past the arguments or write anywhere:
//   - a placeholder without an argument renders as empty text;
//   - an argument of another kind is converted: text read as a number is
//     prefix-parsed ("3abc" is 3), a real read as an integer is cut toward
//     zero, an integer read as a real is widened;
//   - %n, an unknown conversion, a lone "%" at the end and "%0$d" render as
//     written and read no argument;
//   - width and precision are capped at kMaxFieldWidth.
// The first call with any of these problems (except a number given to %@ or
// an integer to a real, which are meant) logs one warning naming the format;
// later calls with the same format string stay quiet.
// Arguments that no placeholder reads are ignored.
inline constexpr int kMaxFieldWidth = 1024;

std::string formatArgs(std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
std::string format(std::string_view fmt, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};  // the extra one keeps the array non-empty
    return formatArgs(fmt, std::span<const FormatArg>(list, sizeof...(Args)));
}

// The placeholders of `format` in order ("%%" is none).
std::vector<FormatPlaceholder> formatPlaceholders(std::string_view format);

}  // namespace pf
