// Writing a list back out as an .xls workbook, with the send results when
// asked: the delivery report.
#include <algorithm>
#include <array>

#include "core/model/VTGroupMessages.h"
#include "core/sheets/XlsWriter.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Strings.h"

namespace {

const std::array<const char*, 5> kResultHeadings = {"SendResult", "ResultCode", "ResultMessage", "SendService",
                                                    "SendTimeStamp"};

std::string resultText(int sendResult) {
    switch (sendResult) {
        case 1: return "OK";
        case 2: return "Failed";
        case 3: return "Duplicated";
        default: return "Unsent";
    }
}

// The five result texts of a recipient, in the order of kResultHeadings.
std::array<std::string, 5> resultTexts(const VTGroupRecipient& r, const pf::DateFormatter& stampFormat) {
    return {resultText(r.sendResult), r.errorCode, r.errorMessage, r.serviceName,
            r.sendTimeStamp ? stampFormat.stringFromDate(*r.sendTimeStamp) : std::string()};
}

// Index in kResultHeadings of a heading, or -1.
int resultHeadingIndex(const std::string& heading) {
    for (size_t k = 0; k < kResultHeadings.size(); ++k)
        if (pf::equalsIgnoringCase(heading, kResultHeadings[k])) return static_cast<int>(k);
    return -1;
}

// Whether the last send touched this recipient, as seen against the result
// its row was imported with. A sheet read back from a report holds old
// results in its own columns; rows sent again show their new results there,
// the others keep what they had.
bool hasFreshResult(const VTGroupRecipient& r, const std::vector<std::string>& headings) {
    if (r.sendTimeStamp || !r.serviceName.empty() || !r.errorCode.empty() || !r.errorMessage.empty()) return true;
    for (size_t i = 0; i < headings.size(); ++i) {
        if (resultHeadingIndex(headings[i]) != 0) continue;
        std::string imported = pf::trim(r.fieldValueAtIndex(i));
        int importedStatus = 0;
        if (pf::equalsIgnoringCase(imported, "OK")) importedStatus = 1;
        else if (pf::equalsIgnoringCase(imported, "Failed")) importedStatus = 2;
        else if (pf::equalsIgnoringCase(imported, "Duplicated")) importedStatus = 3;
        return importedStatus != r.sendResult;
    }
    return r.sendResult != 0;
}

// Writes one row of `cells`, padded with empty cells to `columns`.
int writeRow(const std::vector<std::string>& cells, int columns) {
    for (int c = 0; c < columns; ++c) {
        const std::string& text = c < static_cast<int>(cells.size()) ? cells[c] : std::string();
        if (int rc = xlsWriteCell(columns, c, "unicode", text); rc != 0) return rc;
    }
    return 0;
}

}  // namespace

std::int32_t VTGroupMessages::saveTo(const std::string& path, bool appendSendResult) {
    if (groupMessages.empty()) return 0;

    int columns = 0;
    int rows = 0;
    bool sheetHasResults = false;
    for (const auto& block : groupMessages) {
        if (!block) continue;
        columns = std::max(columns, static_cast<int>(block->columnHeaders.size()));
        auto present = [](const auto& list) {
            return static_cast<int>(std::count_if(list.begin(), list.end(), [](const auto& p) { return p != nullptr; }));
        };
        if (int defines = present(block->defines); defines > 0) rows += defines + 1;
        rows += present(block->contacts) + 3;
        for (const auto& h : block->columnHeaders) sheetHasResults = sheetHasResults || resultHeadingIndex(h) == 0;
    }
    const bool addColumns = appendSendResult && !sheetHasResults;
    if (addColumns) columns += static_cast<int>(kResultHeadings.size());
    columns = std::max(columns, 3);

    rowNo = 0;
    rowNum = rows;
    colNum = columns;
    if (int rc = xlsWriteOpen(path, rows, columns); rc != 0) return rc;

    const pf::DateFormatter stampFormat("yyyy-MM-dd HH:mm:ss");
    // Stops at the first refused cell: the writer then abandons the workbook
    // and its close reports why.
    auto write = [&]() -> int {
        for (const auto& block : groupMessages) {
            if (!block) continue;
            if (std::any_of(block->defines.begin(), block->defines.end(), [](const auto& d) { return d != nullptr; })) {
                if (int rc = writeRow({"Define"}, columns)) return rc;
                for (const auto& define : block->defines) {
                    if (!define) continue;
                    if (int rc = writeRow({"", define->label, define->value}, columns)) return rc;
                    ++rowNo;
                }
            }
            if (int rc = writeRow({"Message", block->message}, columns)) return rc;
            ++rowNo;
            if (int rc = writeRow({"To"}, columns)) return rc;
            ++rowNo;

            std::vector<std::string> headings = block->columnHeaders;
            if (addColumns) headings.insert(headings.end(), kResultHeadings.begin(), kResultHeadings.end());
            if (int rc = writeRow(headings, columns)) return rc;
            ++rowNo;

            const auto& own = block->columnHeaders;
            for (const auto& recipient : block->contacts) {
                if (!recipient) continue;
                std::vector<std::string> cells;
                for (size_t i = 0; i < own.size(); ++i) cells.push_back(recipient->fieldValueAtIndex(i));
                if (appendSendResult) {
                    auto results = resultTexts(*recipient, stampFormat);
                    // Columns the sheet brought along take the new results
                    // only for rows this send touched.
                    bool fresh = addColumns || hasFreshResult(*recipient, own);
                    for (size_t i = 0; i < own.size() && fresh; ++i) {
                        int k = resultHeadingIndex(own[i]);
                        if (k >= 0) cells[i] = results[k];
                    }
                    if (addColumns) cells.insert(cells.end(), results.begin(), results.end());
                }
                if (int rc = writeRow(cells, columns)) return rc;
                ++rowNo;
                reportSaveProgress(rowNum > 0 ? static_cast<float>(static_cast<double>(rowNo) / rowNum) : 1.0f);
            }
        }
        return 0;
    };
    int failure = write();
    int closed = xlsWriteClose();
    return failure != 0 ? failure : closed;
}
