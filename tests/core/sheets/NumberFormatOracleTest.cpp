// The renderer against an independent oracle: formats.xlsx (written by
// openpyxl) holds one (format, value) case per row, and formats.csv is the
// same workbook as LibreOffice shows it.

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/sheets/XlsxReader.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/TestSupport.h"

namespace {

using tabulink::test::fixturePath;

// Records of a CSV file with double-quoted fields and doubled quotes inside.
std::vector<std::vector<std::string>> readCsv(const std::string& path) {
    // Binary mode keeps every '\r' byte, so the loop below can treat CRLF as one line end itself.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote character, and i skips the second
            // one. For example, "a""b" reads as a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                // A lone quote only ends quoting, so characters after it still join the same
                // field. For example, "ab"c reads as abc.
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            // A quote opens quoting anywhere in a field, not only at its start.
            quoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
        } else if (c == '\n' || c == '\r') {
            // CRLF ends one record, not two. A lone CR or LF also ends a record, and a blank line
            // yields a record holding one empty field.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            record.push_back(field);
            field.clear();
            records.push_back(record);
            record.clear();
        } else {
            field += c;
        }
    }
    // This keeps a last record that has no line end after it. A file that ends with a newline gets
    // no extra empty record.
    if (!field.empty() || !record.empty()) {
        record.push_back(field);
        records.push_back(record);
    }
    return records;
}

// Where the renderer deliberately shows something else than LibreOffice:
// the text it shows, and why. Rows named "diff-..." without an entry once
// differed and now show what LibreOffice shows (capitals, weekdays,
// fractions, optional decimals, scaling, conditions, padding).
struct Difference {
    const char* text;
    const char* why;
};
// Keys are the row names from column 0. The text is what this renderer must show, where the CSV
// holds LibreOffice's text instead.
const std::map<std::string, Difference> kDifferences = {
    {"date-mm-dd-yy", {"01-01-01", "built-in format 14 is rendered as its code; LibreOffice uses the locale's date"}},
    {"m-d-yy-h-mm", {"3/15/23 0:00", "built-in format 22 likewise"}},
    {"a-p", {"12 P", "A/P is written as A and P"}},
    {"round-to-second", {"0:00:00", "seconds are rounded, and 60 carries; LibreOffice truncates"}},
    {"diff-percent-after-blank", {"0.25", "a percent sign after a literal is an error: the stored value shows"}},
    {"diff-engineering", {"12.3E+1", "the mantissa takes as many digits as the exponent, not multiples of three"}},
    {"diff-empty-section", {"0", "an empty section is not rendered: the stored value shows"}},
    {"diff-serial-1", {"1900-01-01", "serial 1 is 1900-01-01 in the 1900 date system"}},
    {"diff-serial-1-weekday", {"Monday", "and that day was a Monday"}},
    {"diff-exponent-minus", {"123.45", "an exponent must be followed by + or end the section"}},
};

class NumberFormatOracle : public tabulink::test::TempHomeTest {};

TEST_F(NumberFormatOracle, CellsShowWhatLibreOfficeShows) {
    const auto expected = readCsv(fixturePath("xlsx/formats.csv").string());
    // A missing or unreadable CSV parses to no records, so this stops the test before it compares
    // rows.
    ASSERT_GT(expected.size(), 50u);

    XlsxReader reader;
    ASSERT_EQ(reader.Open(fixturePath("xlsx/formats.xlsx").string(), (pf::Sandbox::tmp() / "formats_xlsx_work/").string()),
              0);
    // The workbook and the CSV match row for row, so a row index also indexes the CSV records.
    ASSERT_EQ(reader.RowCount(), static_cast<int32_t>(expected.size()));
    std::size_t differences = 0;
    for (int32_t row = 0; row < reader.RowCount(); ++row) {
        const auto& record = expected[static_cast<std::size_t>(row)];
        // Each record holds the case's name, the format code and the text LibreOffice shows.
        ASSERT_EQ(record.size(), 3u);
        const std::string& name = record[0];
        SCOPED_TRACE(name + ": format \"" + record[1] + "\"");
        int32_t first, end;
        // Each row is loaded with ReadRow before its cells are fetched. Column 0 gives the name,
        // column 1 the code and column 2 the rendered text.
        ASSERT_TRUE(reader.ReadRow(row, first, end));
        std::string type, name0, code, text, raw, picture;
        reader.GetCell(row, 0, type, name0, raw, picture);
        reader.GetCell(row, 1, type, code, raw, picture);
        EXPECT_EQ(name0, name);
        EXPECT_EQ(code, record[1]);
        reader.GetCell(row, 2, type, text, raw, picture);

        auto difference = kDifferences.find(name);
        if (difference != kDifferences.end()) {
            ++differences;
            SCOPED_TRACE(difference->second.why);
            // An entry whose text LibreOffice now shows too is stale. It fails here rather than
            // passing silently.
            EXPECT_NE(record[2], difference->second.text) << "LibreOffice agrees now; drop the entry";
            EXPECT_EQ(text, difference->second.text);
        } else {
            EXPECT_EQ(text, record[2]);
        }
    }
    // Each entry has to match one row by name. A listed row that was renamed or removed from the
    // workbook leaves this count short.
    EXPECT_EQ(differences, kDifferences.size());
    reader.Close();
}

}  // namespace
