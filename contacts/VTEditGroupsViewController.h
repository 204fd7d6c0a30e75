#pragma once

#include <memory>
#include <optional>
#include <string>

#include "contacts/VTCategoryItemsObject.h"
#include "contacts/VTSourcesViewControllerDelegate.h"
#include "shell/ui/VTBaseViewController.h"

class VTSource;

// The groups to edit: one row per group (name, members, count); a row opens
// the group editor, the Add button first the account chooser, then the
// editor of a new group. An Exchange or CardDAV account is refused there,
// as such accounts hold no groups. The rows are the facade's live group
// list, read again each time the list appears, so an edit shows at once.
//
// Thread safety: main thread only.
class VTEditGroupsViewController : public VTBaseViewController, public VTSourcesViewControllerDelegate {
public:
    using Categories = VTCategoryItemsObject::Categories;
    static constexpr double kRowHeight = 58;

    VTEditGroupsViewController();

    const std::shared_ptr<Categories>& groups() const { return groups_; }
    void setGroups(std::shared_ptr<Categories> groups) { groups_ = std::move(groups); }

    void selectAddAction();
    // Opens a new group's editor for the source held by `source` (null: an
    // in-app group), on top of this list.
    void pushEditAGroupViewController(const std::shared_ptr<VTSource>& source);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void refreshView() override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    void willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;

    bool vtSourcesViewController_selectedSource_errorMessage(VTSourcesViewController& chooser,
                                                              const std::shared_ptr<VTSource>& source,
                                                              std::optional<std::string>& errorMessage) override;
    void vtSourcesViewControllerDidCancel(VTSourcesViewController& chooser) override;

private:
    std::shared_ptr<Categories> groups_;
};
