#pragma once

#include <memory>
#include <vector>

#include "contacts/VTSourcesViewControllerDelegate.h"
#include "shell/ui/VTBaseViewController.h"

class VTSource;

// Lets the user choose the account (a container of the address book) in
// which a new group is made, or, with allowLocalGroups, the program's
// in-app book (a second section, "In-App"). The delegate judges the
// choice: it takes over, or gives a text the chooser shows as an error
// notice, staying on screen. Cancel is at the right; there is no back
// button.
//
// Thread safety: main thread only.
class VTSourcesViewController : public VTBaseViewController {
public:
    VTSourcesViewController();

    bool allowLocalGroups() const { return allowLocalGroups_; }
    void setAllowLocalGroups(bool allow) { allowLocalGroups_ = allow; }
    const std::vector<std::shared_ptr<VTSource>>& sources() const { return sources_; }
    std::shared_ptr<VTSourcesViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VTSourcesViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void selectCancelAction();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void refreshView() override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;

    int numberOfSectionsInTableView(pf::ui::TableView&) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    void willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;

private:
    bool allowLocalGroups_ = false;
    std::vector<std::shared_ptr<VTSource>> sources_;
    std::weak_ptr<VTSourcesViewControllerDelegate> delegate_;
};
