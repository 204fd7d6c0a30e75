#include "compose/SheetPreviewReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/sheets/NumberFormat.h"
#include "core/sheets/SheetReader.h"
#include "core/sheets/XlsReader.h"
#include "core/util/VTContactsUtil.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Unicode.h"

namespace {

using pf::quicklook::PreviewController;
using pf::quicklook::SheetContents;

// As the import: a cell that does not fit is read again into a larger
// buffer, up to the cap.
constexpr std::size_t kCellBufferLength = 4096;
constexpr std::size_t kCellBufferCap = std::size_t(1) << 20;

struct Cell {
    char type[8] = {};
    std::vector<char> buffer = std::vector<char>(kCellBufferLength);

    bool is(const char* name) const { return std::strcmp(type, name) == 0; }
    std::string_view bytes() const { return {buffer.data(), ::strnlen(buffer.data(), buffer.size())}; }
};

// The cell's value as the import reads it; "" for a type it does not take.
std::string cellValue(const Cell& cell) {
    if (cell.is("text")) return pf::utf8OrWindows1252(cell.bytes());
    if (cell.is("unicode")) {
        const auto* b = reinterpret_cast<const unsigned char*>(cell.buffer.data());
        std::size_t count = (static_cast<std::size_t>(b[0]) << 8) | b[1];
        count = std::min<std::size_t>(count, (cell.buffer.size() - 2) / 2);
        std::u16string units(count, u'\0');
        for (std::size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(b[2 + 2 * i] | (b[3 + 2 * i] << 8));
        return pf::utf16ToUtf8(units);
    }
    if (cell.is("integer") || cell.is("boolean")) return std::string(cell.bytes());
    if (cell.is("decimal")) return SheetNumberText(pf::doubleValue(cell.bytes()));
    return "";
}

// What is wrong with a cell that answered `result`, in a few words that
// follow the cell's name ("has more text after its closing quote"), for the
// results that say more than that the cell cannot be read; null for the
// others. The preview speaks English, as the platform's viewer does; the
// import says the same in the user's language (sheetCellFaultText).
const char* faultReason(std::int32_t result) {
    if (sheetIsCellTooLong(result)) return "is longer than can be read";
    switch (result) {
    case kSheetCellHoldsNul: return "holds a NUL character";
    case kSheetCsvRecordUnreadable: return "has more text after its closing quote";
    case kSheetCsvQuoteLeftOpen: return "opens a quote that the file never closes";
    case kSheetCsvTooManyFields: return "is past the most cells a row can have (254)";
    case kXlsReadCellRecordNotRead: return "is stored in a form that cannot be read";
    default: return nullptr;
    }
}

// The sheet open for one read, closed and the thread's file type given back
// however the read ends.
class OpenSheet {
public:
    explicit OpenSheet(std::int32_t fileType) : previousType_(sheetGetFileType()) { sheetSetFileType(fileType); }
    ~OpenSheet() {
        if (open_) (void)sheetClose();
        sheetSetFileType(previousType_);
    }
    OpenSheet(const OpenSheet&) = delete;
    OpenSheet& operator=(const OpenSheet&) = delete;

    std::int32_t open(const std::string& path, std::int32_t& firstRow, std::int32_t& rowCount) {
        const std::int32_t result = sheetOpen(path, firstRow, rowCount);
        open_ = result == 0;
        return result;
    }

private:
    std::int32_t previousType_;
    bool open_ = false;
};

}  // namespace

bool readSheetForPreview(const std::filesystem::path& path, int maxRows, SheetContents& contents, std::string& error) {
    contents = {};
    const std::string lower = pf::lowercase(path.filename().string());
    const std::int32_t fileType = lower.ends_with(".csv")    ? kSheetFileTypeCsv
                                  : lower.ends_with(".xlsx") ? kSheetFileTypeXlsx
                                                             : kSheetFileTypeXls;
    OpenSheet sheet(fileType);
    std::int32_t firstRow = 0, rowCount = 0;
    if (const std::int32_t result = sheet.open(path.string(), firstRow, rowCount); result != 0) {
        const char* kind = fileType == kSheetFileTypeCsv    ? "a CSV file"
                           : fileType == kSheetFileTypeXlsx ? "an Excel workbook"
                                                            : "an Excel 97-2003 workbook";
        error = pf::format("it cannot be opened as %s (error code %d)", kind, -static_cast<int>(result));
        return false;
    }
    // Rows are numbered from the sheet's first row, as the sheet shows them.
    contents.rowCount = std::max<std::int32_t>(rowCount, 0);
    const std::int32_t rows = std::min<std::int32_t>(contents.rowCount, std::max(maxRows, 0));
    const std::int32_t shownColumns = PreviewController::kMaxColumnsShown;
    std::int32_t widestEnd = 0;
    std::size_t widestRow = 0;
    Cell cell;
    for (std::int32_t row = 0; row < rows; ++row) {
        contents.rows.emplace_back();
        std::int32_t firstColumn = 0, endColumn = 0;
        const std::int32_t range = sheetGetRowRange(row, firstColumn, endColumn);
        if (range < 0) {
            error = pf::format("row %d cannot be read (error code %d)", row + 1, -static_cast<int>(range));
            return false;
        }
        if (range != 1) continue;  // a row the sheet does not have
        if (endColumn > widestEnd) {
            widestEnd = endColumn;
            widestRow = contents.rows.size() - 1;
        }
        auto& cells = contents.rows.back();
        // Column 0 first whatever the row's first column: it loads the row.
        for (std::int32_t column = 0; column < std::min(endColumn, shownColumns); ++column) {
            std::int32_t result = 0;
            for (;;) {
                cell.type[0] = '\0';
                cell.buffer[0] = '\0';
                result = sheetGetCell(row, column, cell.type, cell.buffer.data(),
                                      static_cast<std::int32_t>(cell.buffer.size()));
                if (!sheetIsCellTooLong(result) || cell.buffer.size() >= kCellBufferCap) break;
                cell.buffer.resize(cell.buffer.size() * 2);
            }
            if (result == -1 || result == -2) break;  // the row is not there after all
            // A cell too long to show is shown so; a CSV record too long to
            // read, which ends what can be read of the file, is an error.
            if (sheetIsCellTooLong(result) && sheetFaultColumn(row) < 0) {
                cells.resize(static_cast<std::size_t>(column) + 1);
                cells.back() = "(too long to show)";
                continue;
            }
            if (result < 0) {
                // A broken CSV record fails in every cell; the one where it broke is named.
                const std::int32_t brokenAt = sheetFaultColumn(row);
                const std::string name = VTContactsUtil::cellNameInExcel(row, brokenAt >= 0 ? brokenAt : column);
                if (const char* reason = faultReason(result))
                    error = pf::format("cell %s %s", name.c_str(), reason);
                else
                    error = pf::format("cell %s cannot be read (error code %d)", name.c_str(), -static_cast<int>(result));
                return false;
            }
            if (result != 1) continue;  // empty
            cells.resize(static_cast<std::size_t>(column) + 1);
            cells.back() = cellValue(cell);
        }
    }
    // The columns past those shown are counted, not read: the widest row
    // alone stands for them, empty.
    if (widestEnd > shownColumns) contents.rows[widestRow].resize(static_cast<std::size_t>(widestEnd));
    return true;
}

void registerSheetPreviewReader() { PreviewController::setSheetReader(readSheetForPreview); }
