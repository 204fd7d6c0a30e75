#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Formulas for the workbook writer. A formula arrives as a list of tokens: a
// big-endian 16-bit token count, then per token a kind byte, a big-endian
// 16-bit payload length and the payload. Kinds: 0 8-bit string (with one
// terminating byte), 1 UTF-16LE string, 2 integer text, 3 decimal text,
// 4 boolean text, 5 relative and 12 absolute cell (row and column, big-endian
// 16-bit each), 6 binary operator, 7 unary "+" or "-", 8 "%", 9 function call
// (argument count byte, then the name), 10 area (first and last row, first and
// last column, big-endian 16-bit each, then an absolute flag byte for the
// first and for the last cell), 11 "()".

// Results of xlsConvertFormula (and so of xlsWriteCellWithFormula).
inline constexpr int kXlsWriteFormulaOk = 0;
inline constexpr int kXlsWriteFormulaBadToken = -1;  // unknown kind or function, or a malformed payload
inline constexpr int kXlsWriteFormulaTooLong = -2;   // more token bytes than the record has room for

// One function a formula may call: its number in BIFF8 formulas, its name and
// its fixed argument count (0 when it takes a variable number).
struct XlsFunction {
    uint16_t number;
    const char* name;
    uint8_t argumentCount;
};

// The functions formulas may call, in table order; the row after the last
// has the number 65535 and an empty name.
extern const XlsFunction kXlsFunctionTable[];

// The BIFF8 number of the function `name` (exact spelling), or -1.
int xlsFunctionNumber(std::string_view name);

// Converts `tokenList` into BIFF8 formula tokens, appended to `out`, using at
// most `room` bytes. Answers one of the codes above.
int xlsConvertFormula(std::string_view tokenList, std::string& out, std::size_t room);
