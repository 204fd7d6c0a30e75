/*
 * Tests the table view against ListScreen, a table view controller that is both data source and
 * delegate. Its rows are strings per section, and it counts cells asked for and made and logs
 * display, selection and commit calls. Rows are loaded from the data source only in a layout pass
 * after reloadData, so tests change the data, reload, spin and then check visible cells, cell
 * reuse, row geometry, selection, tapping and editing. The geometry cases rely on the default row
 * height of 44 and a 440-point table showing ten rows.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewController.h"

using namespace pf::ui;
using tabulink::test::Log;
using tabulink::test::UiTest;

namespace {

// A list screen whose rows are the strings of `sections`; it counts the
// cells it makes and logs what the table tells it.
class ListScreen : public TableViewController {
public:
    explicit ListScreen(TableViewStyle style = TableViewStyle::Plain) : TableViewController(style) {}

    int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(sections.size()); }
    int numberOfRowsInSection(TableView&, int s) override { return static_cast<int>(sections[s].size()); }
    // Counts each request in asked and each new cell in made, so tests can tell pooled cells from
    // new ones; a cell comes from dequeueReusableCell when the pool holds one with identifier Row.
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& p) override {
        ++asked;
        auto cell = table.dequeueReusableCell("Row");
        if (!cell) {
            ++made;
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Row");
        }
        cell->textLabel()->setText(sections[p.section][p.row]);
        return cell;
    }
    // Sections past the end of headers get an empty title, which the layout treats as untitled.
    std::string titleForHeaderInSection(TableView&, int s) override { return s < int(headers.size()) ? headers[s] : ""; }
    // Row 0 of each section is never editable, even when editable is set.
    bool canEditRow(TableView&, const IndexPath& p) override { return editable && p.row != 0; }
    void commitEditingStyle(TableView&, TableViewCellEditingStyle style, const IndexPath& p) override {
        // The entry carries the editing style as an integer followed by section.row.
        log.push_back("commit " + std::to_string(static_cast<int>(style)) + " " + at(p));
    }
    // Only row 1 takes rowOneHeight; the plain cases pass -1 and still expect row 1 at 44 points,
    // as their offsets show.
    double heightForRow(TableView&, const IndexPath& p) override { return p.row == 1 ? rowOneHeight : kDefaultHeight; }
    void willDisplayCell(TableView&, TableViewCell& cell, const IndexPath& p) override {
        log.push_back("display " + at(p) + " " + cell.textLabel()->text());
    }
    void didSelectRow(TableView&, const IndexPath& p) override { log.push_back("select " + at(p)); }
    TableViewCellEditingStyle editingStyleForRow(TableView&, const IndexPath&) override { return editingStyle; }

    // The texts the table shows, top to bottom.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (auto& cell : tableView()->visibleCells()) out.push_back(cell->textLabel()->text());
        return out;
    }
    // Formats an index path as section.row, so {0, 1} gives 0.1.
    static std::string at(const IndexPath& p) { return std::to_string(p.section) + "." + std::to_string(p.row); }

    std::vector<std::vector<std::string>> sections{{"Ann", "Bob", "Cy"}};
    std::vector<std::string> headers;
    Log log;
    int asked = 0;
    int made = 0;
    bool editable = false;
    double rowOneHeight = TableViewDelegate::kDefaultHeight;
    TableViewCellEditingStyle editingStyle = TableViewCellEditingStyle::Delete;
};

class TableViewTest : public UiTest {
protected:
    // Keeps the window in the fixture so the screen stays shown for the whole test.
    std::shared_ptr<ListScreen> showList(std::shared_ptr<ListScreen> screen = std::make_shared<ListScreen>()) {
        window = show(screen);
        return screen;
    }
    std::shared_ptr<Window> window;
};

std::vector<std::string> numberedRows(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("row " + std::to_string(i));
    return out;
}

}  // namespace

TEST_F(TableViewTest, ShowsStaleRowsUntilReloaded) {
    auto screen = showList();
    EXPECT_EQ(screen->shown(), (std::vector<std::string>{"Ann", "Bob", "Cy"}));

    // The screen's data changes but nobody reloads: the table keeps the rows
    // it loaded and asks for no cell.
    screen->sections = {{"Dee"}};
    int asked = screen->asked;
    screen->tableView()->setNeedsLayout();
    spin();
    EXPECT_EQ(screen->shown(), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 3);
    EXPECT_EQ(screen->asked, asked);

    // A reload only marks the table; the layout pass rebuilds the rows.
    screen->tableView()->reloadData();
    // reloadData only sets a flag, and the next layout pass clears it.
    EXPECT_TRUE(screen->tableView()->needsReload());
    EXPECT_EQ(screen->shown(), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
    spin();
    EXPECT_FALSE(screen->tableView()->needsReload());
    EXPECT_EQ(screen->shown(), (std::vector<std::string>{"Dee"}));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
}

TEST_F(TableViewTest, SeveralReloadsInOneTurnLoadOnce) {
    auto screen = showList();
    int asked = screen->asked;
    // Five reloads before one spin collapse into a single pass over three rows, so asked grows by
    // 3.
    for (int i = 0; i < 5; ++i) screen->tableView()->reloadData();
    spin();
    EXPECT_EQ(screen->asked, asked + 3);
}

TEST_F(TableViewTest, ReloadReusesTheCellsOfTheSameIdentifier) {
    auto screen = showList();
    EXPECT_EQ(screen->made, 3);
    auto before = screen->tableView()->visibleCells();
    screen->sections = {{"Dee", "Eve", "Fay", "Gus"}};
    screen->tableView()->reloadData();
    spin();
    EXPECT_EQ(screen->shown(), (std::vector<std::string>{"Dee", "Eve", "Fay", "Gus"}));
    EXPECT_EQ(screen->made, 4);  // three came back from the pool
    auto after = screen->tableView()->visibleCells();
    // Each old cell is among the new visible cells, so reuse hands back the same objects.
    for (auto& cell : before) EXPECT_NE(std::find(after.begin(), after.end(), cell), after.end());
}

TEST_F(TableViewTest, ScrollingAsksOnlyForRowsComingIntoViewAndReusesTheOthers) {
    auto screen = std::make_shared<ListScreen>();
    screen->sections = {numberedRows(100)};
    showList(screen);
    auto table = screen->tableView();
    table->setFrame({0, 0, 320, 440});  // room for exactly ten rows of 44
    spin();
    ASSERT_EQ(table->indexPathsForVisibleRows().size(), 10u);
    EXPECT_EQ(screen->shown().front(), "row 0");
    int made = screen->made;

    // An offset of 440 scrolls exactly ten rows up, so rows 10 to 19 are shown.
    table->setContentOffset({0, 440});
    spin();
    EXPECT_EQ(screen->shown().front(), "row 10");
    EXPECT_EQ(screen->shown().back(), "row 19");
    EXPECT_EQ(screen->made, made);  // every new row took a cell of a row that left

    // Half a row off the top: both partly shown rows are in view.
    table->setContentOffset({0, 22});
    spin();
    // With an offset of 22, row 0 spans -22 to 22 and row 10 spans 418 to 462, so eleven rows
    // touch the 440-point view and row 20 has no cell.
    EXPECT_EQ(table->indexPathsForVisibleRows().size(), 11u);
    EXPECT_EQ(table->cellForRow({0, 0})->textLabel()->text(), "row 0");
    EXPECT_EQ(table->cellForRow({0, 20}), nullptr);

    // Scrolling to the last row stops at the content's end: 100 * 44 - 440 = 3960.
    table->scrollToRow({0, 99});
    EXPECT_EQ(screen->shown().back(), "row 99");  // as far as the content allows
    EXPECT_EQ(table->contentOffset().y, 100 * 44 - 440);
}

TEST_F(TableViewTest, RowsSectionsAndHeightsAreLaidOutFromTheTop) {
    struct Case {
        const char* name;
        TableViewStyle style;
        std::vector<std::string> headers;
        double rowOneHeight;
        double firstRow;  // under a table header view of 50 points
        double firstRowOfSectionOne;
    };
    // Offsets add up from the 50-point header view. In the grouped case, section 0's footer and
    // section 1's untitled header add 10 each: 50 + 38 + 88 + 20 = 196.
    const Case cases[] = {
        // plain: titled header 22, untitled 0; rows 44
        {"plain", TableViewStyle::Plain, {"A", ""}, -1, 50 + 22, 50 + 22 + 2 * 44},
        {"plain, tall row", TableViewStyle::Plain, {"A", ""}, 100, 50 + 22, 50 + 22 + 44 + 100},
        // grouped: titled 38, untitled 10, footers 10
        {"grouped", TableViewStyle::Grouped, {"A", ""}, -1, 50 + 38, 50 + 38 + 2 * 44 + 10 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::make_shared<ListScreen>(c.style);
        screen->sections = {{"a0", "a1"}, {"b0"}};
        screen->headers = c.headers;
        screen->rowOneHeight = c.rowOneHeight;
        auto table = screen->tableView();
        // The header view is set before showList, so the first layout already makes room for it.
        table->setTableHeaderView(std::make_shared<View>(Rect{0, 0, 10, 50}));
        showList(screen);
        EXPECT_EQ(table->rectForRow({0, 0}).y(), c.firstRow);
        EXPECT_EQ(table->rectForRow({1, 0}).y(), c.firstRowOfSectionOne);
        EXPECT_EQ(table->cellForRow({1, 0})->frame(), table->rectForRow({1, 0}));
        // rectForRow answers an empty rect for an index path past the section's rows.
        EXPECT_EQ(table->rectForRow({1, 1}), Rect{});  // no such row
        EXPECT_EQ(table->titleForHeaderInSection(0), "A");
    }
}

TEST_F(TableViewTest, ATallerHeaderViewMovesTheRowsWithoutAReload) {
    auto screen = std::make_shared<ListScreen>();
    auto header = std::make_shared<View>(Rect{0, 0, 320, 40});
    screen->tableView()->setTableHeaderView(header);
    showList(screen);
    auto table = screen->tableView();
    EXPECT_EQ(table->rectForRow({0, 0}).y(), 40);
    int asked = screen->asked;
    // Resizing the header and calling setNeedsLayout moves the rows with no new cells asked for:
    // row 0 goes to 100, row 2 to 100 + 88 = 188, and the content height to 100 + 132 = 232.
    header->setFrame({0, 0, 320, 100});
    table->setNeedsLayout();
    spin();
    EXPECT_EQ(table->rectForRow({0, 0}).y(), 100);
    EXPECT_EQ(table->cellForRow({0, 2})->frame().y(), 100 + 2 * 44);
    EXPECT_EQ(table->contentSize().height, 100 + 3 * 44);
    EXPECT_EQ(screen->asked, asked);
}

TEST_F(TableViewTest, WillDisplayCellComesForEveryRowShown) {
    auto screen = showList();
    // willDisplayCell comes once per row, in order, with the cell already holding its text.
    EXPECT_EQ(screen->log, (Log{"display 0.0 Ann", "display 0.1 Bob", "display 0.2 Cy"}));
}

TEST_F(TableViewTest, TappingARowSelectsItAndTellsTheDelegate) {
    struct Case {
        const char* name;
        bool allowsSelection;
        bool editing;
        bool duringEditing;
        bool taken;
    };
    // A tap is taken only when selection is on and, in editing mode, selection during editing is
    // on too.
    const Case cases[] = {
        {"plain tap", true, false, false, true},
        {"selection off", false, false, false, false},
        {"editing", true, true, false, false},
        {"editing, selection while editing on", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = showList();
        auto table = screen->tableView();
        table->setAllowsSelection(c.allowsSelection);
        table->setEditing(c.editing);
        table->setAllowsSelectionDuringEditing(c.duringEditing);
        screen->log.clear();
        EXPECT_EQ(table->tapRow({0, 1}), c.taken);
        if (c.taken) {
            EXPECT_EQ(screen->log, (Log{"select 0.1"}));
            EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
            EXPECT_TRUE(table->cellForRow({0, 1})->isSelected());
        } else {
            EXPECT_TRUE(screen->log.empty());
            EXPECT_FALSE(table->indexPathForSelectedRow());
        }
    }
}

TEST_F(TableViewTest, SelectionLastsUntilDeselectedAndEndsAtAReload) {
    auto screen = showList();
    auto table = screen->tableView();
    ASSERT_TRUE(table->tapRow({0, 0}));
    // Tapping row 2 moves the single selection off row 0.
    ASSERT_TRUE(table->tapRow({0, 2}));  // one row at a time
    EXPECT_FALSE(table->cellForRow({0, 0})->isSelected());
    table->deselectRow({0, 2}, true);
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_FALSE(table->cellForRow({0, 2})->isSelected());

    table->selectRow({0, 1});  // in code: nobody is told
    EXPECT_EQ(screen->log.back(), "select 0.2");
    // A reload clears the selection.
    table->reloadData();
    spin();
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_FALSE(table->cellForRow({0, 1})->isSelected());  // the reused cell was reset
}

TEST_F(TableViewTest, TapOnARowOutOfViewOrMissingIsRefused) {
    auto screen = std::make_shared<ListScreen>();
    screen->sections = {numberedRows(50)};
    showList(screen);
    auto table = screen->tableView();
    screen->log.clear();
    // Fifty rows overflow the window, so row 40 lies below the rows shown and is refused just like
    // a missing row or section.
    EXPECT_FALSE(table->tapRow({0, 40}));  // below the screen
    EXPECT_FALSE(table->tapRow({0, 50}));
    EXPECT_FALSE(table->tapRow({3, 0}));
    EXPECT_TRUE(screen->log.empty());
}

TEST_F(TableViewTest, DeletionIsCommittedOnlyForRowsThatOfferIt) {
    struct Case {
        const char* name;
        bool editable;
        TableViewCellEditingStyle style;
        IndexPath row;
        bool committed;
    };
    // A commit happens only when the row is editable, its style is Delete and the row exists; the
    // one committed case logs commit 1 0.1.
    const Case cases[] = {
        {"not editable", false, TableViewCellEditingStyle::Delete, {0, 1}, false},
        {"editable row", true, TableViewCellEditingStyle::Delete, {0, 1}, true},
        {"the data source keeps row 0", true, TableViewCellEditingStyle::Delete, {0, 0}, false},
        {"no editing style", true, TableViewCellEditingStyle::None, {0, 1}, false},
        {"insert style", true, TableViewCellEditingStyle::Insert, {0, 1}, false},
        {"no such row", true, TableViewCellEditingStyle::Delete, {0, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = showList();
        screen->editable = c.editable;
        screen->editingStyle = c.style;
        screen->log.clear();
        EXPECT_EQ(screen->tableView()->swipeToDelete(c.row), c.committed);
        EXPECT_EQ(screen->log, c.committed ? Log{"commit 1 0.1"} : Log{});
    }
}

TEST_F(TableViewTest, EditingModeShowsWhatEachRowOffers) {
    auto screen = showList();
    screen->editable = true;
    auto table = screen->tableView();
    table->setEditing(true);
    // Row 0 is not editable, so its cell shows no editing style even in editing mode.
    EXPECT_EQ(table->cellForRow({0, 0})->editingStyle(), TableViewCellEditingStyle::None);
    EXPECT_EQ(table->cellForRow({0, 1})->editingStyle(), TableViewCellEditingStyle::Delete);
    EXPECT_TRUE(table->cellForRow({0, 1})->isEditing());
    table->setEditing(false);
    EXPECT_FALSE(table->cellForRow({0, 1})->isEditing());
}

TEST_F(TableViewTest, ATableWithoutDataSourceOrCellStaysUsable) {
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 480});
    // With no data source, the layout pass finds no sections.
    table->layoutIfNeeded();
    EXPECT_EQ(table->numberOfSections(), 0);

    class NoCells : public TableViewDataSource {
        int numberOfRowsInSection(TableView&, int) override { return 2; }
        // This source returns no cell for any row, yet the table still lists two visible cells
        // rather than failing.
        std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath&) override { return nullptr; }
    };
    auto source = std::make_shared<NoCells>();
    table->setDataSource(source);
    table->layoutIfNeeded();
    EXPECT_EQ(table->visibleCells().size(), 2u);
}
