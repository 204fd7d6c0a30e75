/*
 * Lays out a table as sections of header, rows and footer stacked under the table header view, and
 * keeps cells only for rows that meet the visible part. reloadData and setDataSource only mark a
 * reload; the next layoutSubviews asks the data source and delegate for counts, titles and heights
 * (loadData), stacks the rows (placeRows), then places the header, footer and background views and
 * the visible cells (placeViews). Cells leaving view go to a pool keyed by reuse identifier, which
 * dequeueReusableCell hands back. At most one row is selected, and each reload clears it.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cassert>

#include "platform/foundation/Log.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/TextMetrics.h"

namespace pf::ui {
namespace {

// A data source that answers absurd counts is cut off here rather than
// allowed to exhaust memory.
constexpr int kMaxSections = 100000;
// A running total: each section gets at most what the earlier ones left, so later sections can end
// up with no rows.
constexpr int kMaxRows = 1000000;  // in all sections together

int sane(int count, int limit, const char* what) {
    // Negative counts read as empty; counts above the limit are logged and cut to it.
    if (count < 0) return 0;
    if (count > limit) {
        pf::log(pf::LogLevel::Error, std::string("table: ") + what + " cut to " + std::to_string(limit));
        return limit;
    }
    return count;
}

}  // namespace

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    // Grouped tables get a light grey background, plain ones white.
    setBackgroundColor(style == TableViewStyle::Grouped ? Color::grey(0.94) : Color::white());
}

TableView::~TableView() = default;

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    // Every call schedules a reload, even with the same data source.
    reloadData();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    // The old view is removed only if it is still this table's subview.
    if (tableHeaderView_ && tableHeaderView_->superview() == this) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooterView_ && tableFooterView_->superview() == this) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    setNeedsLayout();
}

void TableView::setBackgroundView(std::shared_ptr<View> view) {
    if (backgroundView_ && backgroundView_->superview() == this) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Layout is asked for only when a new view is set; clearing it asks for none.
    if (backgroundView_) {
        addSubview(backgroundView_);
        setNeedsLayout();
    }
}

void TableView::setEditing(bool editing, bool) {
    if (editing_ == editing) return;
    editing_ = editing;
    // Only visible cells change now; cells made later take the editing state in placeViews.
    for (auto& [path, cell] : visible_) cell->setEditing(editing_, editing_ ? editingStyleForRow(path) : TableViewCellEditingStyle::None);
    setNeedsLayout();
}

void TableView::reloadData() {
    // The data source is asked nothing until the next layout pass, so several reloads in a row
    // cost one load.
    reloadPending_ = true;
    setNeedsLayout();
}

int TableView::numberOfRowsInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return 0;
    // Counts come from the last load, not the data source, so they lag until the next layout pass.
    return static_cast<int>(sections_[section].rowTops.size());
}

std::string TableView::titleForHeaderInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    return sections_[section].header;
}

std::string TableView::titleForFooterInSection(int section) const {
    if (section < 0 || section >= numberOfSections()) return {};
    return sections_[section].footer;
}

// numberOfRowsInSection answers 0 for a bad section, so this checks the section too.
bool TableView::hasRow(const IndexPath& p) const { return p.row >= 0 && p.row < numberOfRowsInSection(p.section); }

Rect TableView::rectForRow(const IndexPath& p) const {
    if (!hasRow(p)) return {};
    const Section& s = sections_[p.section];
    // Full table width; y is in content coordinates.
    return {0, s.rowTops[p.row], bounds().width(), s.rowHeights[p.row]};
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = reusePool_.find(identifier);
    // An empty identifier never matches, since recycle pools only cells that have one; the caller
    // then gets null.
    if (identifier.empty() || it == reusePool_.end() || it->second.empty()) return nullptr;
    // Last in, first out; prepareForReuse runs before the caller fills the cell.
    std::shared_ptr<TableViewCell> cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

std::shared_ptr<TableViewCell> TableView::cellForRow(const IndexPath& p) const {
    auto it = visible_.find(p);
    // Null for a row out of view, even when the row exists.
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (const auto& [path, cell] : visible_) out.push_back(path);
    return out;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (const auto& [path, cell] : visible_) out.push_back(cell);
    return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    // A linear search over visible cells; a cell not on screen gives nullopt.
    for (const auto& [path, c] : visible_)
        if (c.get() == &cell) return path;
    return std::nullopt;
}

void TableView::selectRow(const IndexPath& p, bool animated) {
    if (!hasRow(p)) return;
    // The previous row's cell, if visible, is deselected first.
    if (selected_ && *selected_ != p)
        if (auto old = cellForRow(*selected_)) old->setSelected(false, animated);
    // Recorded even when the row has no cell; placeViews shows it once the row scrolls in.
    selected_ = p;
    if (auto cell = cellForRow(p)) cell->setSelected(true, animated);
}

void TableView::deselectRow(const IndexPath& p, bool animated) {
    // A row other than the selected one is ignored.
    if (selected_ != p) return;
    selected_.reset();
    if (auto cell = cellForRow(p)) cell->setSelected(false, animated);
}

void TableView::scrollToRow(const IndexPath& p, bool animated) {
    if (!hasRow(p)) return;
    // Example: content 1000 high, bounds 400, row top 900: maxOffset is 600, so the offset y is
    // 600 and no space past the end shows.
    double maxOffset = std::max(0.0, contentSize().height - bounds().height());
    double y = std::min(rectForRow(p).y(), maxOffset);
    setContentOffset({contentOffset().x, y}, animated);
    // Lays out at once, so the row's cell exists when the call returns.
    layoutIfNeeded();
}

bool TableView::tapRow(const IndexPath& p) {
    assert(pf::isMainThread());
    if (isHidden() || !isUserInteractionEnabled()) return false;
    // Which flag applies depends on whether the table is editing.
    if (editing_ ? !allowsSelectionDuringEditing_ : !allowsSelection_) return false;
    std::shared_ptr<TableViewCell> cell = cellForRow(p);
    // Only a row with a visible, enabled cell can be tapped; rows out of view give false.
    if (!cell || cell->isHidden() || !cell->isUserInteractionEnabled()) return false;
    // Holds the table while the delegate runs, in case the delegate drops the last other
    // reference.
    std::shared_ptr<View> keep = weak_from_this().lock();
    selectRow(p);
    // selectRow runs first, so the delegate sees the row selected and may deselect it.
    if (auto d = delegate()) d->didSelectRow(*this, p);
    return true;
}

TableViewCellEditingStyle TableView::editingStyleForRow(const IndexPath& p) {
    auto ds = dataSource();
    // A row the data source cannot edit gets None; else the delegate decides, and without a
    // delegate it is Delete.
    if (!ds || !hasRow(p) || !ds->canEditRow(*this, p)) return TableViewCellEditingStyle::None;
    if (auto d = delegate()) return d->editingStyleForRow(*this, p);
    return TableViewCellEditingStyle::Delete;
}

bool TableView::swipeToDelete(const IndexPath& p) {
    assert(pf::isMainThread());
    if (isHidden() || !isUserInteractionEnabled()) return false;
    if (editingStyleForRow(p) != TableViewCellEditingStyle::Delete) return false;
    std::shared_ptr<View> keep = weak_from_this().lock();
    auto ds = dataSource();
    if (!ds) return false;
    // The table itself removes nothing; its rows change only on a later reload.
    ds->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, p);
    return true;
}

std::shared_ptr<ScrollViewDelegate> TableView::delegateForScrolling() const {
    // A table delegate, when set, hears scrolling in place of the scroll delegate.
    if (auto d = delegate()) return d;
    return ScrollView::delegateForScrolling();
}

double TableView::defaultHeaderHeight(const std::string& title) const {
    // Plain: 22 points with a title, 0 without. Grouped: 38 with, 10 without.
    if (style_ == TableViewStyle::Plain) return title.empty() ? 0 : 22;
    return title.empty() ? 10 : 38;
}

double TableView::defaultFooterHeight(const std::string& title) const {
    if (style_ == TableViewStyle::Plain) return title.empty() ? 0 : 22;
    if (title.empty()) return 10;
    // A grouped footer's title wraps at the width less 30 points in the 13-point system font, plus
    // 16 points.
    double width = std::max(0.0, bounds().width() - 30);
    return TextMetrics::boundingSize(title, Font::system(13), {width, 0}).height + 16;
}

void TableView::layoutSubviews() {
    std::shared_ptr<View> keep = weak_from_this().lock();
    // The first pass and any pass after reloadData load everything; other passes only restack the
    // rows, as after the header view's height changed.
    if (!loaded_ || reloadPending_) loadData();
    else placeRows();
    placeViews();
}

void TableView::loadData() {
    loaded_ = true;
    reloadPending_ = false;
    // Every cell on screen goes back to the pool; the selection ends.
    auto shown = std::move(visible_);
    // clear() leaves the moved-from map in a known empty state.
    visible_.clear();
    for (auto& [path, cell] : shown) recycle(cell);
    selected_.reset();

    sections_.clear();
    std::shared_ptr<TableViewDataSource> ds = dataSource();
    std::shared_ptr<TableViewDelegate> d = delegate();
    // No data source means no sections.
    int count = ds ? sane(ds->numberOfSectionsInTableView(*this), kMaxSections, "sections") : 0;
    sections_.resize(count);
    int total = 0;
    for (int s = 0; s < count; ++s) {
        Section& sec = sections_[s];
        sec.header = ds->titleForHeaderInSection(*this, s);
        sec.footer = ds->titleForFooterInSection(*this, s);
        double h = d ? d->heightForHeaderInSection(*this, s) : TableViewDelegate::kDefaultHeight;
        // A negative height means the default for the title; without a delegate kDefaultHeight
        // goes through the same test.
        sec.headerHeight = h < 0 ? defaultHeaderHeight(sec.header) : h;
        double f = d ? d->heightForFooterInSection(*this, s) : TableViewDelegate::kDefaultHeight;
        sec.footerHeight = f < 0 ? defaultFooterHeight(sec.footer) : f;
        // Example: with 999,990 rows already loaded, a section asking for 50 gets 10.
        int rows = sane(ds->numberOfRowsInSection(*this, s), kMaxRows - total, "rows");
        total += rows;
        sec.rowHeights.reserve(rows);
        for (int r = 0; r < rows; ++r) {
            double rh = d ? d->heightForRow(*this, {s, r}) : TableViewDelegate::kDefaultHeight;
            // A negative row height falls back to rowHeight_.
            sec.rowHeights.push_back(rh < 0 ? rowHeight_ : rh);
        }
        // The tops are filled in by placeRows, which runs next.
        sec.rowTops.resize(rows);
    }
    placeRows();
}

void TableView::placeRows() {
    // Under the table header view as it is now, which may have changed
    // its height since the data was loaded.
    double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
    for (Section& sec : sections_) {
        // Headers and footers take their height even when their titles are empty.
        sec.top = y;
        y += sec.headerHeight;
        for (std::size_t r = 0; r < sec.rowHeights.size(); ++r) {
            sec.rowTops[r] = y;
            y += sec.rowHeights[r];
        }
        y += sec.footerHeight;
    }
    // Where placeViews puts the table footer view.
    footerTop_ = y;
    if (tableFooterView_) y += tableFooterView_->frame().height();
    // Example: header view 50 high, one section with header 22, two rows of 44 and footer 0: rows
    // at 72 and 116, content 160 high.
    setContentSize({bounds().width(), y});
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
    // A cell with no reuse identifier is dropped, not pooled.
    if (cell->superview() == this) cell->removeFromSuperview();
    if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::placeViews() {
    const double width = bounds().width();
    // Bounds origin is the content offset, so the background stays put on screen while the content
    // scrolls.
    if (backgroundView_) backgroundView_->setFrame(bounds());
    if (tableHeaderView_) {
        Rect f = tableHeaderView_->frame();
        // Header views keep their own height; only position and width are set.
        tableHeaderView_->setFrame({0, 0, width, f.height()});
    }
    if (tableFooterView_) {
        Rect f = tableFooterView_->frame();
        tableFooterView_->setFrame({0, footerTop_, width, f.height()});
    }

    // The rows that meet the visible part of the content.
    const double top = contentOffset().y;
    const double bottom = top + bounds().height();
    std::vector<IndexPath> wanted;
    for (int s = 0; s < numberOfSections(); ++s) {
        const Section& sec = sections_[s];
        // The row before the first one starting past top may still reach into view. Example: tops
        // 0, 44, 88 and top 50: upper_bound lands on index 2, so the scan starts at row 1.
        auto first = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), top);
        int r = first == sec.rowTops.begin() ? 0 : static_cast<int>(first - sec.rowTops.begin()) - 1;
        // The scan stops at the first row starting at or past bottom; zero-height rows are never
        // shown.
        for (; r < static_cast<int>(sec.rowTops.size()) && sec.rowTops[r] < bottom; ++r)
            if (sec.rowHeights[r] > 0 && sec.rowTops[r] + sec.rowHeights[r] > top) wanted.push_back({s, r});
    }

    // Rows that left go to the pool first, so their cells can serve the
    // rows that came.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!std::binary_search(wanted.begin(), wanted.end(), it->first)) {
            recycle(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    std::shared_ptr<TableViewDataSource> ds = dataSource();
    for (const IndexPath& p : wanted) {
        auto it = visible_.find(p);
        if (it != visible_.end()) {
            // A row already shown only gets its frame again, since tops may have moved.
            it->second->setFrame(rectForRow(p));
            continue;
        }
        // Without a data source no new cells are made.
        if (!ds) break;
        std::shared_ptr<TableViewCell> cell = ds->cellForRow(*this, p);
        if (!cell) {
            // A screen that gives no cell gets an empty row rather than a crash.
            pf::log(pf::LogLevel::Error, "table: the data source gave no cell for section " +
                                             std::to_string(p.section) + " row " + std::to_string(p.row));
            cell = std::make_shared<TableViewCell>();
        }
        cell->setFrame(rectForRow(p));
        // Each new cell gets the table's current editing state and selection, since a pooled cell
        // may have served another row.
        cell->setEditing(editing_, editing_ ? editingStyleForRow(p) : TableViewCellEditingStyle::None);
        cell->setSelected(selected_ == p);
        visible_[p] = cell;
        addSubview(cell);
        // The delegate hears of the cell after it is framed, set up and added.
        if (auto d = delegate()) d->willDisplayCell(*this, *cell, p);
        // The data source may have reloaded or scrolled the table meanwhile;
        // the next pass places the rows again.
        if (reloadPending_) return;
    }
}

}  // namespace pf::ui
