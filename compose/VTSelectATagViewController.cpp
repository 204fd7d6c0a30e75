/*
 * Drives a one-section table of tag names for the body editor. setTags stores the list and reloads
 * the table, the data-source methods size and fill rows from that list, and a tap reports the
 * chosen tag to a weakly held delegate.
 */
#include "compose/VTSelectATagViewController.h"

#include "platform/ui/Color.h"

namespace {

pf::ui::Color tagBlue() { return pf::ui::Color::rgb255(15, 152, 224); }

}  // namespace

void VTSelectATagViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // With no table set there is nothing to style.
    if (!myTableView_) return;
    myTableView_->setBackgroundColor(pf::ui::Color::clear());
    // The background view is removed as well as the colour cleared, so nothing is drawn behind the
    // rows.
    myTableView_->setBackgroundView(nullptr);
    myTableView_->setSeparatorStyle(pf::ui::TableViewSeparatorStyle::None);
}

void VTSelectATagViewController::setTags(std::vector<std::string> tags) {
    tags_ = std::move(tags);
    if (myTableView_) myTableView_->reloadData();
}

int VTSelectATagViewController::numberOfRowsInSection(pf::ui::TableView&, int) { return static_cast<int>(tags_.size()); }

double VTSelectATagViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) { return kRowHeight; }

// Cells are reused by identifier and made only when none is free. A row past the end of the list
// gets empty text instead of an out-of-range read.
std::shared_ptr<pf::ui::TableViewCell> VTSelectATagViewController::cellForRow(pf::ui::TableView& table,
                                                                             const pf::ui::IndexPath& indexPath) {
    static const std::string kIdentifier = "TagCell";
    auto cell = table.dequeueReusableCell(kIdentifier);
    if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, kIdentifier);
    const std::size_t row = static_cast<std::size_t>(indexPath.row);
    cell->textLabel()->setText(row < tags_.size() ? tags_[row] : std::string());
    cell->textLabel()->setTextColor(pf::ui::Color::white());
    cell->textLabel()->setBackgroundColor(pf::ui::Color::clear());
    return cell;
}

std::string VTSelectATagViewController::titleForHeaderInSection(pf::ui::TableView&, int) { return ""; }

// Two newlines leave blank space below the last row of the section.
std::string VTSelectATagViewController::titleForFooterInSection(pf::ui::TableView&, int) { return "\n\n"; }

void VTSelectATagViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell,
                                                 const pf::ui::IndexPath&) {
    cell.setBackgroundColor(tagBlue());
}

void VTSelectATagViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    // The row is deselected first, so it does not stay highlighted. A row outside the list, or a
    // delegate that no longer exists, sends nothing.
    table.deselectRow(indexPath, true);
    const std::size_t row = static_cast<std::size_t>(indexPath.row);
    if (row >= tags_.size()) return;
    if (auto d = delegate_.lock()) d->vtSelectATagViewController_selectedTag(*this, tags_[row]);
}
