#include "core/sheets/NumberFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/sheets/NumberFormatCode.h"

namespace {

struct Case {
    const char* format;
    const char* value;
    const char* text;
    int32_t category;
};

void expectRendered(const Case& c, DateSystem system = DateSystem::Date1900) {
    SCOPED_TRACE(std::string("format \"") + c.format + "\" value \"" + c.value + "\"");
    std::string out = "untouched";
    int32_t category = -1;
    ASSERT_TRUE(RenderNumberFormat(c.format, c.value, out, category, system));
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(category, c.category);
}

TEST(NumberFormat, NumbersRoundHalfAwayFromZeroOnTheirDecimalText) {
    const Case cases[] = {
        {"0.00", "3.14159", "3.14", kNumberFormatDecimal},
        {"0.00", "5.999", "6.00", kNumberFormatDecimal},
        {"0", "-5.7", "-6", kNumberFormatInteger},
        {"0", "2.5", "3", kNumberFormatInteger},
        {"0", "-2.5", "-3", kNumberFormatInteger},
        {"0.00", "2.675", "2.68", kNumberFormatDecimal},       // binary 2.67499.. would give 2.67
        {"0", "-0.4", "0", kNumberFormatInteger},              // rounds to zero: no sign
        {"0.0", "99.96", "100.0", kNumberFormatDecimal},       // carry into the integer part
        {"#,##0", "1234567", "1,234,567", kNumberFormatDecimal},
        {"#,##0", "999", "999", kNumberFormatInteger},
        {"#,##0.00", "-1234.5", "-1,234.50", kNumberFormatDecimal},
        {"0%", "0.25", "25%", kNumberFormatDecimal},
        {"0.0%", "0.12345", "12.3%", kNumberFormatDecimal},
        {"00000", "42", "00042", kNumberFormatInteger},
        {"00000", "0", "00000", kNumberFormatInteger},         // zero is padded like any number
        {"#.00", "0.5", ".50", kNumberFormatDecimal},
        {"#", "0", "", kNumberFormatInteger},
        {"0.##", "2.5", "2.5", kNumberFormatDecimal},          // optional decimals: up to six, no trailing zeros
        {"0.##", "2", "2.", kNumberFormatDecimal},
        {".00", "0.25", ".25", kNumberFormatDecimal},          // a point first stands for the number
        {"0", "007", "7", kNumberFormatInteger},
        {"0", "+5", "5", kNumberFormatInteger},
        {"0.000", "1E-3", "0.001", kNumberFormatDecimal},      // exponent notation as writers store tiny values
        {"0", "1.5E+20", "150000000000000000000", kNumberFormatInteger},
        {"0", "6141234567", "6141234567", kNumberFormatInteger},
    };
    for (const Case& c : cases) expectRendered(c);
}

TEST(NumberFormat, SectionsAreChosenBySign) {
    const Case cases[] = {
        {"#,##0 ;(#,##0)", "-1234", "(1,234)", kNumberFormatDecimal},  // no minus in the negative section
        {"#,##0 ;(#,##0)", "1234", "1,234 ", kNumberFormatDecimal},
        {"0;-0;\"zero\"", "0", "zero", kNumberFormatText},
        {"0;-0;\"zero\"", "-0", "zero", kNumberFormatText},
        {"0;\"neg\";\"zero\";\"text \"@", "7", "7", kNumberFormatInteger},
        {"0;\"neg\";\"zero\";\"text \"@", "abc", "text abc", kNumberFormatText},
        {"[Red]0;[Blue]0", "-3", "3", kNumberFormatInteger},
        {"0;0;0;0;0", "-3", "-3", kNumberFormatInteger},           // more than four: always the first
    };
    for (const Case& c : cases) expectRendered(c);
}

TEST(NumberFormat, ScientificNotation) {
    const Case cases[] = {
        {"0.00E+00", "123.45", "1.23E+02", kNumberFormatDecimal},
        {"0.00E+00", "0.00123", "1.23E-03", kNumberFormatDecimal},
        {"0.00E+00", "-123.45", "-1.23E+02", kNumberFormatDecimal},
        {"0.00E+00", "9.999", "1.00E+01", kNumberFormatDecimal},   // the carry moves the exponent
        {"0.00E+00", "0.09999", "1.00E-01", kNumberFormatDecimal},
        {"0.00E+00", "0", "0.00E+00", kNumberFormatDecimal},
        {"0.00e+0", "5", "5.00e+0", kNumberFormatDecimal},
        {"00.00E+00", "12345", "12.35E+03", kNumberFormatDecimal},
        {"0.00E+00%", "0.5", "5.00E-01%", kNumberFormatDecimal},   // percent beside an exponent is a literal
    };
    for (const Case& c : cases) expectRendered(c);
}

TEST(NumberFormat, DatesCountFromThe1900System) {
    const Case cases[] = {
        {"mm-dd-yy", "367", "01-01-01", kNumberFormatDate},
        {"d-mmm-yy", "367", "1-Jan-01", kNumberFormatDate},
        {"dddd", "367", "Tuesday", kNumberFormatDate},
        {"ddd", "367", "Tue", kNumberFormatDate},
        {"ddd", "369", "Thu", kNumberFormatDate},
        {"mmmm", "367", "January", kNumberFormatDate},
        {"mmmmm", "45000", "M", kNumberFormatDate},
        {"yyyy-mm-dd", "61", "1900-03-01", kNumberFormatDate},
        {"yyyy-mm-dd", "60", "1900-02-29", kNumberFormatDate},     // the system's fictitious leap day
        {"yyyy-mm-dd", "59", "1900-02-28", kNumberFormatDate},
        {"yyyy-mm-dd dddd", "1", "1900-01-01 Monday", kNumberFormatDate},
        {"yyyy-mm-dd", "2958465", "9999-12-31", kNumberFormatDate},
        {"yyyy-mm-dd", "2958466", "1970-01-01", kNumberFormatDate}, // past the last day: no date
        {"yyyy-mm-dd", "-1", "1970-01-01", kNumberFormatDate},
        {"yyyy-mm-dd hh:mm:ss", "45000.5", "2023-03-15 12:00:00", kNumberFormatDate},
        {"d/m/yy", "45000", "15/3/23", kNumberFormatDate},
        {"YYYY", "45000", "2023", kNumberFormatDate},              // date letters in either case
        {"yyyy\\-mm\\-dd", "45000", "2023-03-15", kNumberFormatDate},
        {"yyyy-mm-dd", "2023-03-15", "1970-01-01", kNumberFormatDate}, // not a number: the default date
    };
    for (const Case& c : cases) expectRendered(c);
}

TEST(NumberFormat, Dates1904CountFromItsFirstDay) {
    const Case cases[] = {
        {"yyyy-mm-dd", "0", "1904-01-01", kNumberFormatDate},
        {"yyyy-mm-dd hh:mm", "43890.2708333333", "2024-03-01 06:30", kNumberFormatDate},
        {"dddd", "0", "Friday", kNumberFormatDate},
        {"yyyy-mm-dd", "2957003", "9999-12-31", kNumberFormatDate},
    };
    for (const Case& c : cases) expectRendered(c, DateSystem::Date1904);
}

TEST(NumberFormat, TimesAndDurations) {
    const Case cases[] = {
        {"h:mm AM/PM", "367.5", "12:00 PM", kNumberFormatTime},
        {"h:mm AM/PM", "367.25", "6:00 AM", kNumberFormatTime},
        {"h:mm AM/PM", "367", "12:00 AM", kNumberFormatTime},
        {"h A/P", "367.75", "6 P", kNumberFormatTime},
        {"h:mm", "367.75", "18:00", kNumberFormatTime},
        {"hh:mm:ss", "0.5", "12:00:00", kNumberFormatTime},         // a time of day without a date
        {"h:mm", "0.0006944444", "0:01", kNumberFormatTime},
        {"mm:ss", "0.0104166666666667", "15:00", kNumberFormatTime}, // mm before ss is minutes
        {"h:mm:ss", "0.999999", "0:00:00", kNumberFormatTime},       // rounds up to the next midnight
        {"h:mm:ss", "0.0000115", "0:00:01", kNumberFormatTime},      // 0.99 s rounds to one second
        {"[h]:mm:ss", "1.5", "36:00:00", kNumberFormatTime},
        {"[h]", "2.25", "54", kNumberFormatDuration},
        {"[mm]:ss", "1.5", "2160:00", kNumberFormatTime},
        {"yyyy-mm-dd h:mm", "367.5", "1901-01-01 12:00", kNumberFormatDate},
        {"m", "367", "1", kNumberFormatDate},                          // alone, m is the month
        {"h \"h\" m", "0.75", "18 h 00", kNumberFormatTime},           // after an hour, m is the minute
    };
    for (const Case& c : cases) expectRendered(c);
}

TEST(NumberFormat, LiteralsAndEscapes) {
    const Case cases[] = {
        {"0.00\" kg\"", "1234.5", "1234.50 kg", kNumberFormatDecimal},
        {"\"No. \"0", "12", "No. 12", kNumberFormatDecimal},
        {"0\\ \\k\\g", "5", "5 kg", kNumberFormatDecimal},
        {"0.0_)", "3.5", "3.5 ", kNumberFormatDecimal},
        {"0_)", "-5", "-5 ", kNumberFormatDecimal},                 // a padding is a blank for any value
        {"0 \xE2\x82\xAC", "5", "5 \xE2\x82\xAC", kNumberFormatDecimal},  // UTF-8 literal kept whole
        {"_\xE2\x82\xAC" "0", "-5", "- 5", kNumberFormatDecimal},
        {"@", "hello", "hello", kNumberFormatText},
        // A number under the Text format shows its General text, not the
        // digits as stored.
        {"@", "1e-05", "0.00001", kNumberFormatText},
        {"@", "99999999999.99001", "99999999999.99", kNumberFormatText},
        {"@", "12.600000000000001", "12.600000000000001", kNumberFormatText},
        {"@", "007", "7", kNumberFormatText},
        {"@", "1E+21", "1e+21", kNumberFormatText},
        {"\"Tel: \"@", "5551234.0", "Tel: 5551234", kNumberFormatText},
        {"\"[\"0\"]\"", "5", "[5]", kNumberFormatDecimal},
        {"[$-409]h:mm", "0.5", "12:00", kNumberFormatTime},            // locale dropped
        {"[Red]#,##0", "1000", "1,000", kNumberFormatDecimal},
        // A currency chosen in a spreadsheet program: the tag shows its text,
        // not its locale.
        {"[$$-409]#,##0.00", "1.5", "$1.50", kNumberFormatDecimal},
        {"[$\xE2\x82\xAC-407]#,##0.00", "1234.5", "\xE2\x82\xAC" "1,234.50", kNumberFormatDecimal},
        {"#,##0.00 [$\xE2\x82\xAC-407]", "1.5", "1.50 \xE2\x82\xAC", kNumberFormatDecimal},
        {"[$\xC2\xA3-809]#,##0.00;-[$\xC2\xA3-809]#,##0.00", "-2", "-\xC2\xA3" "2.00", kNumberFormatDecimal},
        {"[$USD] #,##0.00", "1234.5", "USD 1,234.50", kNumberFormatDecimal},
        {"[$-409]0", "42", "42", kNumberFormatInteger},                // a bare locale shows nothing
        {"[$-x-sysdate]0", "42", "42", kNumberFormatInteger},
        {"[$CHF-100C]0", "42", "CHF42", kNumberFormatDecimal},
    };
    for (const Case& c : cases) expectRendered(c);
}

TEST(NumberFormat, PlaceholderGroupsShareTheDigits) {
    const Case cases[] = {
        // Digits and "-" alone count as an integer.
        {"000-00-0000", "123456789", "123-45-6789", kNumberFormatInteger},
        {"(000) 000-0000", "6141234567", "(614) 123-4567", kNumberFormatDecimal},
        {"(000) 000-0000", "1234567", "(000) 123-4567", kNumberFormatDecimal},
        {"###-####", "6141234567", "614123-4567", kNumberFormatInteger},   // extra digits go to the first group
        {"0-0", "-12", "-1-2", kNumberFormatInteger},
        {"0 0.00", "123.456", "12 3.46", kNumberFormatDecimal},
    };
    for (const Case& c : cases) expectRendered(c);
}

TEST(NumberFormat, GeneralShowsTheShortestRoundTripText) {
    const Case cases[] = {
        {"General", "6141234567", "6141234567", kNumberFormatText},
        {"General", "12.6", "12.6", kNumberFormatText},
        {"General", "12.600000000000001", "12.600000000000001", kNumberFormatText},
        {"General", "12.6000000000000000003", "12.6", kNumberFormatText},
        {"General", "5.0", "5", kNumberFormatText},
        {"General", "1E-3", "0.001", kNumberFormatText},
        {"General", "-0", "0", kNumberFormatText},
        {"General", "abc", "abc", kNumberFormatText},
        {"General", "inf", "inf", kNumberFormatText},
        {"General", "1E+999", "1E+999", kNumberFormatText},
        {"General;-General", "5", "5", kNumberFormatText},
        {"General;-General", "-5", "-5", kNumberFormatText},       // the negative section writes its own minus
    };
    for (const Case& c : cases) expectRendered(c);
}

// Every reader hands numbers out the same way: the shortest text that reads
// back to the same double, in plain digits for magnitudes from 1e-9 up to
// 1e21, with an exponent only outside.
TEST(NumberFormat, NumbersAreWrittenWithoutExponentFrom1e9To1e21) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0001, "0.0001"},
        {-0.0001, "-0.0001"},
        {1e-9, "0.000000001"},
        {9.99e-10, "9.99e-10"},
        {1.5e-10, "1.5e-10"},
        {12.6, "12.6"},
        {13, "13"},
        {-0.0, "0"},
        {0, "0"},
        {1e17, "100000000000000000"},
        {123456789012345678.0, "123456789012345680"},
        {9.999999999999999e20, "999999999999999900000"},
        {1e21, "1e+21"},
        {-2.5e22, "-2.5e+22"},
        {1e-300, "1e-300"},
        // Seventeen digits from 1e21 up: the exponent form, never the binary
        // value's own digits ("4457071839155813613568"), though as long.
        {4457071839155813556145.0, "4.4570718391558136e+21"},
        {-4457071839155813556145.0, "-4.4570718391558136e+21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SheetNumberText(c.value), c.text);
    }
    const Case general[] = {
        {"General", "1E-4", "0.0001", kNumberFormatText},
        {"General", "1e+17", "100000000000000000", kNumberFormatText},
        {"General", "2.5E-10", "2.5e-10", kNumberFormatText},
    };
    for (const Case& c : general) expectRendered(c);
}

