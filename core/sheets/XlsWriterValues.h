#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// How the workbook writer reads the text of a number-like cell. Texts that do
// not parse give 0 for integers, decimals and times, and no cell at all for
// dates and durations.

// Digits with an optional leading "-"; "," is skipped anywhere. More than 9
// digits and signs, or any other character, give 0.
int32_t xlsWriterIntegerValue(std::string_view text);

// Digits, ".", "-" and "," (skipped); at most 19 of them, else 0.
double xlsWriterDecimalValue(std::string_view text);

// True for "TRUE", "True", "true" and "1".
bool xlsWriterBooleanValue(std::string_view text);

// The serial day (1900-01-01 is 1, and 1900 counts as a leap year, so
// 1900-03-01 is 61) of "yyyy-m-d", "m/d/yyyy" or "yyyymmdd" with a year from
// 1900 to 2900; nothing for any other text or an impossible date.
std::optional<int32_t> xlsWriterDateSerial(std::string_view text);

// The fraction of a day of "h:m:s" (one or two digits each) or "hhmmss".
double xlsWriterTimeValue(std::string_view text);

// The fraction of a day of "h:m" or "hhmm"; nothing when it does not parse or
// both hours and minutes are 0.
std::optional<double> xlsWriterDurationValue(std::string_view text);

// `value` as a BIFF8 RK integer (value * 4 + 2) when it fits the RK's 30 bits.
std::optional<uint32_t> xlsWriterRkInteger(int32_t value);
