// Writing a list back out as an .xls workbook, with the send results when
// asked: the delivery report.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <string_view>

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

// Send time stamps as "yyyy-MM-dd HH:mm:ss" in the device's time zone. The
// formatter is slow and a report's stamps lie seconds apart, so the stamps of
// one quarter hour are counted on from its first second, once its first and
// last second show that the zone's offset stays the same all through it
// (offsets and their changes fall on quarter hours). Any other quarter hour
// is formatted stamp by stamp.
class StampTexts {
public:
    std::string text(pf::Date date) {
        const double floored = std::floor(date.secondsSince1970);
        if (!(std::fabs(floored) < 1e15)) return format_.stringFromDate(date);
        const auto second = static_cast<long long>(floored);
        const long long quarter = second >= 0 ? second / 900 : (second - 899) / 900;
        if (quarter != quarter_) learn(quarter);
        if (!regular_) return format_.stringFromDate(date);
        const long long into = second - quarter * 900;
        std::string out = prefix_;
        appendTwoDigits(out, firstMinute_ + static_cast<int>(into / 60));
        out += ':';
        appendTwoDigits(out, static_cast<int>(into % 60));
        return out;
    }

private:
    static void appendTwoDigits(std::string& out, int n) {
        out += static_cast<char>('0' + n / 10);
        out += static_cast<char>('0' + n % 10);
    }

    // Splits "...HH:mm:ss" into its text up to the minutes, the minute and the
    // second; false for any other shape.
    static bool split(const std::string& text, std::string& prefix, int& minute, int& second) {
        if (text.size() < 6 || text[text.size() - 3] != ':' || text[text.size() - 6] != ':') return false;
        auto two = [&text](std::size_t at, int& value) {
            if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return false;
            value = (text[at] - '0') * 10 + (text[at + 1] - '0');
            return true;
        };
        prefix = text.substr(0, text.size() - 5);
        return two(text.size() - 5, minute) && two(text.size() - 2, second);
    }

    void learn(long long quarter) {
        quarter_ = quarter;
        regular_ = false;
        const std::string first = format_.stringFromDate(pf::Date{static_cast<double>(quarter * 900)});
        const std::string last = format_.stringFromDate(pf::Date{static_cast<double>(quarter * 900 + 899)});
        std::string lastPrefix;
        int firstSecond = 0, lastMinute = 0, lastSecond = 0;
        if (!split(first, prefix_, firstMinute_, firstSecond) || !split(last, lastPrefix, lastMinute, lastSecond))
            return;
        regular_ = firstSecond == 0 && firstMinute_ % 15 == 0 && lastPrefix == prefix_ &&
                   lastMinute == firstMinute_ + 14 && lastSecond == 59;
    }

    pf::DateFormatter format_{"yyyy-MM-dd HH:mm:ss"};
    long long quarter_ = LLONG_MIN;  // the quarter hour learnt: seconds since 1970 / 900
    bool regular_ = false;           // its stamps are counted on from its first second
    std::string prefix_;             // its first second's text up to the minutes: "yyyy-MM-dd HH:"
    int firstMinute_ = 0;
};

// The five result texts of a recipient, in the order of kResultHeadings; the
// texts the recipient holds are viewed, not copied.
struct ResultTexts {
    std::string result;
    std::string stamp;
    std::string_view code, message, service;

    std::string_view operator[](int k) const {
        switch (k) {
            case 0: return result;
            case 1: return code;
            case 2: return message;
            case 3: return service;
            default: return stamp;
        }
    }
};

ResultTexts resultTexts(const VTGroupRecipient& r, StampTexts& stamps) {
    return {resultText(r.sendResult), r.sendTimeStamp ? stamps.text(*r.sendTimeStamp) : std::string(), r.errorCode,
            r.errorMessage, r.serviceName};
}

// Index in kResultHeadings of a heading, or -1.
int resultHeadingIndex(const std::string& heading) {
    for (size_t k = 0; k < kResultHeadings.size(); ++k)
        if (pf::equalsIgnoringCase(heading, kResultHeadings[k])) return static_cast<int>(k);
    return -1;
}

// Whether the last send touched this recipient, as seen against the result
// its row was imported with (in column `sendResultColumn`, -1 for none). A
// sheet read back from a report holds old results in its own columns; rows
// sent again show their new results there, the others keep what they had.
bool hasFreshResult(const VTGroupRecipient& r, int sendResultColumn) {
    if (r.sendTimeStamp || !r.serviceName.empty() || !r.errorCode.empty() || !r.errorMessage.empty()) return true;
    if (sendResultColumn < 0) return r.sendResult != 0;
    const std::string imported = pf::trim(r.fieldValueAtIndex(static_cast<std::size_t>(sendResultColumn)));
    int importedStatus = 0;
    if (pf::equalsIgnoringCase(imported, "OK")) importedStatus = 1;
    else if (pf::equalsIgnoringCase(imported, "Failed")) importedStatus = 2;
    else if (pf::equalsIgnoringCase(imported, "Duplicated")) importedStatus = 3;
    return importedStatus != r.sendResult;
}

// The result columns (indexes into kResultHeadings, in that order) that a
// block's own headings lack.
std::vector<int> lackingResultColumns(const VTGroupMessage& block) {
    std::vector<int> lacking;
    for (int k = 0; k < static_cast<int>(kResultHeadings.size()); ++k) {
        const bool has = std::any_of(block.columnHeaders.begin(), block.columnHeaders.end(),
                                     [k](const std::string& h) { return resultHeadingIndex(h) == k; });
        if (!has) lacking.push_back(k);
    }
    return lacking;
}

