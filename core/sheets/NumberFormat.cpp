/*
 * Supplies the sheet readers' plain number text, the codes of the built-in number formats, and a
 * one-shot way to render a cell's stored text under a format code. SheetNumberText takes the
 * shortest round-trip digits that to_chars writes in scientific form; from 1e-9 up to 1e21 it lays
 * them out in plain notation. BuiltInNumberFormat is a fixed table by id. RenderNumberFormat
 * compiles the code into a NumberFormatCode for that call alone and keeps no state between calls.
 */
#include "core/sheets/NumberFormat.h"

#include <cmath>
#include <charconv>

#include "core/sheets/NumberFormatCode.h"
#include "platform/foundation/NumberText.h"

std::string SheetNumberText(double value) {
    if (value == 0) return "0";  // also turns -0 into "0"
    if (!std::isfinite(value)) return pf::shortestNumberText(value);
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Outside this range the shortest scientific text is returned as it is: 1e-10 gives "1e-10"
    // and 1e21 gives "1e+21".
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
    // The filter drops the sign and the point, so "-1.2345e+03" yields the digits "12345"; the
    // minus is put back when out is started.
    for (char c : text.substr(0, e))
        if (c >= '0' && c <= '9') digits += c;
    int exponent = 0;
    // from_chars for an int takes a leading "-" but not a "+", so only a "+" is stepped over.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    // For example, 1234.5 has exponent 3 and point 4, giving "1234.5". 0.0001 comes out as
    // "1e-04", point -3, giving "0.0001". 1e20 has point 21, giving "1" and twenty zeros.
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

// Ids 23 to 36, negative ids and ids above 49 fall to the default and yield null.
const char* BuiltInNumberFormat(int id) {
    switch (id) {
        case 0: return "General";
        case 1: return "0";
        case 2: return "0.00";
        case 3: return "#,##0";
        case 4: return "#,##0.00";
        case 5: return "\"$\"#,##0_);\\(\"$\"#,##0\\)";
        case 6: return "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)";
        case 7: return "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)";
        case 8: return "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)";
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
        case 37: return "#,##0_);\\(#,##0\\)";
        case 38: return "#,##0_);[Red]\\(#,##0\\)";
        case 39: return "#,##0.00_);\\(#,##0.00\\)";
        case 40: return "#,##0.00_);[Red]\\(#,##0.00\\)";
        case 41: return "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
        case 42: return "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
        case 43: return "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
        case 44: return "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)";
        case 45: return "mm:ss";
        case 46: return "[h]:mm:ss";
        case 47: return "mm:ss.0";
        case 48: return "##0.0E+0";
        case 49: return "@";
        default: return nullptr;
    }
}

bool RenderNumberFormat(std::string_view formatCode, std::string_view valueText, std::string& output,
                        int32_t& category, DateSystem dateSystem) {
    // The compiled code lives only for this call. On failure renderValue returns before it clears
    // or writes output, so output and category keep their old contents.
    return NumberFormatCode(formatCode).render(valueText, output, category, dateSystem);
}
