#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One cell as the sheet-reader facade hands it out to the importers, read
// into a buffer that grows as far as the cell needs, up to a cap.
//
// Used by one thread at a time (the one that has the sheet open).
class SheetCell {
public:
    // Where the buffer starts.
    static constexpr std::size_t kInitialLength = 4096;

    // Reads (row, column) and answers the facade's result (1 a value, 0 an
    // empty cell, -1 no such row, other negative codes read errors). A cell
    // that does not fit `capLength` bytes answers the facade's too-long code
    // (sheetIsCellTooLong) and holds no value.
    std::int32_t read(std::int32_t row, std::int32_t column, std::size_t capLength);

    // The type name of the cell read last ("text", "unicode", "integer",
    // "decimal", "boolean"); "" after a failed read.
    bool is(const char* typeName) const;
    bool isTextual() const { return is("text") || is("unicode"); }

    // The text of a "text" cell (UTF-8, or Windows-1252 as older programs
    // write CSV files) or a "unicode" cell; "" for any other type.
    std::string text() const;
    // The cell as the sheet shows it: its text, the digits of an integer,
    // "TRUE" or "FALSE", a decimal as the shortest text that reads back to
    // the same number (whole numbers without a decimal point, no exponent
    // from 1e-9 to 1e21). False for a type the importers do not take.
    bool value(std::string& text) const;

private:
    std::size_t textLength() const;

    char type_[8] = {};
    std::vector<char> buffer_ = std::vector<char>(kInitialLength);
};

// What the import says of a cell that cannot be read: the cell named in A1
// style (0-based `row` and `column`) and, where the reader's result `code`
// tells, what is wrong with it, translated. For any result other than 1, 0,
// -1 and -2.
std::string sheetCellFaultText(std::int32_t row, std::int32_t column, std::int32_t code);
