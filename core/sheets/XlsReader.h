#pragma once

#include <cstdint>
#include <string>

#include "core/sheets/XlsFormulaReader.h"

// Reader of the first worksheet of an Excel 97-2003 workbook: BIFF8 records
// in the "Workbook" stream of an OLE2 compound file. Plain functions over one
// process-wide open workbook, read cell by cell by the sheet-reader facade
// (file type 0) and by the translation import.
//
// Thread safety: the state is process-wide, for one workbook at a time.
// xlsReadOpen waits while another thread has a workbook open; every other
// call from a thread that did not open the open workbook answers
// kXlsReadInUse and touches nothing.
//
// Open reads the globals and makes one pass over the sheet's records, noting
// where each cell lies (not its value); cells and shared strings are decoded
// when asked for. The workbook stream is read through a few cached windows
// (see CompoundFileReader.h), never whole into memory. The rows that
// hold a value decide the sheet's rows: a sheet whose rows hold nothing
// (whatever its INDEX, DIMENSIONS or ROW records declare) has none, rows
// beyond a DIMENSIONS or INDEX record that understates the sheet are read
// too, ROW records may sit anywhere among the cells, and a sheet without
// DIMENSIONS is read by its cells.
//
// Cell values, with their type name (at most 7 characters and a NUL, written
// into the caller's 8-byte `typeName`):
//   "integer"  NUL-terminated decimal digits (RK integers in the General
//              format)
//   "decimal"  NUL-terminated number in the General format, as
//              SheetNumberText writes it (see core/sheets/NumberFormat.h):
//              12.6 is "12.6", 0.0001 "0.0001"
//   "boolean"  "TRUE" or "FALSE" (boolean cells and formulas with a boolean result)
//   "text"     NUL-terminated text: an error value such as "#DIV/0!"
//   "unicode"  a big-endian 16-bit count of UTF-16 units, then the units in
//              little-endian order (all text: LABEL, RSTRING (a text with
//              formatting runs, of which the text is read) and LABELSST
//              cells and formula string results, their texts in the BIFF8
//              form, read whole where they run on into CONTINUE records
//              (with a flags byte where the characters go on, or split at
//              the record's limit as gnumeric writes a long rich text), or
//              in the BIFF5 form of a byte string that some writers still
//              put into BIFF8 sheets; 8-bit text that is not UTF-8 is
//              Windows-1252), and every number in any other format, as
//              the number-format renderer shows it: "25%", "$1.50",
//              "1,234.50", a date or a time (the workbook's 1900 or 1904
//              date system counts); a number in the Text format shows its
//              General text. The format comes from the workbook's FORMAT
//              record or, for the built-in ids that have none, from
//              BuiltInNumberFormat; a code the renderer cannot read leaves
//              the number as in General, and one that shows the value as
//              nothing makes the cell empty (result 0).
// A "unicode" value needs 2*count+2 bytes below the buffer length; a NUL-
// terminated one its length below the buffer length. When the result is not
// 1 the type name is empty and the buffer holds nothing of use.

// xlsReadOpen
inline constexpr std::int32_t kXlsReadCannotOpen = -1;          // cannot open, or not a compound file
inline constexpr std::int32_t kXlsReadUnsupportedHeader = -2;   // not version 3 with 512-byte sectors
inline constexpr std::int32_t kXlsReadNoWorkbookStream = -3;    // no "Workbook" stream
inline constexpr std::int32_t kXlsReadNoGlobalsBof = -11;
inline constexpr std::int32_t kXlsReadGlobalsBofUnreadable = -12;
inline constexpr std::int32_t kXlsReadNotBiff8Globals = -13;    // BOF not version 0x0600, type 0x0005
inline constexpr std::int32_t kXlsReadNoBoundSheet = -14;
inline constexpr std::int32_t kXlsReadBoundSheetUnreadable = -15;
inline constexpr std::int32_t kXlsReadNoSheetBof = -22;
inline constexpr std::int32_t kXlsReadSheetBofUnreadable = -23;
inline constexpr std::int32_t kXlsReadNotBiff8Worksheet = -24;  // BOF not version 0x0600, type 0x0010
inline constexpr std::int32_t kXlsReadSheetBofTruncated = -25;
// -26 (no DIMENSIONS) is never returned: such a sheet is read by its cells.
inline constexpr std::int32_t kXlsReadDimensionsUnreadable = -27;
inline constexpr std::int32_t kXlsReadIndexUnreadable = -28;

