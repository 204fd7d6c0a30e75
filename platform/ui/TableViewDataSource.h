#pragma once

#include <memory>
#include <string>

#include "platform/ui/IndexPath.h"
#include "platform/ui/TableViewCell.h"

namespace pf::ui {

class TableView;

// What a table asks of the screen that fills it. The table asks when it
// loads its data (the first layout, then after each reloadData) and, for
// cellForRow, whenever a row comes into view. Everything it learns at a load
// is kept until the next one, so a screen that changes its data without
// reloading keeps showing the old rows.
//
// A screen usually implements this beside ViewController and hands itself
// over as a weak pointer:
//   table->setDataSource(std::dynamic_pointer_cast<TableViewDataSource>(shared_from_this()));
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;

    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    // The cell that shows the row; take one from
    // TableView::dequeueReusableCell when the identifier has one to spare.
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath& indexPath) = 0;
    // Empty: no title.
    virtual std::string titleForHeaderInSection(TableView&, int section) {
        (void)section;
        return {};
    }
    virtual std::string titleForFooterInSection(TableView&, int section) {
        (void)section;
        return {};
    }
    // Rows are not editable unless the screen says so.
    virtual bool canEditRow(TableView&, const IndexPath& indexPath) {
        (void)indexPath;
        return false;
    }
    // The user confirmed the editing action of a row (Delete). The screen
    // changes its data and reloads.
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle style, const IndexPath& indexPath) {
        (void)style;
        (void)indexPath;
    }
};

}  // namespace pf::ui
