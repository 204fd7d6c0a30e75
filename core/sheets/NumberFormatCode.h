#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheets/NumberFormat.h"

// A number-format code read once into the form that renders values: its
// sections, each a list of items (literals, digit places, date and time
// fields) with what a number needs worked out beforehand (the condition that
// chooses the section, whether it shows a minus, scaling, decimals, digit
// places, fraction, exponent). Rendering a value then reads nothing of the
// code's text, so a workbook compiles each of its formats when it reads its
// styles and a cell costs the rendering alone.
//
// The code is read as spreadsheet programs read it (see RenderNumberFormat in
// NumberFormat.h for what it shows): date and time letters and "General" in
// either case; "m" next to hours or seconds is the minute; a fill "*x" shows
// nothing and a padding "_x" one blank; "?" is a digit place that shows a
// blank; conditions ("[<=9999999]") choose the section; fractions ("# ?/?",
// "# ?/8"), optional decimals ("0.0#"), commas after the digits that scale
// by thousands ("#,##0,") and fractions of a second ("ss.0").
//
// Thread safety: nothing changes after construction; render may be called
// from any number of threads at once.
class NumberFormatCode {
public:
    // A code that renders nothing, as an empty code does.
    NumberFormatCode();
    explicit NumberFormatCode(std::string_view code);
    ~NumberFormatCode();
    NumberFormatCode(NumberFormatCode&&) noexcept;
    NumberFormatCode& operator=(NumberFormatCode&&) noexcept;
    NumberFormatCode(const NumberFormatCode&) = delete;
    NumberFormatCode& operator=(const NumberFormatCode&) = delete;

    // The code is "General" alone, in any case: a number shows its General
    // text (callers that have a faster way to it may take it).
    bool isGeneral() const { return general_; }

    // `value` as the code shows it. True with `output` replaced and
    // `category` set; false, leaving both untouched, when the code cannot
    // render it (see RenderNumberFormat), and always for a value that is not
    // finite.
    bool render(double value, std::string& output, int32_t& category, DateSystem dateSystem) const;

    // The same for a cell's stored text: a number's text (plain or with an
    // exponent, such as "367.5", "-12", "1E-3"), read exactly as written, or
    // any other text, which only the literals of its section show.
    bool render(std::string_view valueText, std::string& output, int32_t& category, DateSystem dateSystem) const;

    struct Section;  // one ";"-separated part of the code, compiled

private:
    struct Value;
    bool renderValue(const Value& value, std::string& output, int32_t& category, DateSystem dateSystem) const;
    // Which section shows a number, and whether that section writes its minus.
    std::size_t chooseSection(const Value& value, bool& showMinus) const;

    std::vector<Section> sections_;
    bool general_ = false;
    bool conditions_ = false;  // a section has a condition
    bool needsDouble_ = false; // conditions or fractions: a value given as text is read as a double too
};
