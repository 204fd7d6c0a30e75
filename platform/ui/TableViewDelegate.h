#pragma once

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollViewDelegate.h"
#include "platform/ui/TableViewCell.h"

namespace pf::ui {

class TableView;

// What a screen hears from, and answers for, a table it looks after. Every
// operation has a default; the heights' default (kDefaultHeight) lets the
// table use its own value.
class TableViewDelegate : public ScrollViewDelegate {
public:
    static constexpr double kDefaultHeight = -1;

    virtual double heightForRow(TableView&, const IndexPath& indexPath) {
        (void)indexPath;
        return kDefaultHeight;
    }
    virtual double heightForHeaderInSection(TableView&, int section) {
        (void)section;
        return kDefaultHeight;
    }
    virtual double heightForFooterInSection(TableView&, int section) {
        (void)section;
        return kDefaultHeight;
    }
    // Just before the cell of a row is shown.
    virtual void willDisplayCell(TableView&, TableViewCell& cell, const IndexPath& indexPath) {
        (void)cell;
        (void)indexPath;
    }
    // The user tapped the row; it is selected until the screen deselects it.
    virtual void didSelectRow(TableView&, const IndexPath& indexPath) { (void)indexPath; }
    // What editing does to an editable row.
    virtual TableViewCellEditingStyle editingStyleForRow(TableView&, const IndexPath& indexPath) {
        (void)indexPath;
        return TableViewCellEditingStyle::Delete;
    }
};

}  // namespace pf::ui