// Codes as the writers people use spell them (pandas, the spreadsheet
// programs' buttons, python3-xlwt, openpyxl), each row as gnumeric shows the
// cell (ssconvert's format=preserve export); where gnumeric shows something
// else than Excel and LibreOffice, the row follows them and says so. Every row
// renders the same from the value's double as from its text, as the .xls
// reader and the .xlsx reader give them.
TEST(NumberFormat, EveryWritersSpellingShowsAsSpreadsheetsShowIt) {
    const char* const dollars = "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)";
    const char* const euros =
        "_-* #,##0.00\\ [$\xE2\x82\xAC-407]_-;\\-* #,##0.00\\ [$\xE2\x82\xAC-407]_-;_-* \"-\"??\\ [$\xE2\x82\xAC-407]_-;_-@_-";
    const char* const pounds = "_-[$\xC2\xA3-809]* #,##0.00_-;\\-[$\xC2\xA3-809]* #,##0.00_-;_-[$\xC2\xA3-809]* \"-\"??_-;_-@_-";
    const char* const phone = "[<=9999999]###-####;(###) ###-####";
    const char* const sizes = "[>=100]\"big \"0;[<0]\"neg \"0;\"small \"0";
    const Case cases[] = {
        // Date and time letters in capitals; pandas writes the first two.
        {"YYYY-MM-DD", "45366", "2024-03-15", kNumberFormatDate},
        {"YYYY-MM-DD HH:MM:SS", "45366.5625", "2024-03-15 13:30:00", kNumberFormatDate},
        {"DD/MM/YYYY", "45366", "15/03/2024", kNumberFormatDate},
        {"D MMM YYYY", "45366", "15 Mar 2024", kNumberFormatDate},
        {"[$-409]MMMM D, YYYY", "45366", "March 15, 2024", kNumberFormatDate},
        {"HH:MM", "0.5625", "13:30", kNumberFormatTime},
        {"DDDD", "45366", "Friday", kNumberFormatDate},
        {"H:MM AM/PM", "0.5625", "1:30 PM", kNumberFormatTime},
        {"h:mm am/pm", "0.5625", "1:30 PM", kNumberFormatTime},
        {"h:mm a/p", "0.5625", "1:30 p", kNumberFormatTime},
        {"GENERAL", "12.6", "12.6", kNumberFormatText},
        {"general", "5", "5", kNumberFormatText},
        // Weekdays.
        {"ddd", "45363", "Tue", kNumberFormatDate},
        {"ddd", "45365", "Thu", kNumberFormatDate},
        {"DDD", "45366", "Fri", kNumberFormatDate},
        // Accounting: a fill is layout (gnumeric fills the column with blanks
        // there, a message has no column); "?" places show blanks. For zero
        // gnumeric writes "- 0" where Excel and LibreOffice write "-" and two
        // blanks.
        {dollars, "1234.5", " $1,234.50 ", kNumberFormatDecimal},
        {dollars, "-1", " $(1.00)", kNumberFormatDecimal},
        {dollars, "0", " $-   ", kNumberFormatDecimal},
        {euros, "1234.5", " 1,234.50 \xE2\x82\xAC ", kNumberFormatDecimal},
        {euros, "-1234.5", "-1,234.50 \xE2\x82\xAC ", kNumberFormatDecimal},
        {euros, "0", " -   \xE2\x82\xAC ", kNumberFormatDecimal},
        {pounds, "1234.5", " \xC2\xA3" "1,234.50 ", kNumberFormatDecimal},
        {pounds, "-1234.5", "-\xC2\xA3" "1,234.50 ", kNumberFormatDecimal},
        {pounds, "0", " \xC2\xA3-   ", kNumberFormatDecimal},
        {"0.00*-", "1234.5", "1234.50", kNumberFormatDecimal},
        {"**0", "5", "5", kNumberFormatInteger},
        // The minus of a one-section code leads its text.
        {"\"$\"#,##0.00", "-25", "-$25.00", kNumberFormatDecimal},
        {"\"Total: \"0", "-5", "-Total: 5", kNumberFormatDecimal},
        {"[$$-409]#,##0.00", "-1.5", "-$1.50", kNumberFormatDecimal},
        {"\"x\"General", "-5", "-x5", kNumberFormatText},
        // Conditions choose the section; a section for negatives alone, and
        // the one that takes what a single condition leaves, write no minus.
        {phone, "5551234567", "(555) 123-4567", kNumberFormatDecimal},
        {phone, "5551234", "555-1234", kNumberFormatInteger},
        {phone, "-5", "--5", kNumberFormatInteger},
        {sizes, "1", "small 1", kNumberFormatDecimal},
        {sizes, "150", "big 150", kNumberFormatDecimal},
        {sizes, "-5", "neg 5", kNumberFormatDecimal},
        {sizes, "0", "small 0", kNumberFormatDecimal},
        {"[>100]\"a \"0;[>0]\"b \"0;\"c \"0", "-50", "-c 50", kNumberFormatDecimal},
        {"[<-100]\"low \"0;\"other \"0", "-500", "low 500", kNumberFormatDecimal},
        {"[<-100]\"low \"0;\"other \"0", "-50", "other 50", kNumberFormatDecimal},
        {"[>0]\"pos \"0;\"neg \"0", "-5", "neg 5", kNumberFormatDecimal},
        // Fractions. gnumeric pads them further for alignment ("1  1/4 ");
        // Excel and LibreOffice write "1 1/4", and 14/99 as the nearest
        // fraction with two-digit terms where gnumeric stops at 1/7.
        {"# ?/?", "1.25", "1 1/4", kNumberFormatDecimal},
        {"# ?" "?/?" "?", "1.25", "1  1/4 ", kNumberFormatDecimal},
        {"# ?" "?/?" "?", "3.14159", "3 14/99", kNumberFormatDecimal},
        {"# ?/8", "1.3", "1 2/8", kNumberFormatDecimal},
        {"?/?", "1.25", "5/4", kNumberFormatDecimal},
        {"# ?/?", "-1.25", "-1 1/4", kNumberFormatDecimal},
        {"0 ?/?", "0.333", "0 1/3", kNumberFormatDecimal},
        {"# ?/?", "2", "2    ", kNumberFormatDecimal},
        {"# ?/?", "0.99", "1    ", kNumberFormatDecimal},
        // Optional decimals and blank places.
        {"0.0#", "1", "1.0", kNumberFormatDecimal},
        {"0.0#", "1.234", "1.23", kNumberFormatDecimal},
        {"#.##", "1234.5678", "1234.57", kNumberFormatDecimal},
        {"#.##", "1", "1.", kNumberFormatDecimal},
        {"0.0?", "1.5", "1.5 ", kNumberFormatDecimal},
        {"??0", "5", "  5", kNumberFormatDecimal},
        {"#.??", "0.5", ".5 ", kNumberFormatDecimal},
        // Commas after the digits scale by thousands.
        {"#,##0,", "1234567", "1,235", kNumberFormatDecimal},
        {"#,##0,", "500", "1", kNumberFormatInteger},
        {"0.0,,\"M\"", "1234567", "1.2M", kNumberFormatDecimal},
        {"0,", "1234", "1", kNumberFormatInteger},
        // Fractions of a second (83.5 seconds; 1 day 12:01:23.456).
        {"mm:ss.0", "0.0009664351851851852", "01:23.5", kNumberFormatTime},
        {"ss.0", "0.0009664351851851852", "23.5", kNumberFormatTime},
        {"h:mm:ss.000", "0.0009664351851851852", "0:01:23.500", kNumberFormatTime},
        {"[h]:mm:ss.00", "1.500965925925926", "36:01:23.46", kNumberFormatTime},
        {"[h]:mm:ss.00", "0.99999999", "24:00:00.00", kNumberFormatTime},  // the hundredths carry
    };
    for (const Case& c : cases) {
        expectRendered(c);
        SCOPED_TRACE(std::string("from the double of ") + c.value + " in \"" + c.format + "\"");
        std::string out;
        int32_t category = -1;
        ASSERT_TRUE(NumberFormatCode(c.format).render(std::strtod(c.value, nullptr), out, category, DateSystem::Date1900));
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(category, c.category);
    }
}

