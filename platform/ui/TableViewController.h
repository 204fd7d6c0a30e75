#pragma once

#include <memory>
#include <string>

#include "platform/ui/TableView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace pf::ui {

// A screen whose view is one table, with the screen as the table's data
// source and delegate. Subclasses answer the data source's questions
// (numberOfRowsInSection and cellForRow at least).
//
// The table loads its rows at its first layout. Each time the screen is
// about to appear, a row left selected is deselected (subclasses that
// override viewWillAppear call this one).
//
// Thread safety: main thread only.
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain, std::string nibName = {});

    // Loads the view when needed; null when an interface file gave a view
    // that is not a table.
    std::shared_ptr<TableView> tableView();
    TableViewStyle tableViewStyle() const { return style_; }

    // A table of the screen's size, or the view of the interface file when
    // one is named (its builder connects the table).
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    TableViewStyle style_;
};

}  // namespace pf::ui
