/*
 * Keeps a settings screen's sections as three parallel lists (header titles, footer titles and row
 * lists) and serves them to a table as its data source and delegate. Subclasses build the lists
 * with clearRows, addSection and addRow. The table then asks for counts, titles and cells by
 * section and row index, and every lookup checks its indices first, answering empty, zero or null
 * when they are out of range. cellForRow calls onReloadRow before filling a cell, and a tap
 * reaches onRowClicked. A flipped switch is matched back to its row by the itemId it carries as
 * its tag, passed to onSwitchRow, and followed by a full table reload.
 */
#include "shell/ui/SettingBaseViewController.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/Switch.h"

using pf::ui::TableViewCell;
using pf::ui::TableViewCellAccessoryType;
using pf::ui::TableViewCellStyle;

SettingBaseViewController::SettingBaseViewController(std::string nibName) : BaseViewController(std::move(nibName)) {}

// All three lists are emptied together so they keep one entry per section. The table is not
// reloaded here, so a caller that rebuilds rows while the screen is showing reloads it itself.
void SettingBaseViewController::clearRows() {
    sections_.clear();
    sectionFooters_.clear();
    rows_.clear();
}

void SettingBaseViewController::addSection(const std::string& title) { addSection(title, ""); }

// Pushing onto all three lists at once is what keeps section index i valid in each of them. The
// empty row list added here is the one that addRow then fills.
void SettingBaseViewController::addSection(const std::string& title, const std::string& footerTitle) {
    sections_.push_back(title);
    sectionFooters_.push_back(footerTitle);
    rows_.emplace_back();
}

// Out-of-range indices drop the row without notice, including negative ones and any index used
// before the first addSection. The int cast keeps a negative index from being compared against the
// unsigned size.
void SettingBaseViewController::addRow_sectionIndex(Row row, int sectionIndex) {
    if (sectionIndex < 0 || sectionIndex >= int(rows_.size())) return;
    rows_[sectionIndex].push_back(std::move(row));
}

// Appends to whichever section was added last, so rows must follow their own addSection call.
// Before any section exists the row is dropped.
void SettingBaseViewController::addRow(Row row) {
    if (rows_.empty()) return;
    rows_.back().push_back(std::move(row));
}

// Section and row are checked in turn, so cellForRow and didSelectRow can pass an index path that
// the lists no longer cover and get null back.
SettingBaseViewController::Row SettingBaseViewController::getRowAt(int row, int sectionIndex) const {
    if (sectionIndex < 0 || sectionIndex >= int(rows_.size())) return nullptr;
    const auto& list = rows_[sectionIndex];
    if (row < 0 || row >= int(list.size())) return nullptr;
    return list[row];
}

// A linear search over every section that skips null entries. With duplicate itemIds, the row
// first in display order is returned.
SettingBaseViewController::Row SettingBaseViewController::getRowWithId(int itemId) const {
    for (const auto& section : rows_)
        for (const auto& row : section)
            if (row && row->itemId == itemId) return row;
    return nullptr;
}

// The switch's tag is the row's itemId, set in cellForRow. The reload rebuilds every switch from
// its row's subTitle, so a hook that leaves subTitle unchanged sees the switch return to its old
// state.
void SettingBaseViewController::switchItemChanged(pf::ui::Switch& sender) {
    if (Row row = getRowWithId(sender.tag())) onSwitchRow(row, sender.isOn());
    if (tableView_) tableView_->reloadData();
}

// --- Table --------------------------------------------------------------------

int SettingBaseViewController::numberOfSectionsInTableView(pf::ui::TableView&) { return int(sections_.size()); }

// A section with an empty title gets a 7-point header instead of 30, and an out-of-range section
// gets the same small height.
double SettingBaseViewController::heightForHeaderInSection(pf::ui::TableView&, int section) {
    if (section < 0 || section >= int(sections_.size())) return 7;
    return sections_[section].empty() ? 7 : 30;
}

