#pragma once

#include <memory>

#include "contacts/VTCategoryItemsObject.h"

class VTCategory;
class VTGroupsViewController;

// What a category list tells the screen that pushed it. Main thread.
class VTGroupsViewControllerDelegate {
public:
    virtual ~VTGroupsViewControllerDelegate() = default;

    // A row was chosen: its category, or null when the row is no longer there.
    virtual void vtGroupsViewController_didSelectGroup(VTGroupsViewController& list,
                                                       const std::shared_ptr<VTCategory>& category) = 0;
    // The Edit button (lists that allow editing): the list's rows.
    virtual void vtGroupsViewController_didClickEdit(VTGroupsViewController& list,
                                                     const VTCategoryItemsObject::Categories& groups) = 0;
    virtual void vtGroupsViewControllerDidCancel(VTGroupsViewController& list) { (void)list; }
};
