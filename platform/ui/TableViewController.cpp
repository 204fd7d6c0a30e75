/*
 * Gives a screen a table as its view, of the screen's bounds, with the controller as both its data
 * source and its delegate, unless an interface file is named. Before each appearance, it deselects
 * a row that was left selected.
 */
#include "platform/ui/TableViewController.h"

#include "platform/ui/Application.h"

namespace pf::ui {

TableViewController::TableViewController(TableViewStyle style, std::string nibName)
    : ViewController(std::move(nibName)), style_(style) {}

std::shared_ptr<TableView> TableViewController::tableView() {
    return std::dynamic_pointer_cast<TableView>(view());
}

void TableViewController::loadView() {
    if (!nibName().empty()) {
        // The interface file makes the table and connects it.
        ViewController::loadView();
        return;
    }
    auto table = std::make_shared<TableView>(Application::shared().screenBounds(), style_);
    // The aliasing pointers share the controller's ownership but point at each interface. The
    // table stores them weakly, so it does not keep its screen alive. The controller must already
    // be owned by a shared_ptr.
    std::shared_ptr<ViewController> self = shared_from_this();
    table->setDataSource(std::shared_ptr<TableViewDataSource>(self, static_cast<TableViewDataSource*>(this)));
    table->setDelegate(std::shared_ptr<TableViewDelegate>(self, static_cast<TableViewDelegate*>(this)));
    setView(table);
}

void TableViewController::viewWillAppear(bool animated) {
    auto table = tableView();
    if (!table) return;
    // The deselection uses the appearance's animation flag.
    if (auto selected = table->indexPathForSelectedRow()) table->deselectRow(*selected, animated);
}

}  // namespace pf::ui
