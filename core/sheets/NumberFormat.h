#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What kind of value a rendered cell shows; the reader names the cell's type
// after it.
enum NumberFormatCategory : int32_t {
    kNumberFormatText = 0,
    kNumberFormatInteger = 1,
    kNumberFormatDecimal = 2,
    kNumberFormatDate = 3,
    kNumberFormatTime = 4,
    kNumberFormatDuration = 5,
};

// Which day a date serial number counts from. A workbook says which it uses
// (its workbookPr date1904 flag); most use the 1900 system.
enum class DateSystem {
    Date1900,  // serial 1 is 1900-01-01, with the fictitious 1900-02-29 as serial 60
    Date1904,  // serial 0 is 1904-01-01
};

// Turns a cell's stored value into the text a spreadsheet program shows for it
// under the SpreadsheetML number-format code `formatCode` ("0.00", "#,##0",
// "d-mmm-yy", "[h]:mm:ss", ...). `valueText` is the cell's stored text, such as
// "367.5" or "-12". The code is read as spreadsheet programs read it: date
// and time letters and "General" in either case ("YYYY-MM-DD"); a fill "*x"
// shows nothing and a padding "_x" one blank; "?" is a digit place that shows
// a blank where the number has no digit; conditions ("[<=9999999]") choose
// the section (a section for negative numbers alone, or the one that takes
// what a single condition leaves, writes no minus); fractions ("# ?/?",
// "# ?/8"), optional decimals ("0.0#"), commas after the digits that scale by
// thousands ("#,##0,") and fractions of a second ("mm:ss.0"); the minus of a
// negative number leads its section's text ("-$25.00"). A currency tag shows
// its text ("[$€-407]0.00" shows 1.5 as "€1.50"); colours and a locale tag
// alone ("[$-409]") show nothing.
//
// Returns true and sets `output` and `category` when the code renders the
// value. Returns false, leaving both untouched, when it cannot (an empty code
// or section, a lone "y" or "yyy", an unterminated quote or bracket, an exponent
// or percent sign out of place); the caller then shows the stored value.
//
// A pure function that reads the code anew each call: safe from any thread.
// Readers that render many values compile each code once (NumberFormatCode).
bool RenderNumberFormat(std::string_view formatCode, std::string_view valueText, std::string& output,
                        int32_t& category, DateSystem dateSystem = DateSystem::Date1900);

// The text a number shows in the General format: SheetNumberText of the
// value. Text that is not a plain decimal number (with optional exponent) is
// returned as it stands.
std::string GeneralNumberText(std::string_view valueText);

// A number as the sheet readers hand it out: the shortest text that reads
// back to the same double, whole numbers without a decimal point, in plain
// decimal notation for magnitudes from 1e-9 up to (not including) 1e21
// ("0.0001", "100000000000000000"), in exponent notation outside ("1e-10",
// "1e+21"). Every format reads a number the same way through it.
std::string SheetNumberText(double value);

// The code of a built-in number format (ids 0-49 that spreadsheet programs
// leave out of the file), as an en-US spreadsheet program shows it (id 47 is
// "mm:ss.0", not the standard's misprint "mmss.0"), or null when `id` names
// none.
const char* BuiltInNumberFormat(int id);