// The built-in formats that writers store as an id alone, with the codes an
// en-US spreadsheet program shows for them (python3-xlwt's accounting ids
// 41-44 included). gnumeric shows these for the ids of an .xls (its fills
// aside); of an .xlsx it shows ids 5-8 and 41-44 bare and 47 by its misprint
// "mmss.0", which Excel does not.
TEST(NumberFormat, BuiltInIdsShowAsAnEnUsSpreadsheetShowsThem) {
    const struct {
        int id;
        const char* value;
        const char* text;
    } cases[] = {
        {5, "1234.5", "$1,235 "},       {5, "-1234.5", "($1,235)"},     {6, "-1234.5", "($1,235)"},
        {7, "1234.5", "$1,234.50 "},    {7, "-1234.5", "($1,234.50)"},  {8, "0", "$0.00 "},
        {37, "1234.5", "1,235 "},       {37, "-1234.5", "(1,235)"},     {38, "-1234.5", "(1,235)"},
        {39, "1234.5", "1,234.50 "},    {39, "-1234.5", "(1,234.50)"},  {40, "0", "0.00 "},
        {41, "1234.5", " 1,235 "},      {41, "-1234.5", " (1,235)"},    {41, "0", " - "},
        {42, "1234.5", " $1,235 "},     {42, "-1234.5", " $(1,235)"},   {42, "0", " $- "},
        {43, "1234.5", " 1,234.50 "},   {43, "-1234.5", " (1,234.50)"}, {43, "0", " -   "},
        {44, "1234.5", " $1,234.50 "},  {44, "-1234.5", " $(1,234.50)"}, {44, "0", " $-   "},
        {47, "0.0009664351851851852", "01:23.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + " value " + c.value);
        const char* code = BuiltInNumberFormat(c.id);
        ASSERT_NE(code, nullptr);
        std::string out;
        int32_t category = -1;
        ASSERT_TRUE(RenderNumberFormat(code, c.value, out, category));
        EXPECT_EQ(out, c.text);
    }
}

TEST(NumberFormat, BuiltInFormatsAreKnownByTheirIds) {
    EXPECT_STREQ(BuiltInNumberFormat(0), "General");
    EXPECT_STREQ(BuiltInNumberFormat(14), "mm-dd-yy");
    EXPECT_STREQ(BuiltInNumberFormat(49), "@");
    EXPECT_EQ(BuiltInNumberFormat(23), nullptr);
    EXPECT_EQ(BuiltInNumberFormat(-1), nullptr);
    EXPECT_EQ(BuiltInNumberFormat(164), nullptr);
}

TEST(NumberFormat, MalformedCodesAreNotRendered) {
    const struct {
        const char* format;
        const char* value;
    } cases[] = {
        {"", "5"},
        {"yyy", "367"},
        {"y", "367"},
        {"yyyyy", "367"},
        {"\"open", "5"},
        {"[Red", "5"},
        {"0 %", "0.25"},       // percent after a literal
        {"0.00E-00", "5"},     // an exponent must be followed by "+"
        {"0 E+0", "5"},        // an exponent after a literal
        {"0;", "-5"},          // the chosen section is empty
        {"[Red]", "5"},        // a section without tokens
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("format \"") + c.format + "\"");
        std::string out = "untouched";
        int32_t category = -7;
        EXPECT_FALSE(RenderNumberFormat(c.format, c.value, out, category));
        EXPECT_EQ(out, "untouched");
        EXPECT_EQ(category, -7);
    }
}

TEST(NumberFormat, TextValuesIgnoreNumberOnlySigns) {
    // Placeholders print nothing for text; a section left without anything
    // to show is not rendered, so the stored text stays.
    for (const char* format : {"0", "0%", "0;\"neg\";\"zero\""}) {
        SCOPED_TRACE(format);
        std::string out;
        int32_t category;
        EXPECT_FALSE(RenderNumberFormat(format, "abc", out, category));
    }
    const Case cases[] = {
        {"0.00E+00", "abc", ".+", kNumberFormatText},  // "E" dropped, "." and "+" literals
        {"#,##0", "abc", ",", kNumberFormatText},
    };
    for (const Case& c : cases) expectRendered(c);
}

}  // namespace
