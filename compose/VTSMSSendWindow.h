#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VTGroupAttachment;
class VTGroupMessages;

// The run of rows one message composer covers: from a first row, at most the
// recipients-per-message setting of rows, duplicates counted but passed
// over. The group send screen sends one window per composer, and the preview
// shows one page per window, so both cut the rows alike.
struct VTSMSSendWindow {
    std::int32_t first = 0;             // the first row
    std::int32_t rowCount = 0;          // rows covered, duplicates included: what the position moves by
    std::vector<std::string> numbers;   // the recipients, in row order
    std::vector<std::int32_t> sentRows;  // the rows that give numbers

    struct Rows {
        std::int32_t count = 0;  // rows in all
        std::function<bool(std::int32_t row)> isDuplicate;                 // empty: none is
        std::function<std::vector<std::string>(std::int32_t row)> numbers;  // the row's recipients
        // Whether `row` may share a composer with `first`; empty: any may.
        std::function<bool(std::int32_t first, std::int32_t row)> fitsWith;
    };

    // The window that starts at `first` (below rows.count): up to
    // `maxRows` rows (taken as at least 1), ending early before a row that
    // does not fit with the first. Never empty of rows.
    static VTSMSSendWindow from(std::int32_t first, std::int32_t maxRows, const Rows& rows);
    // Every window from row 0 on, in order.
    static std::vector<VTSMSSendWindow> all(std::int32_t maxRows, const Rows& rows);

    // The picture attachments of the block that holds recipient `contactId`
    // in `list`; none without a list or an id.
    static std::vector<std::shared_ptr<VTGroupAttachment>> picturesOf(const VTGroupMessages* list,
                                                                     std::optional<std::int64_t> contactId);
    // Whether two recipients' blocks carry the same pictures (by file, in
    // order): only then may one composer take both.
    static bool samePictures(const VTGroupMessages* list, std::optional<std::int64_t> a,
                             std::optional<std::int64_t> b);
};
