/*
 * Registers view builders for the two base screens' nib names. Each builder makes a screen-sized
 * view holding a table that fills it and hands the table to its owner. The shared template wires
 * the owner as the table's data source and delegate through aliasing shared pointers, so both
 * pointers share ownership of the whole controller.
 */
#include "shell/ui/ShellUiNibs.h"

#include "platform/ui/Application.h"
#include "platform/ui/Nib.h"
#include "platform/ui/TableView.h"
#include "shell/ui/SettingBaseViewController.h"
#include "shell/ui/VTBaseViewController.h"

namespace {

// A view of the screen's size with a table filling it; the owner is the
// table's data source and delegate.
template <class Owner>
std::shared_ptr<pf::ui::View> viewWithTable(Owner& owner, pf::ui::TableViewStyle style,
                                            std::shared_ptr<pf::ui::TableView>& table) {
    auto view = std::make_shared<pf::ui::View>(pf::ui::Application::shared().screenBounds());
    table = std::make_shared<pf::ui::TableView>(view->bounds(), style);
    table->setAutoresizingMask(pf::ui::autoresizing::FlexibleWidth | pf::ui::autoresizing::FlexibleHeight);
    // shared_from_this requires the owner to be held by a shared_ptr already when its view is
    // loaded.
    std::shared_ptr<pf::ui::ViewController> self = owner.shared_from_this();
    table->setDataSource(std::shared_ptr<pf::ui::TableViewDataSource>(self, static_cast<pf::ui::TableViewDataSource*>(&owner)));
    table->setDelegate(std::shared_ptr<pf::ui::TableViewDelegate>(self, static_cast<pf::ui::TableViewDelegate*>(&owner)));
    view->addSubview(table);
    return view;
}

}  // namespace

void registerShellUiNibs() {
    pf::ui::Nib::registerNib<VTBaseViewController>(
        VTBaseViewController::kNibName, [](VTBaseViewController& owner) {
            std::shared_ptr<pf::ui::TableView> table;
            // Plain style for the table of VT screens.
            auto view = viewWithTable(owner, pf::ui::TableViewStyle::Plain, table);
            owner.setMyTableView(table);
            return view;
        });
    pf::ui::Nib::registerNib<SettingBaseViewController>(
        SettingBaseViewController::kNibName, [](SettingBaseViewController& owner) {
            std::shared_ptr<pf::ui::TableView> table;
            // Grouped style for settings screens, whose sections have header and footer titles.
            auto view = viewWithTable(owner, pf::ui::TableViewStyle::Grouped, table);
            owner.setTableView(table);
            return view;
        });
}
