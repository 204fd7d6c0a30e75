#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <tuple>
#include <string>
#include <utility>

namespace tabulink::bench {

// The sheet formats the importer reads.
enum class SheetFormat { Csv, Xls, Xlsx };

// Group-message sheets of a chosen size, written into a folder on first
// request and kept there for the rest of the run. Every sheet holds the same
// cells whatever its format: a message row, the "To" row, a heading row and
// one row per recipient with a distinct name and phone number.
//
// The .xls goes through the project's own writer; the .csv is plain text;
// the .xlsx is a minimal package (content types, relationships, workbook,
// shared strings and one worksheet) zipped with deflate, as office programs
// store it.
//
// Thread safety: one thread. The .xls writer's state is process-wide, so no
// other workbook may be written or read while a sheet is made.
class BenchCorpus {
public:
    static constexpr int kColumns = 5;
    using Row = std::array<std::string, kColumns>;

    explicit BenchCorpus(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The run's corpus, in the sandbox's Documents folder, where users put
    // their sheets. The sandbox's home must be set first.
    static BenchCorpus& shared();

    // The path of the sheet with `recipients` recipient rows, made now if it
    // is not there yet. Aborts the program when it cannot be written: a
    // benchmark without its input measures nothing.
    const std::filesystem::path& sheet(SheetFormat format, int recipients);

    // The sheet's rows in order: message, "To", headings, then recipient 0,
    // 1, ... (row 3 + i holds recipient i).
    static Row row(int index);
    static int rowCount(int recipients) { return recipients + 3; }

    static const char* extension(SheetFormat format);

    // A plain table of `rows` rows (a heading row, then people) and
    // kWideColumns columns, as spreadsheet programs store one: texts (names,
    // phone numbers, e-mail addresses, a few cities shared by many rows), a
    // decimal, an integer and a date shown through a date format. The .xlsx
    // is laid out as openpyxl writes it (shared strings, a styles part with a
    // date format, numbers as values); the .xls goes through the project's
    // own writer with the same cell types; the .csv holds the texts shown.
    static constexpr int kWideColumns = 8;
    const std::filesystem::path& wideSheet(SheetFormat format, int rows);

    // The cells of row `index` of the wide sheet as (type, text); the types
    // are the .xls writer's ("text", "decimal", "integer", "date").
    using WideRow = std::array<std::pair<const char*, std::string>, kWideColumns>;
    static WideRow wideRow(int index);

    // A plain table of `rows` rows and kFormattedColumns columns, texts and
    // numbers as openpyxl and python3-xlwt store them: four columns of
    // texts (names, e-mail addresses, cities), then four of numbers in the
    // formats everyday writers use: a phone number in Excel's condition
    // code, an amount in its accounting code, a date and a date and time as
    // pandas writes them. With `general` the numbers are the same in General
    // (the formatted table's twin). The .xls is BIFF8 with a FORMAT record
    // for each code; the .xlsx is laid out as wideSheet's.
    static constexpr int kFormattedColumns = 8;
    static constexpr int kFormattedNumbers = 4;  // the last columns
    static const char* const kFormatCodes[kFormattedNumbers];
    const std::filesystem::path& formattedSheet(SheetFormat format, int rows, bool general);

    // The cells of row `index` of the formatted table: row 0 holds the
    // headings (texts alone), every other row texts, then numbers.
    struct FormattedRow {
        std::array<std::string, kFormattedColumns> texts;  // the first kFormattedColumns - kFormattedNumbers, but in row 0
        std::array<double, kFormattedNumbers> numbers{};
    };
    static FormattedRow formattedRow(int index);

private:
    std::filesystem::path folder_;
    std::map<std::pair<SheetFormat, int>, std::filesystem::path> made_;
    std::map<std::pair<SheetFormat, int>, std::filesystem::path> madeWide_;
    std::map<std::tuple<SheetFormat, int, bool>, std::filesystem::path> madeFormatted_;
};

}  // namespace tabulink::bench