// xlsReadCell and xlsReadCellValue
inline constexpr std::int32_t kXlsReadRowNotThere = -1;          // no cell records in the row, or below the first row
inline constexpr std::int32_t kXlsReadPastRowEnd = -2;           // at or past the row end (or nothing open)
inline constexpr std::int32_t kXlsReadValueTooLong = -83;        // a number, boolean or error text does not fit
inline constexpr std::int32_t kXlsReadRecordTooLong = -84;       // a cell record longer than 12288 bytes
inline constexpr std::int32_t kXlsReadRecordUnreadable = -85;    // a cell record runs past its data or the stream
inline constexpr std::int32_t kXlsReadNoSuchSharedString = -86;  // no SST, or the index is past its count
inline constexpr std::int32_t kXlsReadStringRecordTooLong = -87; // a formula's STRING record over 12288 bytes
inline constexpr std::int32_t kXlsReadStringRecordUnreadable = -88;  // missing or broken STRING record
inline constexpr std::int32_t kXlsReadStringTooLong8Bit = -89;   // formula string (stored 8-bit) does not fit
inline constexpr std::int32_t kXlsReadStringTooLong16Bit = -90;  // formula string (stored UTF-16) does not fit
inline constexpr std::int32_t kXlsReadLabelTooLong8Bit = -91;    // LABEL (stored 8-bit) does not fit
inline constexpr std::int32_t kXlsReadLabelTooLong16Bit = -92;   // LABEL (stored UTF-16) does not fit
// A cell stored in a kind of record the reader does not read: the value
// forms of the oldest workbooks (BIFF2's INTEGER, NUMBER, LABEL and BOOLERR),
// which a BIFF8 sheet should not hold. Named, never read as an empty cell.
inline constexpr std::int32_t kXlsReadCellRecordNotRead = -93;
inline constexpr std::int32_t kXlsReadSharedStringTooLong = -117;  // a shared string does not fit
inline constexpr std::int32_t kXlsReadSstHeaderUnreadable = -201;  // the SST is too short for its counts
inline constexpr std::int32_t kXlsReadSstTruncated = -203;         // the SST's data ends inside the string
// Formula conversion: kXlsFormulaBufferTooSmall (-221) to kXlsFormulaUnknownFunction (-224).

// Every call but xlsReadOpen: another thread has a workbook open.
inline constexpr std::int32_t kXlsReadInUse = -250;

// Opens `path` (UTF-8) and its first sheet. Returns 0 with the sheet's first
// row and row end (one past the last row), or a code above; a failed open
// leaves nothing open.
[[nodiscard]] std::int32_t xlsReadOpen(const std::string& path, std::int32_t& firstRow, std::int32_t& rowEnd);

// The columns of `row`: 1 with its first column and column end (one past the
// last); 0 when the row is negative or at or past the row end (or nothing is
// open). A row without a ROW record spans 0 to the sheet's column end.
[[nodiscard]] std::int32_t xlsReadRowRange(std::int32_t row, std::int32_t& firstColumn, std::int32_t& columnEnd);

// One cell into `buffer` (`bufferLength` bytes): 1 a value, 0 an empty or
// absent cell of a row that has cells, kXlsReadRowNotThere, kXlsReadPastRowEnd
// or another negative code above.
[[nodiscard]] std::int32_t xlsReadCell(std::int32_t row, std::int32_t column, char* typeName, char* buffer,
                                       std::int32_t bufferLength);

// xlsReadCell, and for a formula cell with `formula` given also its tokens in
// the writer's token-list form (see XlsFormulaReader.h) into `formula`.
[[nodiscard]] std::int32_t xlsReadCellValue(std::int32_t row, std::int32_t column, char* typeName, char* buffer,
                                            std::int32_t bufferLength, unsigned char* formula,
                                            std::int32_t formulaLength);

// Closes the workbook (harmless when none is open). Returns 0.
std::int32_t xlsReadClose();
