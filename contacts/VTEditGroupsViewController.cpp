/*
 * Shows the editable groups as a table and opens VTEditAGroupViewController for them. The rows
 * come from VTContactsDB::getAllMutableGroups, read when the view loads and again in each
 * viewWillAppear, so a change made in a pushed editor shows on return. A tapped row pushes an
 * editor filled with that group's id, name and members. The Add button pushes a
 * VTSourcesViewController with this class as its delegate; the chosen source comes back through
 * vtSourcesViewController_selectedSource_errorMessage, which refuses type 2 or 3 accounts and
 * otherwise puts a new-group editor in the chooser's place.
 */
#include "contacts/VTEditGroupsViewController.h"

#include "compose/ComposeSupport.h"
#include "contacts/VTCategory.h"
#include "contacts/VTCategoryCell.h"
#include "contacts/VTContactsDB.h"
#include "contacts/VTEditAGroupViewController.h"
#include "contacts/VTSource.h"
#include "contacts/VTSourcesViewController.h"
#include "core/util/Translate.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

VTEditGroupsViewController::VTEditGroupsViewController() = default;

void VTEditGroupsViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    auto self = std::static_pointer_cast<VTEditGroupsViewController>(shared_from_this());
    navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::Add, self,
                                                                        &VTEditGroupsViewController::selectAddAction);
    // This first read lets the table have rows before viewWillAppear reads the list again.
    groups_ = VTContactsDB::getAllMutableGroups();
}

void VTEditGroupsViewController::viewWillAppear(bool animated) {
    VTBaseViewController::viewWillAppear(animated);
    // An edit or a reload since the list was last shown: the live rows.
    groups_ = VTContactsDB::getAllMutableGroups();
    // The frame is set before reloadData, so the reload lays out cells at the current width.
    refreshView();
    if (myTableView()) myTableView()->reloadData();
}

void VTEditGroupsViewController::refreshView() {
    VTBaseViewController::refreshView();
    if (isViewLoaded() && myTableView()) myTableView()->setFrame(view()->bounds());
}

void VTEditGroupsViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                           double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    refreshView();
}

int VTEditGroupsViewController::numberOfRowsInSection(pf::ui::TableView&, int) {
    // The section is ignored because every group is a row of one list; a null list gives no rows.
    return groups_ ? static_cast<int>(groups_->size()) : 0;
}

double VTEditGroupsViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) { return kRowHeight; }

void VTEditGroupsViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell,
                                                 const pf::ui::IndexPath&) {
    cell.setBackgroundColor(pf::ui::Color::white());
}

std::shared_ptr<pf::ui::TableViewCell> VTEditGroupsViewController::cellForRow(pf::ui::TableView& table,
                                                                             const pf::ui::IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<VTCategoryCell>(table.dequeueReusableCell(VTCategoryCell::kIdentifier));
    if (!cell) cell = std::make_shared<VTCategoryCell>();
    const auto row = static_cast<std::size_t>(indexPath.row);
    // A row outside the list or a null entry gets a blank cell rather than an out-of-range index.
    if (!groups_ || indexPath.row < 0 || row >= groups_->size() || !(*groups_)[row]) return cell;
    // A copy is taken so that clearing alertNote leaves the shared entry in groups_ untouched.
    VTCategory group = *(*groups_)[row];
    // A group row has no note here.
    group.alertNote.clear();
    cell->show(group, group.name, table.bounds().width());
    return cell;
}

void VTEditGroupsViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    const auto row = static_cast<std::size_t>(indexPath.row);
    if (!groups_ || indexPath.row < 0 || row >= groups_->size() || !(*groups_)[row]) return;
    const VTCategory& group = *(*groups_)[row];
    auto editor = std::make_shared<VTEditAGroupViewController>();
    editor->setGroupId(group.categoryId);
    editor->setGroupName(group.name);
    // A group with no readable members opens with an empty list rather than failing.
    editor->setContacts(VTContactsDB::getMutableContactsWithGroupId(group.categoryId).value_or(
        VTEditAGroupViewController::ContactList{}));
    editor->setIsNew(false);
    editor->setNavTitle(group.name);
    if (auto* nav = navigationController()) nav->pushViewController(editor, true);
}

void VTEditGroupsViewController::selectAddAction() {
    auto chooser = std::make_shared<VTSourcesViewController>();
    chooser->setAllowLocalGroups(true);
    // The chosen source comes back through this class's delegate methods, not through a return
    // value.
    chooser->setDelegate(compose::as<VTSourcesViewControllerDelegate>(*this));
    chooser->setNavTitle(tr("Choose Account"));
    if (auto* nav = navigationController()) nav->pushViewController(chooser, true);
}

namespace {

// Shared by the direct push and by the chooser path, so both open the same empty, new-group
// editor.
std::shared_ptr<VTEditAGroupViewController> newGroupEditor(const std::shared_ptr<VTSource>& source) {
    auto editor = std::make_shared<VTEditAGroupViewController>();
    editor->setIsNew(true);
    editor->setGroupSource(source);
    editor->setContacts({});
    editor->setNavTitle(tr("New Group"));
    return editor;
}

}  // namespace

void VTEditGroupsViewController::pushEditAGroupViewController(const std::shared_ptr<VTSource>& source) {
    if (auto* nav = navigationController()) nav->pushViewController(newGroupEditor(source), true);
}

bool VTEditGroupsViewController::vtSourcesViewController_selectedSource_errorMessage(
    VTSourcesViewController& chooser, const std::shared_ptr<VTSource>& source, std::optional<std::string>& errorMessage) {
    // Exchange (2) and CardDAV (3) accounts hold no groups.
    if (source && (source->sourceType & 2) != 0) {
        errorMessage = tr("Exchange account does not support groups");
        return false;
    }
    pf::ui::NavigationController* nav = navigationController();
    // Without a navigation stack nothing can be shown, so the choice is reported as not taken.
    if (!nav) return false;
    // The editor takes the chooser's place.
    std::vector<std::shared_ptr<pf::ui::ViewController>> stack = nav->viewControllers();
    // The chooser is removed only when it is on top; otherwise the editor is added above whatever
    // is there. Back then leads from the editor to this list, not to the chooser.
    if (!stack.empty() && stack.back().get() == &chooser) stack.pop_back();
    stack.push_back(newGroupEditor(source));
    nav->setViewControllers(std::move(stack), true);
    return true;
}

void VTEditGroupsViewController::vtSourcesViewControllerDidCancel(VTSourcesViewController& chooser) {
    // Popping only when the chooser is on top keeps a late cancel from removing some other screen.
    if (auto* nav = navigationController(); nav && nav->topViewController().get() == &chooser)
        nav->popViewController(true);
}
