/*
 * Checks how VTSMSSendWindow::all cuts a run of numbered rows into consecutive windows whose size
 * is bounded by maxRows. Each case builds its Rows from lambdas: a row count, a duplicate test,
 * the numbers each row yields, and a fitsWith test that says whether a row may join a window begun
 * at an earlier row. The test compares the numbers gathered per window and each window's rowCount,
 * and checks that the windows cover the rows back to back from row 0.
 */
#include <gtest/gtest.h>

#include "compose/VTSMSSendWindow.h"

namespace {

// Rows "r0", "r1", ... each with its own number; `extra` rows get two more.
VTSMSSendWindow::Rows rowsOf(std::int32_t count, std::vector<std::int32_t> duplicates = {},
                             std::vector<std::int32_t> extra = {}, std::vector<std::int32_t> breaks = {}) {
    VTSMSSendWindow::Rows rows;
    rows.count = count;
    // Each lambda captures its vector by value, so the returned Rows keeps working after rowsOf's
    // arguments are gone.
    rows.isDuplicate = [duplicates](std::int32_t r) {
        return std::find(duplicates.begin(), duplicates.end(), r) != duplicates.end();
    };
    rows.numbers = [extra](std::int32_t r) {
        std::vector<std::string> n{"r" + std::to_string(r)};
        if (std::find(extra.begin(), extra.end(), r) != extra.end()) {
            n.push_back("r" + std::to_string(r) + "a");
            n.push_back("r" + std::to_string(r) + "b");
        }
        return n;
    };
    // A "break" row starts a block of its own: it fits with no earlier row.
    rows.fitsWith = [breaks](std::int32_t first, std::int32_t r) {
        // With breaks {2}, fitsWith(0, 2) is false because 0 < 2 and 2 >= 2, while fitsWith(2, 3)
        // is true, so a window begun at row 0 must close before row 2.
        for (std::int32_t b : breaks)
            if (first < b && r >= b) return false;
        return true;
    };
    return rows;
}

std::vector<std::vector<std::string>> numbersOf(const std::vector<VTSMSSendWindow>& windows) {
    std::vector<std::vector<std::string>> out;
    for (const auto& w : windows) out.push_back(w.numbers);
    return out;
}

TEST(VTSMSSendWindow, RowsAreCutIntoComposerWindows) {
    using N = std::vector<std::vector<std::string>>;
    const struct {
        const char* name;
        std::int32_t maxRows;
        VTSMSSendWindow::Rows rows;
        N numbers;
        std::vector<std::int32_t> rowCounts;
    } cases[] = {
        {"7 rows in threes", 3, rowsOf(7), {{"r0", "r1", "r2"}, {"r3", "r4", "r5"}, {"r6"}}, {3, 3, 1}},
        {"further numbers", 3, rowsOf(4, {}, {1}), {{"r0", "r1", "r1a", "r1b", "r2"}, {"r3"}}, {3, 1}},
        {"duplicates passed over, counted", 3, rowsOf(4, {0, 2}), {{"r1"}, {"r3"}}, {3, 1}},
        {"a window of duplicates only", 2, rowsOf(5, {2, 3}), {{"r0", "r1"}, {}, {"r4"}}, {2, 2, 1}},
        {"a block with other pictures starts a window", 3, rowsOf(6, {}, {}, {2}),
         {{"r0", "r1"}, {"r2", "r3", "r4"}, {"r5"}}, {2, 3, 1}},
        {"a window of at least one row", 0, rowsOf(2), {{"r0"}, {"r1"}}, {1, 1}},
        {"no rows", 3, rowsOf(0), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto windows = VTSMSSendWindow::all(c.maxRows, c.rows);
        EXPECT_EQ(numbersOf(windows), c.numbers);
        std::vector<std::int32_t> counts;
        std::int32_t first = 0;
        for (const auto& w : windows) {
            // Windows must be contiguous, and duplicate rows still count. For example, rowCounts
            // {2, 2, 1} over five rows must give firsts 0, 2 and 4.
            EXPECT_EQ(w.first, first);
            first += w.rowCount;
            counts.push_back(w.rowCount);
        }
        EXPECT_EQ(counts, c.rowCounts);
    }
}

}  // namespace
