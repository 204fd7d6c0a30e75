/*
 * Cuts the sheet's rows into send windows and compares the pictures of recipients' blocks. `all`
 * calls `from` repeatedly, each time starting where the last window's rowCount ended.
 */
#include "compose/VTSMSSendWindow.h"

#include <algorithm>

#include "core/model/VTGroupMessages.h"

VTSMSSendWindow VTSMSSendWindow::from(std::int32_t first, std::int32_t maxRows, const Rows& rows) {
    VTSMSSendWindow w;
    w.first = first;
    // Clamping to 1 keeps the first row in every window, so maxRows 0 still covers one row.
    const std::int32_t limit = std::max<std::int32_t>(maxRows, 1);
    for (std::int32_t row = first; row < rows.count && row - first < limit; ++row) {
        // The first row is never tested against itself, and stopping before a row that does not
        // fit makes the next window start at that row.
        if (row > first && rows.fitsWith && !rows.fitsWith(first, row)) break;
        ++w.rowCount;
        // A duplicate still advances the position but adds no numbers.
        if (rows.isDuplicate && rows.isDuplicate(row)) continue;
        std::vector<std::string> numbers = rows.numbers ? rows.numbers(row) : std::vector<std::string>{};
        if (numbers.empty()) continue;
        w.sentRows.push_back(row);
        w.numbers.insert(w.numbers.end(), numbers.begin(), numbers.end());
    }
    return w;
}

std::vector<VTSMSSendWindow> VTSMSSendWindow::all(std::int32_t maxRows, const Rows& rows) {
    std::vector<VTSMSSendWindow> out;
    for (std::int32_t first = 0; first < rows.count;) {
        VTSMSSendWindow w = from(first, maxRows, rows);
        // With 5 rows and maxRows 2, and every row fitting, windows start at 0, 2 and 4.
        first += std::max<std::int32_t>(w.rowCount, 1);
        out.push_back(std::move(w));
    }
    return out;
}

std::vector<std::shared_ptr<VTGroupAttachment>> VTSMSSendWindow::picturesOf(const VTGroupMessages* list,
                                                                          std::optional<std::int64_t> contactId) {
    std::vector<std::shared_ptr<VTGroupAttachment>> out;
    if (!list || !contactId) return out;
    std::shared_ptr<VTGroupMessage> block = list->getGroupMessageWithContactId(*contactId);
    if (!block) return out;
    for (const auto& a : block->attachments)
        if (a && a->type == VTGroupAttachment::kTypePicture) out.push_back(a);
    return out;
}

bool VTSMSSendWindow::samePictures(const VTGroupMessages* list, std::optional<std::int64_t> a,
                                   std::optional<std::int64_t> b) {
    auto paths = [list](std::optional<std::int64_t> id) {
        std::vector<std::string> p;
        for (const auto& picture : picturesOf(list, id)) p.push_back(picture->filePath);
        return p;
    };
    // Two ids that both lack a list, id or block compare equal, since both give empty path lists.
    return paths(a) == paths(b);
}
