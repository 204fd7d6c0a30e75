#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"

namespace pf::ui {

enum class TableViewStyle {
    Plain = 0,    // one run of rows; section headers only where titled
    Grouped = 1,  // sections apart from each other, every section with some space above
};

enum class TableViewSeparatorStyle { None = 0, SingleLine = 1 };

// A list of rows in sections, filled by a data source and watched by a
// delegate (both held weakly; usually the screen that shows the table).
//
// Loading: the first layout of the table, and the first layout after each
// reloadData(), asks the data source for the sections, rows and titles and
// the delegate for the heights, and keeps the answers; then the cells of the
// rows in view are asked for through cellForRow. reloadData() only marks the
// table: the end-of-turn layout pass does the work. Until a reload the table
// shows what it learnt last, however the screen's data changed, as on a
// phone. Scrolling asks for the cells of rows that come into view (with the
// row counts of the last load) and keeps the cells of rows that go out of
// view for reuse.
//
// Layout of the content, from the top: the table header view, then per
// section its header, its rows and its footer, then the table footer view.
// The header and footer views keep the heights of their frames (a change
// shows at the next layout, without asking the data source again). Default
// heights: rows rowHeight() (44); a plain table's section header or footer
// 22 when titled, else 0; a grouped table's header 38 when titled, else 10,
// and its footer as high as its (wrapped) title plus 16, else 10.
//
// Selection: tapRow() is the user's tap: the row is selected and the
// delegate told; it stays selected until the screen deselects it (or the
// next reload). selectRow() selects in code, without telling anyone.
//
// Thread safety: main thread only.
class TableView : public ScrollView {
public:
    static constexpr double kDefaultRowHeight = 44;

    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    TableViewStyle style() const { return style_; }

    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate) { delegate_ = std::move(delegate); }

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height) { rowHeight_ = height; }
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> view);
    // Behind the rows; null for none.
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    TableViewSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewSeparatorStyle style) { separatorStyle_ = style; }
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }

    // Editing mode: rows show what editing offers for them (editingStyleForRow).
    bool isEditing() const { return editing_; }
    void setEditing(bool editing, bool animated = false);

    // Marks the table for a reload at the next layout pass.
    void reloadData();
    // True until the table has loaded the data it was told to reload.
    bool needsReload() const { return !loaded_ || reloadPending_; }

    // What the table learnt at its last load.
    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(int section) const;
    std::string titleForHeaderInSection(int section) const;
    std::string titleForFooterInSection(int section) const;
    // In the table's content coordinates; empty for a row that does not exist.
    Rect rectForRow(const IndexPath& indexPath) const;
    bool hasRow(const IndexPath& indexPath) const;

    // A cell kept for reuse under `identifier`, made ready with
    // prepareForReuse; null when there is none (the screen makes one then).
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);

    // The cell on screen for the row; null when the row is not in view.
    std::shared_ptr<TableViewCell> cellForRow(const IndexPath& indexPath) const;
    // The rows in view, top to bottom, with their cells.
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRow(const IndexPath& indexPath, bool animated = false);
    void deselectRow(const IndexPath& indexPath, bool animated = false);

    // Moves the content so that the row is at the top (as far as the
    // content allows) and brings its cell into view.
    void scrollToRow(const IndexPath& indexPath, bool animated = false);

    // The user taps a row in view: false when selection is off (in the
    // current mode), the row is not in view or its cell takes no touches.
    bool tapRow(const IndexPath& indexPath);
    // What editing offers for the row: None unless the data source lets the
    // row be edited, else the delegate's answer (Delete without one).
    TableViewCellEditingStyle editingStyleForRow(const IndexPath& indexPath);
    // The user deletes a row (swipe, then Delete): the data source commits
    // the deletion when the row offers Delete; false otherwise.
    bool swipeToDelete(const IndexPath& indexPath);

    void layoutSubviews() override;

protected:
    std::shared_ptr<ScrollViewDelegate> delegateForScrolling() const override;
    void contentOffsetDidChange() override { setNeedsLayout(); }

private:
    struct Section {
        std::string header;
        std::string footer;
        double headerHeight = 0;
        double footerHeight = 0;
        double top = 0;                // of the header, in content coordinates
        std::vector<double> rowTops;   // in content coordinates, as of the last layout
        std::vector<double> rowHeights;
    };

    void loadData();
    void placeRows();
    void placeViews();
    void recycle(const std::shared_ptr<TableViewCell>& cell);
    double defaultHeaderHeight(const std::string& title) const;
    double defaultFooterHeight(const std::string& title) const;

    const TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> delegate_;
    double rowHeight_ = kDefaultRowHeight;
    std::shared_ptr<View> tableHeaderView_;
    std::shared_ptr<View> tableFooterView_;
    std::shared_ptr<View> backgroundView_;
    TableViewSeparatorStyle separatorStyle_ = TableViewSeparatorStyle::SingleLine;
    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;

    bool loaded_ = false;
    bool reloadPending_ = false;
    std::vector<Section> sections_;  // as learnt at the last load
    double footerTop_ = 0;           // of the table footer view
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reusePool_;
    std::optional<IndexPath> selected_;
};

}  // namespace pf::ui
