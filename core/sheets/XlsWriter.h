#pragma once

#include <string>
#include <string_view>

// Writes an Excel 97-2003 workbook (BIFF8 in an OLE2 compound file) with one
// worksheet, "Sheet1", row by row: xlsWriteOpen with the row and column
// counts, then for every row one xlsWriteCell per column (the row is written
// when its last column arrives), then xlsWriteClose.
//
// Cell type names: "text" (UTF-8; Windows-1252 when it is not valid UTF-8),
// "unicode" (UTF-16 units), "integer", "decimal", "boolean", "date", "time",
// "duration"; any other name is taken as "text". Number-like texts are read as
// core/sheets/XlsWriterValues.h describes. An empty text, an invalid date and
// a zero duration write no cell.
//
// Nothing appears under the target name until xlsWriteClose has written the
// whole file: it is assembled beside the target (in "<path>$xlstmp$…", with
// the worksheet and the shared strings in "<path>$tmp$…" and
// "<path>$ssttmp$…", and two drawing files "<path>$dgtmp$…" and
// "<path>$dotmp$…" that stay empty; each name ends in random characters and
// is made new, so no file already there is ever emptied; the target's name in
// them is cut where it would take them past a file name's 255 bytes, so a
// target of any name that fits is written) and renamed into place at the
// end, the rename made durable; all of these are removed whatever happens.
// A target that is a symbolic link is written through it: the file it names
// is replaced and keeps its permissions, the link stays. A target that may
// not be written (read-only) is refused at open (kXlsWriteTargetReadOnly).
// Once any call fails, the workbook is abandoned: later cell calls answer the
// same failure without writing, and xlsWriteClose answers it, removes the
// temporary files and leaves the target as it was.
//
// Thread safety: one workbook per process at a time. xlsWriteOpen waits while
// another thread writes one; the cell calls and xlsWriteClose from any other
// thread than the one that opened it answer kXlsWriteInUse and touch
// nothing. xlsWriteOpen abandons an unfinished workbook of its own thread.

// Results.
inline constexpr int kXlsWriteOk = 0;
inline constexpr int kXlsWriteCannotCreate = -1;      // the file beside the target could not be created
inline constexpr int kXlsWriteCannotCreateTemp = -2;  // a temporary file could not be created
inline constexpr int kXlsWriteTooManyRows = -3;       // more than 65,536 rows (or fewer than 0)
inline constexpr int kXlsWriteTooManyColumns = -4;    // more than 256 columns (or fewer than 0)
inline constexpr int kXlsWriteNoMemory = -5;          // memory ran out while opening
inline constexpr int kXlsWriteFailed = -6;            // a write, sync, close or rename failed
inline constexpr int kXlsWriteIncomplete = -7;        // closed before every row given at open was written
inline constexpr int kXlsWriteTooLarge = -8;          // the workbook stream outgrew the 2 GiB a file can hold
inline constexpr int kXlsWriteTargetReadOnly = -9;    // the file to replace may not be written
inline constexpr int kXlsWriteInUse = -10;            // another thread is writing a workbook
inline constexpr int kXlsWriteCellNoMemory = -301;    // memory ran out while buffering a cell or row
inline constexpr int kXlsWriteTextTooLong = -302;     // a text longer than a cell holds (32,767 units)
inline constexpr int kXlsWriteBadCall = -303;         // no workbook open, a column outside the row,
                                                      // another column count, or a row past the count
// xlsWriteCellWithFormula also answers kXlsWriteFormulaBadToken (-1) and
// kXlsWriteFormulaTooLong (-2) of core/sheets/XlsFormulaWriter.h.

inline constexpr int kXlsMaxRows = 65536;
inline constexpr int kXlsMaxColumns = 256;
inline constexpr int kXlsMaxTextLength = 32767;  // UTF-16 units in one cell
// `text` as one cell holds it: as it is, or, when it is longer than
// kXlsMaxTextLength UTF-16 units, cut between two characters and ended with
// pf::kCutMark ("[…]") within that length (the cut text is kept in `storage`). A
// writer that must never lose its workbook to one long value passes its
// texts through here.
std::string_view xlsFitText(std::string_view text, std::string& storage);

// Starts a workbook of `rowCount` rows and `colCount` columns to be written to
// `path` (UTF-8). Answers kXlsWriteOk, or a failure with nothing left behind.
[[nodiscard]] int xlsWriteOpen(const std::string& path, int rowCount, int colCount);

// Buffers the cell `colIndex` of the current row; the row is written when
// `colIndex` is colCount - 1, and cells not given by then are empty.
// `colCount` must be the count given at open. For "unicode", `value` points
// to `length` UTF-16 units; for every other type it is NUL-terminated text and
// `length` is not used. A null value is an empty text.
[[nodiscard]] int xlsWriteCell(int colCount, int colIndex, const char* type, int length, const void* value);

// The same for text held as UTF-8: for "unicode" the text is turned into
// UTF-16 units, for the other types it is the cell's text.
[[nodiscard]] int xlsWriteCell(int colCount, int colIndex, std::string_view type, std::string_view text);

// The same with a formula (a token list, see core/sheets/XlsFormulaWriter.h);
// the cell's value is kept as the formula's last computed result. A formula cell is written even when
// its value is empty. A null or empty formula writes a plain cell.
[[nodiscard]] int xlsWriteCellWithFormula(int colCount, int colIndex, const char* type, int length,
                                          const void* value, const unsigned char* formula, int formulaLength);

// Finishes the workbook and moves it under the target name. Answers
// kXlsWriteOk only when the whole file is on disk under that name.
[[nodiscard]] int xlsWriteClose();

// Why the last workbook this thread opened failed, as the system said it: the
// errno value of the first system call that failed (a file that could not be
// made, written or renamed into place; EACCES for kXlsWriteTargetReadOnly,
// EISDIR for a folder in the target's place, ELOOP for links that go round
// in a circle), or 0 when its failure was none
// of the system's (too many rows, memory, a bad call) or nothing failed.
// Reset by xlsWriteOpen.
int xlsWriteLastError();

// Whether `fileName` (a name, without its folder) is one the writer gives
// its temporary files beside a target: the target's name (cut as above), one
// of the tags ("$xlstmp$", "$tmp$", "$ssttmp$", "$dgtmp$", "$dotmp$") and
// the random characters. A process killed while it wrote a workbook leaves
// them; nothing else is named so.
bool xlsIsTemporaryFileName(std::string_view fileName);
