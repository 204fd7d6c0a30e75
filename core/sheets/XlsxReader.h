#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/sheets/NumberFormat.h"
#include "core/sheets/NumberFormatCode.h"
#include "core/sheets/SheetStateGuard.h"
#include "core/sheets/XlsxCell.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

// Results of XlsxReader::Open: 0, or the stage that failed. Callers compare
// them; they are never renumbered.
constexpr int32_t kXlsxUnpackFailed = -101;              // the package could not be unpacked (or was refused)
constexpr int32_t kXlsxNoContentTypes = -102;            // "[Content_Types].xml" missing
constexpr int32_t kXlsxContentTypesUnreadable = -103;    // it cannot be loaded, or "_rels/.rels" is missing
constexpr int32_t kXlsxNoTypesRoot = -104;               // no root "Types", or "_rels/.rels" cannot be loaded
constexpr int32_t kXlsxPackageRelsNoRoot = -105;         // "_rels/.rels" has no root "Relationships"
constexpr int32_t kXlsxNoOfficeDocument = -106;          // no usable officeDocument relationship
constexpr int32_t kXlsxNoWorkbookPart = -107;            // the workbook part is missing
constexpr int32_t kXlsxNoWorkbookRels = -111;            // the workbook's relationships part is missing
constexpr int32_t kXlsxWorkbookRelsUnreadable = -112;    // it cannot be loaded
constexpr int32_t kXlsxWorkbookRelsNoRoot = -113;        // it has no root "Relationships"
constexpr int32_t kXlsxWorkbookUnreadable = -121;        // the workbook part cannot be loaded
constexpr int32_t kXlsxNoWorkbookRoot = -122;            // no root "workbook"
constexpr int32_t kXlsxNoSheets = -123;                  // no "sheets"
constexpr int32_t kXlsxNoVisibleSheet = -124;            // no visible sheet whose relationship resolves
constexpr int32_t kXlsxSheetUnreadable = -131;           // the worksheet part cannot be loaded
constexpr int32_t kXlsxNoWorksheetRoot = -132;           // no root "worksheet"
constexpr int32_t kXlsxDimensionWithoutRef = -134;       // "dimension" without "ref"
constexpr int32_t kXlsxNoSheetData = -135;               // no "sheetData" (sheet with "dimension")
constexpr int32_t kXlsxNoDimensionNoCols = -150;         // kept for callers; a sheet without both is read by its rows
constexpr int32_t kXlsxColsWithoutCol = -151;            // "cols" without "col"
constexpr int32_t kXlsxLastColWithoutMax = -152;         // last "col" without "max"
constexpr int32_t kXlsxNoSheetDataNoDimension = -153;    // no "sheetData" (sheet without "dimension")
constexpr int32_t kXlsxSheetDataWithoutRow = -154;       // kept for callers; an empty sheet now reads as 0 rows
constexpr int32_t kXlsxLastRowWithoutR = -155;           // kept for callers; rows without "r" take the next number
constexpr int32_t kXlsxInUse = -160;                     // Close: another thread has the workbook open

// Reads the first visible worksheet of an .xlsx workbook, row by row, each
// cell as the text a spreadsheet program shows for it.
//
// Open unpacks the package into a work folder (refusing entries that would
// leave it, and packages past UnzipLimits), follows the package and workbook
// relationships (targets that leave the package are refused) to the first
// sheet that is neither hidden nor very hidden, and loads the shared strings,
// the number formats and cell styles, and the pictures anchored to cells.
// The sheet's size comes from the rows and cells actually present (the last
// row with a cell that holds a value, the last column any cell names), so a
// missing or lying "dimension" neither empties the sheet nor sends callers
// through rows that are not there, and rows without values are no rows.
//
// Calling order: Open, then ReadRow for rows in ascending order, each followed
// by GetCell calls for that row, then Close. Reading is forward-only: asking
// for a row below one already read answers false.
//
// Thread safety: one workbook at a time per reader. Open waits while another
// thread has a workbook of this reader open; ReadRow and GetCell from any
// other thread than the one that opened it answer false and 0 and touch
// nothing, and so does Close (kXlsxInUse). A failed Open holds the reader no
// longer. The process has one reader, gXlsxReader.
class XlsxReader {
public:
    XlsxReader();
    ~XlsxReader();
    XlsxReader(const XlsxReader&) = delete;
    XlsxReader& operator=(const XlsxReader&) = delete;

    // Unpacks `path` into `workFolder` (removed first) and parses it. Returns 0,
    // or one of the codes above. After a failure the work folder may remain
    // until the next Open or Close.
    [[nodiscard]] int32_t Open(const std::string& path, const std::string& workFolder);

    // Empties the reader and removes the work folder. Returns 0.
    int32_t Close();

    int32_t FirstRow() const { return firstRow_; }  // always 0
    int32_t RowCount() const { return rowCount_; }  // 1-based number of the sheet's last row

    // Loads the cells of 0-based row `row`. `firstColumn` becomes 0 and
    // `endColumn` the sheet's column count for every row. False when the row
    // is not in the sheet (missing, hidden, or below a row already read).
    bool ReadRow(int32_t row, int32_t& firstColumn, int32_t& endColumn);

