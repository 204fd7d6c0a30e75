#pragma once

// Reader for comma-separated text files, one record at a time, for the
// sheet-reader facade. A byte-order mark selects UTF-16 little-endian or
// UTF-8; without one the text is 8-bit. A field that begins with a quote
// (leading blanks aside) is quoted, with doubled quotes inside; in any other
// field a quote is a character like the rest. CR LF counts as one line end.
//
// The file is read through a fixed buffer, never loaded whole: memory stays
// the same whatever its size. Only regular files are read.
//
// All state is process-wide: one file is open at a time. csvOpen waits while
// another thread has a file open; every other call from a thread that did
// not open the open file is refused (as a failure, or no character) and
// touches nothing.
//
// Record buffer layout: the fields one after another, each a 16-bit length
// (high byte first) followed by that many bytes, then a 16-bit zero. In an
// 8-bit file a field's bytes end with a NUL that the length counts (an empty
// field has length 1); in a UTF-16 file they are the field's little-endian
// units, unterminated (an empty field has length 0).

#include <cstddef>

// A record's prefixes and bytes stay below this offset of the buffer.
inline constexpr int kCsvRecordLimit = 12182;
// Most fields one record may hold.
inline constexpr int kCsvMaxFields = 254;
// Longest character the reader hands out, in bytes.
inline constexpr int kCsvMaxCharBytes = 20;

// Opens `path`, decides its encoding and counts its records (one pass over
// the file, after which reading starts again at the first record). Returns 0,
// or -1 when the file cannot be opened or is not a regular file. `eightBit` is 1 for 8-bit
// or UTF-8 text, 0 for UTF-16; `firstRow` is 0; `rowCount` the number of
// records (csvCountRecords).
[[nodiscard]] int csvOpen(const char* path, int* eightBit, int* firstRow, int* rowCount);

// Reads the next record into the record buffer. Returns 0 when the record is
// complete (also at the end of the file, with no fields), -1 when it cannot
// be parsed: longer than the buffer allows, more than 254 fields, something
// other than a comma or line end after a closing quote, or a quote left open
// at the end of the file. The count and buffer hold what was read up to a
// failure.
[[nodiscard]] int csvReadRecord(int* fieldCount, unsigned char** record);

// Counts the records from the current position and returns there. Counting
// stops after the first record that cannot be parsed; that record is counted,
// so that a reader reaching it learns of the fault (csvFailedRecordIndex)
// instead of the rest of the file vanishing. A final line break adds no
// empty record.
int csvCountRecords();

// 0-based index, from where the last count began, of the record that cannot
// be parsed; -1 when every record counted is sound.
int csvFailedRecordIndex();

// Whether a field of the last record read holds a NUL byte (which a text
// cell cannot carry). Watched in 8-bit files only: false for UTF-16 ones.
bool csvRecordHoldsNul();

// Why the last record read could not be parsed.
enum class CsvFault {
    None,              // it was read (or nothing was read yet)
    TooLong,           // its bytes outgrew the record buffer
    TooManyFields,     // more than kCsvMaxFields fields
    TextAfterQuote,    // something other than a comma or line end after a
                       // quoted field's closing quote
    QuoteLeftOpen,     // a quoted field still open at the end of the file
};
CsvFault csvLastFault();

// The 0-based index of the field in which the last record read failed (for
// TooLong, the field that did not fit); the fields before it are in the
// buffer, whole. -1 when it did not fail.
int csvFaultFieldIndex();

// 0-based index, from where the last count began, of the last record that
// holds any text (a field of at least one character); -1 when none does.
int csvLastRecordWithText();

// The next character's bytes (at most kCsvMaxCharBytes), returning its length,
// 0 for none. CR LF comes out as one LF.
int csvNextChar(unsigned char* out);

// Closes the open file, if any. Returns 0 (-1 from a thread that did not
// open it).
int csvClose();