// Writes one cell of the current row. Every text goes in whole or, when a
// cell cannot hold it, cut and marked: one long value (a service's reply, a
// pasted page) never costs the workbook.
int writeExportCell(int columns, int column, std::string_view text) {
    std::string cut;
    return xlsWriteCell(columns, column, "unicode", xlsFitText(text, cut));
}

// Writes one row of `cells`, padded with empty cells to `columns`.
int writeExportRow(std::initializer_list<std::string_view> cells, int columns) {
    auto cell = cells.begin();
    for (int c = 0; c < columns; ++c) {
        const std::string_view text = cell != cells.end() ? *cell++ : std::string_view();
        if (int rc = writeExportCell(columns, c, text); rc != 0) return rc;
    }
    return 0;
}

template <typename List>
std::int64_t presentCount(const List& list) {
    return static_cast<std::int64_t>(std::count_if(list.begin(), list.end(), [](const auto& p) { return p != nullptr; }));
}

// The rows saveTo writes for a block before its recipients: its "Define"
// rows (with the row that starts them), its message, "To" and heading rows.
std::int64_t headRows(const VTGroupMessage& block) {
    const std::int64_t defines = presentCount(block.defines);
    return (defines > 0 ? defines + 1 : 0) + 3;
}

}  // namespace

std::int64_t VTGroupMessages::workbookRowCount() const {
    std::int64_t rows = 0;
    for (const auto& block : groupMessages)
        if (block) rows += headRows(*block) + presentCount(block->contacts);
    return rows;
}

std::unordered_map<std::int64_t, std::int64_t> VTGroupMessages::workbookRows() const {
    std::unordered_map<std::int64_t, std::int64_t> rows;
    std::int64_t row = 0;  // the rows written so far
    for (const auto& block : groupMessages) {
        if (!block) continue;
        row += headRows(*block);
        for (const auto& recipient : block->contacts)
            if (recipient) rows.emplace(recipient->contactId, ++row);
    }
    return rows;
}

std::int32_t VTGroupMessages::saveTo(const std::string& path, bool appendSendResult) {
    if (groupMessages.empty()) return 0;

    // Every block gets the result columns it lacks, after its own headings:
    // a block read back from a report keeps its own, one that had none gets
    // all five, so no row's result is ever left out of the report.
    int columns = 0;
    for (const auto& block : groupMessages) {
        if (!block) continue;
        const int added = appendSendResult ? static_cast<int>(lackingResultColumns(*block).size()) : 0;
        columns = std::max(columns, static_cast<int>(block->columnHeaders.size()) + added);
    }
    columns = std::max(columns, 3);
    const std::int64_t counted = workbookRowCount();
    // More rows than a sheet holds: the writer refuses the count.
    const int rows = counted > kXlsMaxRows ? kXlsMaxRows + 1 : static_cast<int>(counted);

    // Rows written, the "Define" rows themselves not counted, for the progress.
    std::int32_t rowNo = 0;
    const std::int32_t rowNum = rows;
    if (int rc = xlsWriteOpen(path, rows, columns); rc != 0) return rc;

    StampTexts stamps;
    // Stops at the first refused cell: the writer then abandons the workbook
    // and its close reports why.
    auto write = [&]() -> int {
        for (const auto& block : groupMessages) {
            if (!block) continue;
            if (std::any_of(block->defines.begin(), block->defines.end(), [](const auto& d) { return d != nullptr; })) {
                if (int rc = writeExportRow({"Define"}, columns)) return rc;
                for (const auto& define : block->defines) {
                    if (!define) continue;
                    if (int rc = writeExportRow({"", define->label, define->value}, columns)) return rc;
                    ++rowNo;
                }
            }
            if (int rc = writeExportRow({"Message", block->message}, columns)) return rc;
            ++rowNo;
            if (int rc = writeExportRow({"To"}, columns)) return rc;
            ++rowNo;

            const auto& own = block->columnHeaders;
            const std::vector<int> added = appendSendResult ? lackingResultColumns(*block) : std::vector<int>();
            // Which result each of the block's own headings names (-1: none).
            std::vector<int> ownResult(own.size());
            int sendResultColumn = -1;
            for (std::size_t i = 0; i < own.size(); ++i) {
                ownResult[i] = resultHeadingIndex(own[i]);
                if (ownResult[i] == 0 && sendResultColumn < 0) sendResultColumn = static_cast<int>(i);
            }
            const int width = static_cast<int>(own.size() + added.size());
            for (int c = 0; c < columns; ++c) {
                std::string_view heading;
                if (c < static_cast<int>(own.size())) heading = own[static_cast<std::size_t>(c)];
                else if (c < width) heading = kResultHeadings[static_cast<std::size_t>(added[static_cast<std::size_t>(c) - own.size()])];
                if (int rc = writeExportCell(columns, c, heading)) return rc;
            }
            ++rowNo;

            for (const auto& recipient : block->contacts) {
                if (!recipient) continue;
                const auto& values = recipient->fieldValues;
                ResultTexts results;
                // A block that brings its own "SendResult" column shows new
                // results in its own columns only for the rows this send
                // touched.
                bool fresh = false;
                if (appendSendResult) {
                    results = resultTexts(*recipient, stamps);
                    fresh = sendResultColumn < 0 || hasFreshResult(*recipient, sendResultColumn);
                }
                for (int c = 0; c < columns; ++c) {
                    std::string_view text;
                    if (c < static_cast<int>(own.size())) {
                        const auto i = static_cast<std::size_t>(c);
                        if (fresh && ownResult[i] >= 0) text = results[ownResult[i]];
                        else if (i < values.size()) text = values[i];
                    } else if (c < width) {
                        text = results[added[static_cast<std::size_t>(c) - own.size()]];
                    }
                    if (int rc = writeExportCell(columns, c, text)) return rc;
                }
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