    // The cell or picture at (`row`, `column`) of the row read last. Returns 1
    // and fills the outputs when there is one; a picture sets `typeName` to
    // "image" and `picturePath` to its file (a picture over a cell keeps the
    // cell's text). Returns 0 and leaves the outputs untouched otherwise.
    int32_t GetCell(int32_t row, int32_t column, std::string& typeName, std::string& text, std::string& rawValue,
                    std::string& picturePath);

    // GetCell's text alone, without copies: 1 with `text` viewing the cell's
    // text (valid until the next ReadRow or Close; empty for a picture
    // without a cell), 0 when there is neither.
    int32_t GetCellText(int32_t row, int32_t column, std::string_view& text);

private:
    // How the cells of one style show a number.
    enum class FormatKind : unsigned char {
        None,     // no format code: the General format, with no raw value kept
        General,  // "General", in any case
        Other,    // anything the renderer reads
    };

    // How a cell's value reads, as Open finds it.
    enum class CellKind : unsigned char {
        Shared,   // "t" is "s": the value indexes the shared strings
        Boolean,  // "t" is "b"
        Number,   // "t" is "n" or absent, with a value
        IsoDate,  // "t" is "d", with a value
        Inline,   // an inline string ("is")
        Plain,    // anything else: the value as it stands
    };

    // One cell of the worksheet that can show a text: where its value lies in
    // document_, and how to read it. Open walks the document once and keeps
    // these; reading a row walks them, not the document.
    struct SheetCell {
        union {
            const char* value;                         // the first "v"'s text; never empty
            const tinyxml2::XMLElement* inlineString;  // for CellKind::Inline, the first "is"
        };
        int32_t style;    // index into formatKinds_, or -1 for none
        uint16_t column;  // 0-based
        CellKind kind;
    };

    // One row element of the worksheet that names a position, in document order.
    struct SheetRow {
        int32_t number;      // 1-based
        bool hidden;
        uint32_t firstCell;  // its cells are cells_[firstCell, the next row's firstCell)
    };

    int32_t openPackage(const std::string& path, const std::string& workFolder);
    void loadSharedStrings();
    void loadStyles();
    void loadDrawings(const std::string& sheetPart);
    int32_t measureSheet(tinyxml2::XMLElement* worksheet, std::uintmax_t partBytes);
    bool indexCell(const tinyxml2::XMLElement* cell, int64_t& column);
    void readCell(const SheetCell& cell);
    std::string_view sharedString(std::size_t index) const;
    // Loads a part into document_; with `keepBlankText` the whitespace-only
    // text of its text elements ("t") is kept, as the parser alone drops it.
    bool loadPart(const std::string& partName, bool keepBlankText = false);
    void forgetSheet();

    std::string workFolder_;         // ends in "/"
    std::string sharedStringsPath_;  // package-relative; empty when the workbook has none
    std::string stylesPath_;         // package-relative; empty when the workbook has none
    std::string pictureFolder_;      // package-relative folder of the sheet's drawing, ending in "/"
    int32_t firstRow_ = 0;
    int32_t rowCount_ = 0;
    int32_t firstColumn_ = 0;
    int32_t columnCount_ = 0;
    std::unique_ptr<tinyxml2::XMLDocument> document_;  // after a successful Open, the worksheet
    std::vector<SheetRow> rows_;                       // the worksheet's rows, pointing into cells_
    std::vector<SheetCell> cells_;                     // their cells, pointing into document_
    std::size_t currentRow_ = 0;                       // the row the reader stands on, in rows_
    int32_t requestedRow_ = 0;
    bool rowLoaded_ = false;                           // requestedRow_ is loaded into rowCells_
    // The cells of the requested row with a non-empty text: rowCells_[0,
    // rowCellCount_), one per column (the first met wins); the elements past
    // the count are kept for their strings' capacity.
    std::vector<XlsxCell> rowCells_;
    std::size_t rowCellCount_ = 0;
    int32_t rowLastColumn_ = -1;                       // the greatest column in rowCells_[0, rowCellCount_)
    // The shared strings, one after another; the one at index i ends at
    // sharedEnds_[i] and starts where the one before it ends.
    std::string sharedText_;
    std::vector<std::size_t> sharedEnds_;
    // Per cell style: how it shows a number, and for FormatKind::Other its
    // compiled code in formatCodes_ (each code of the workbook compiled once,
    // shared by the styles that use it).
    std::vector<FormatKind> formatKinds_;
    std::vector<uint32_t> styleFormats_;
    std::vector<NumberFormatCode> formatCodes_;
    std::map<std::string, XlsxCell> pictures_;         // by "row,column"
    DateSystem dateSystem_ = DateSystem::Date1900;
    bool sheetKeptBlankText_ = false;  // the worksheet was parsed keeping whitespace-only text
    bool textLost_ = false;  // an inline string's text element or a text result came out of the parser empty
    SheetStateGuard guard_;  // whose the state above is
};

// The process's one reader, used by the sheet-reader functions.
extern XlsxReader gXlsxReader;

// Splits a cell reference such as "AB12": the leading letters A-Z give the
// 1-based column (A = 1, AA = 27), the digits after them the row. An empty
// reference gives 0 and 0, letters alone give row 0. Results beyond the
// sheet's limits (column 16384, row 1048576) are reported as -1.
void ParseCellRef(const std::string& reference, int32_t& row, int32_t& column);
