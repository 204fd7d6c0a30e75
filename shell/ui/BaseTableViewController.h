#pragma once

#include <string>

#include "platform/ui/TableViewController.h"

// The table-screen base of the translation screens: the common bar tint, a
// white table, and a one-button alert.
//
// Thread safety: main thread only.
class BaseTableViewController : public pf::ui::TableViewController {
public:
    explicit BaseTableViewController(pf::ui::TableViewStyle style = pf::ui::TableViewStyle::Plain)
        : TableViewController(style) {}

    void viewDidLoad() override;
    // An alert with `title`, `message` and the one button "OK" (translated),
    // answered by nobody.
    void showAlert(const std::string& title, const std::string& message);

    // No rows unless a subclass says otherwise.
    int numberOfSectionsInTableView(pf::ui::TableView&) override { return 0; }
    int numberOfRowsInSection(pf::ui::TableView&, int) override { return 0; }
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override;
};