std::string SettingBaseViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    return section >= 0 && section < int(sections_.size()) ? sections_[section] : std::string();
}

std::string SettingBaseViewController::titleForFooterInSection(pf::ui::TableView&, int section) {
    return section >= 0 && section < int(sectionFooters_.size()) ? sectionFooters_[section] : std::string();
}

int SettingBaseViewController::numberOfRowsInSection(pf::ui::TableView&, int section) {
    return section >= 0 && section < int(rows_.size()) ? int(rows_[section].size()) : 0;
}

double SettingBaseViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) { return kRowHeight; }

std::shared_ptr<TableViewCell> SettingBaseViewController::cellForRow(pf::ui::TableView& table,
                                                                     const pf::ui::IndexPath& indexPath) {
    Row row = getRowAt(indexPath.row, indexPath.section);
    // Each position has its own cell.
    const std::string identifier = pf::format("ExportCell%d-%d", indexPath.section, indexPath.row);
    // Reuse identifiers are per position: section 1, row 3 gives "ExportCell1-3". A dequeued cell
    // was therefore made for the same index path, and its style matches the row type there unless
    // the rows were rebuilt with another type at that position.
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCell(identifier);
    if (!cell) {
        // Switch and value rows get the Value1 style, which has a detail label on the right. A
        // missing row gets a Default cell.
        const bool twoLabels = row && (row->type == SettingItemObject::kTypeSwitch ||
                                       row->type == SettingItemObject::kTypeValue);
        cell = std::make_shared<TableViewCell>(twoLabels ? TableViewCellStyle::Value1 : TableViewCellStyle::Default,
                                               identifier);
    }
    // The accessory type is reset before the early return, so an empty slot shows no indicator
    // left over from an earlier use of the cell.
    cell->setAccessoryType(TableViewCellAccessoryType::None);
    // A cell kept from an earlier set of rows may carry another row's switch.
    cell->setAccessoryView(nullptr);
    if (!row) return cell;

    // onReloadRow runs before any field is read, so changes a subclass makes to title, subTitle or
    // enabled show up in this same cell.
    onReloadRow(row);
    cell->textLabel()->setEnabled(row->enabled);
    if (row->showIndicator) cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    cell->textLabel()->setText(row->title);
    switch (row->type) {
    case SettingItemObject::kTypeSwitch: {
        // A new switch is made on every call and replaces the accessory view. Its target is the
        // controller obtained through shared_from_this, which requires the controller itself to be
        // owned by a shared_ptr. The final enabled state follows the row.
        auto toggle = std::make_shared<pf::ui::Switch>(pf::ui::Rect{0, 0, 85, 20});
        toggle->setEnabled(true);
        // pf::boolValue reads the row's subTitle text as the on or off state.
        toggle->setOn(pf::boolValue(row->subTitle));
        toggle->setBackgroundColor(pf::ui::Color::clear());
        toggle->setTag(row->itemId);
        auto self = std::static_pointer_cast<SettingBaseViewController>(shared_from_this());
        toggle->addTarget(self, &SettingBaseViewController::switchItemChanged, pf::ui::ControlEvents::ValueChanged);
        cell->setAccessoryView(toggle);
        toggle->setEnabled(row->enabled);
        break;
    }
    case SettingItemObject::kTypeValue:
        // The value is set only when the cell has a detail label. A reused Default-style cell at
        // this position would not show it.
        if (const auto& detail = cell->detailTextLabel()) {
            detail->setText(row->subTitle);
            detail->setEnabled(row->enabled);
        }
        break;
    default:
        break;
    }
    return cell;
}

void SettingBaseViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    // The row is deselected with animation first, so it does not stay highlighted. The row is then
    // passed to onRowClicked whether or not it is enabled.
    table.deselectRow(indexPath, true);
    if (Row row = getRowAt(indexPath.row, indexPath.section)) onRowClicked(row);
}
