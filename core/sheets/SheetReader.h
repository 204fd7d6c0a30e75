#pragma once

#include <cstdint>
#include <string>

// The sheet-reader facade: one worksheet read cell by cell, whatever its file
// format. The file type the calling thread chose picks the reader:
inline constexpr std::int32_t kSheetFileTypeXls = 0;   // Excel 97-2003 workbook
inline constexpr std::int32_t kSheetFileTypeXlsx = 1;  // Office Open XML workbook
inline constexpr std::int32_t kSheetFileTypeCsv = 2;   // comma-separated text
//
// Calling order: sheetSetFileType, sheetOpen, then for each row in ascending
// order sheetGetRowRange and sheetGetCell for columns in ascending order
// (column 0 first: for .xlsx it loads the row), then sheetClose.
//
// Cell types, written NUL-terminated into the caller's 8-byte `typeName`:
//   "text"     NUL-terminated 8-bit text (UTF-8, or Windows-1252 from an
//              8-bit CSV file that is not UTF-8)
//   "unicode"  a 16-bit count of UTF-16 units, high byte first, then the
//              units in little-endian order
//   "integer", "decimal", "boolean"  NUL-terminated number or truth texts
// Cell results: 1 a value, 0 an empty cell, -1 the row is not there, -2 the
// row lies past the end of an .xls sheet, other negative codes read errors
// (the .xls reader's, or the facade's own below).
//
// Thread safety: one sheet is open at a time in the process. The file type
// is each thread's own choice. sheetOpen waits while another thread has a
// sheet open; every other call from a thread without the open sheet answers
// kSheetInUse (or kSheetNotOpen when no sheet is open) and touches nothing.
//
// A cell is never cut: one that does not fit the caller's buffer answers
// kSheetCellTooLong here (or the .xls reader's code for it), and the caller
// may read it again with a larger buffer.

// A CSV record that cannot be parsed is a read error, never the sheet's end:
// its row's range reaches to the cell where it broke, and every cell of the
// row answers what is wrong with the record (one of the codes below, or
// kSheetCellTooLong, whatever the buffer, for a record of too many bytes), so
// that the row fails whichever of its cells is read; sheetFaultColumn names
// the cell at fault.
//
// Something other than a comma or a line end after a quoted field's closing
// quote ("abc"def).
inline constexpr std::int32_t kSheetCsvRecordUnreadable = -61;
// -68 is no longer answered: a quote inside a field that does not begin with
// one (abc"def) is a character of that field.
// A field whose opening quote is still open at the end of the file.
inline constexpr std::int32_t kSheetCsvQuoteLeftOpen = -69;
// A record of more fields than a row may have (kCsvMaxFields); the first
// field past them answers it.
inline constexpr std::int32_t kSheetCsvTooManyFields = -70;
// A file type other than the three above (sheetOpen, sheetGetCell).
inline constexpr std::int32_t kSheetUnknownFileType = -62;
// A cell buffer too small to hold even an empty value.
inline constexpr std::int32_t kSheetBufferTooSmall = -63;
// A cell value longer than the buffer holds (.xlsx and CSV sheets).
inline constexpr std::int32_t kSheetCellTooLong = -64;
// Another thread has the sheet open.
inline constexpr std::int32_t kSheetInUse = -65;
// No sheet is open.
inline constexpr std::int32_t kSheetNotOpen = -66;
// A CSV cell that holds a NUL character, which a text cell cannot carry whole.
inline constexpr std::int32_t kSheetCellHoldsNul = -67;

// Chooses the reader for the calling thread's next sheetOpen.
void sheetSetFileType(std::int32_t fileType);
std::int32_t sheetGetFileType();

// Opens `path` (UTF-8) with the reader of the file type: 0 with the first row
// and the row count, or the reader's negative code. The rows that hold a
// value decide the count: a sheet without any is empty (0) in every format.
// A failed open leaves nothing to close. An open sheet of the calling thread
// is closed first.
[[nodiscard]] std::int32_t sheetOpen(const std::string& path, std::int32_t& firstRow, std::int32_t& rowCount);

// The columns of `row`: 1 with the first column and one past the last; 0 when
// the row cannot be read.
[[nodiscard]] std::int32_t sheetGetRowRange(std::int32_t row, std::int32_t& firstColumn, std::int32_t& endColumn);

// Copies one cell into `buffer` (at most `bufferLength` bytes with its
// terminator or count) and its type name into `typeName`; a value that does
// not fit answers kSheetCellTooLong (or the .xls reader's code for it) and
// leaves `typeName` empty.
[[nodiscard]] std::int32_t sheetGetCell(std::int32_t row, std::int32_t column, char* typeName, char* buffer,
                                        std::int32_t bufferLength);

// Closes the sheet (harmless when none is open); returns the reader's result.
std::int32_t sheetClose();

// Whether a sheetGetCell result says that the value did not fit the buffer
// (kSheetCellTooLong, or one of the .xls reader's codes for it).
bool sheetIsCellTooLong(std::int32_t result);

// The column of the cell where the CSV record of `row` broke, when that row
// was the last read and cannot be parsed; -1 otherwise (and for the other
// formats, whose cells fail one by one).
std::int32_t sheetFaultColumn(std::int32_t row);
