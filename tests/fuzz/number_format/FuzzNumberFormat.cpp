// Feeds the number-format renderer arbitrary codes and values: the input's
// first line is the value, the rest the format code. Every code renders
// within the categories; and two codes have exact answers, worked out here
// from the value's text alone:
//   General: a number (also one in exponent notation) as the shortest text that reads back to the same
//     double (plain notation from 1e-9 up to 1e21, exponent notation
//     outside), any other text as it stands;
//   0.00: the number's decimal text rounded half away from zero to two
//     places, "-" only before a result that is not zero.
// And the compiled code renders a double (as the .xls reader gives one)
// exactly as it renders the double's General text (as an .xlsx stores it).
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/sheets/NumberFormat.h"
#include "core/sheets/NumberFormatCode.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/NumberText.h"

namespace {

// A number's text as the renderer takes one: digits with at most one ".",
// a sign only in front, at least one digit; or such a text (the mantissa)
// with an exponent of at most 400 ("1.5E-3", as writers store very small
// and very large numbers). Gives it in plain notation: sign, integer digits
// and fraction digits.
struct Plain {
    bool negative = false;
    std::string whole, fraction;
};

std::optional<Plain> numberText(const std::string& text) {
    const std::size_t e = text.find_first_of("eE");
    const std::string mantissa = text.substr(0, e);
    Plain p;
    bool digit = false, point = false;
    for (std::size_t i = 0; i < mantissa.size(); ++i) {
        const char c = mantissa[i];
        if (c >= '0' && c <= '9') {
            digit = true;
            (point ? p.fraction : p.whole) += c;
        } else if (c == '.' && !point) {
            point = true;
        } else if ((c == '+' || c == '-') && i == 0) {
            p.negative = c == '-';
        } else {
            return std::nullopt;
        }
    }
    if (!digit) return std::nullopt;
    if (e == std::string::npos) return p;
    std::size_t i = e + 1;
    const bool down = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (i >= text.size()) return std::nullopt;
    long exponent = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        exponent = exponent * 10 + (text[i] - '0');
        if (exponent > 400) return std::nullopt;
    }
    // Moves the point.
    std::string digits = p.whole + p.fraction;
    long at = static_cast<long>(p.whole.size()) + (down ? -exponent : exponent);
    if (at < 0) digits.insert(0, static_cast<std::size_t>(-at), '0'), at = 0;
    if (static_cast<std::size_t>(at) > digits.size()) digits.append(static_cast<std::size_t>(at) - digits.size(), '0');
    p.whole = digits.substr(0, static_cast<std::size_t>(at));
    p.fraction = digits.substr(static_cast<std::size_t>(at));
    return p;
}

// The General text of a number's text; empty when it does not read as a
// finite double.
std::string generalText(const std::string& text) {
    errno = 0;
    const double d = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE || !std::isfinite(d)) return {};
    return tabulink::fuzz::shortestNumberText(d);
}

std::string twoPlaces(const Plain& number) {
    const bool negative = number.negative;
    const std::string& whole = number.whole;
    std::string fraction = number.fraction;
    fraction.resize(3, '0');
    std::string digits = whole + fraction.substr(0, 2);
    if (fraction[2] >= '5') {
        std::size_t k = digits.size();
        while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
        if (k == 0) digits.insert(digits.begin(), '1');
        else ++digits[k - 1];
    }
    std::string integer = digits.substr(0, digits.size() - 2);
    integer.erase(0, integer.find_first_not_of('0'));
    if (integer.empty()) integer = "0";
    const std::string decimals = digits.substr(digits.size() - 2);
    const bool zero = integer == "0" && decimals == "00";
    return (negative && !zero ? "-" : "") + integer + "." + decimals;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t newline = input.find('\n');
    const std::string value = newline == std::string::npos ? input : input.substr(0, newline);
    const std::string code = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    const NumberFormatCode compiled(code);
    for (DateSystem system : {DateSystem::Date1900, DateSystem::Date1904}) {
        std::string out;
        int32_t category = 0;
        if (RenderNumberFormat(code, value, out, category, system) && (category < 0 || category > 5)) __builtin_trap();
    }
    {
        errno = 0;
        const double d = std::strtod(value.c_str(), nullptr);
        if (errno != ERANGE && std::isfinite(d)) {
            std::string fromDouble = "untouched", fromText = "untouched";
            int32_t doubleCategory = -1, textCategory = -1;
            const bool a = compiled.render(d, fromDouble, doubleCategory, DateSystem::Date1900);
            const bool b = compiled.render(SheetNumberText(d), fromText, textCategory, DateSystem::Date1900);
            FUZZ_CHECK(a == b);
            FUZZ_CHECK(fromDouble == fromText);
            FUZZ_CHECK(doubleCategory == textCategory);
        }
    }

    const std::optional<Plain> number = numberText(value);
    std::string out;
    int32_t category = -1;
    FUZZ_CHECK(RenderNumberFormat("General", value, out, category));
    FUZZ_CHECK(category == kNumberFormatText);
    const std::string general = number ? generalText(value) : value;
    if (!general.empty()) {
        FUZZ_CHECK(out == general);
        FUZZ_CHECK(GeneralNumberText(value) == general);
    }
    if (number) {
        out.clear();
        category = -1;
        FUZZ_CHECK(RenderNumberFormat("0.00", value, out, category));
        FUZZ_CHECK(out == twoPlaces(*number));
        FUZZ_CHECK(category == kNumberFormatDecimal);
    }
    return 0;
}
