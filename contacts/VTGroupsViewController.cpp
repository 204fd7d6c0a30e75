/*
 * Shows a searchable table of category rows and reports the chosen row, or the Edit button, to a
 * weakly held delegate. Rows come from groups_, or, while the search bar holds text, from the hits
 * of the latest search result. viewDidLoad builds the index from groups_, then adds the search bar
 * and footer and lays them out. On each later appearance, reloadGroups compares the source's rows
 * with the indexed_ snapshot and rebuilds the index only when they differ. Search results arrive
 * through didSearch_result_query, and keyboard notifications hide or show the navigation bar and
 * the Cancel button.
 */
#include "contacts/VTGroupsViewController.h"

#include <algorithm>

#include "compose/ComposeSupport.h"
#include "contacts/VTCategory.h"
#include "contacts/VTCategoryCell.h"
#include "contacts/VTSearchListParts.h"
#include "core/search/VTSearchHit.h"
#include "core/search/VTSearchIndex.h"
#include "core/search/VTSearchResult.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"

using pf::ui::Color;
using pf::ui::Rect;

VTGroupsViewController::VTGroupsViewController() = default;

VTGroupsViewController::~VTGroupsViewController() = default;

// For example, a tag of 3 gives "GroupsIndex3", so lists with different tags keep separate
// indexes.
std::string VTGroupsViewController::indexName() const { return kIndexName + std::to_string(tag_); }

void VTGroupsViewController::buildIndex() {
    const std::string name = indexName();
    // The index under this name is dropped before a new one is created and filled from groups_.
    VTSearchIndex::deleteIndex(name);
    index_ = VTSearchIndex::createWithName(name, compose::as<VTSearchIndexDelegate>(*this), "VTCategory");
    // When creation fails, index_ stays null, and every search call below is guarded by it, so the
    // list then shows no hits while searching.
    if (index_) {
        for (const auto& group : groups_)
            if (group) index_->setEntry(*group);
        index_->publishChanges();
    }
    // Hits of the old index must not be shown against the new rows; until a new result arrives, a
    // search shows zero rows.
    searchResult_.reset();
    // What was indexed, as values: an edit may change a row in place.
    indexed_.clear();
    // A null row is stored as a default VTCategory, so indexed_ keeps one entry per row, in the
    // same positions as groups_, for reloadGroups to compare.
    for (const auto& group : groups_) indexed_.push_back(group ? *group : VTCategory());
}

void VTGroupsViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    buildIndex();

    mySearchBar_ = VTSearchListParts::makeSearchBar(view()->frame().width(), kSearchBarHeight,
                                                    compose::as<pf::ui::SearchBarDelegate>(*this));
    view()->addSubview(mySearchBar_);

    tableFooterLabel_ = VTSearchListParts::addFooterLabel(myTableView().get(), view()->frame().width());

    // allowEdit_ is read only here, so it must be set before the view loads.
    if (allowEdit_) {
        // shared_from_this needs the controller to be owned by a shared_ptr.
        auto self = std::static_pointer_cast<VTGroupsViewController>(shared_from_this());
        navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
            pf::ui::BarButtonSystemItem::Edit, self, &VTGroupsViewController::selectEditAction);
    }
    refreshView();
}

void VTGroupsViewController::selectEditAction() {
    // When the delegate is gone the tap is ignored; otherwise it gets the rows as they are now.
    if (auto d = delegate()) d->vtGroupsViewController_didClickEdit(*this, groups_);
}

bool VTGroupsViewController::reloadGroups() {
    // Without a source the rows never change after load.
    if (!groupsSource_) return false;
    // A source that gives nullopt empties the list; if rows were shown, the comparison fails and
    // an empty index is built.
    Categories now = groupsSource_().value_or(Categories{});
    const auto same = [](const std::shared_ptr<VTCategory>& a, const VTCategory& b) {
        // A null row compares as a default VTCategory, the same value buildIndex stored for it.
        const VTCategory& shown = a ? *a : VTCategory();
        return shown.categoryId == b.categoryId && shown.name == b.name && shown.detailName == b.detailName &&
               shown.count == b.count && shown.alertNote == b.alertNote && shown.alertLevel == b.alertLevel &&
               shown.checked == b.checked;
    };
    // The four-iterator std::equal also requires equal lengths: with 3 rows indexed and 4 from the
    // source, the index is rebuilt.
    if (std::equal(now.begin(), now.end(), indexed_.begin(), indexed_.end(), same)) {
        // The values match, so the index stays, but the new records are kept so that selection and
        // Edit hand out the current objects.
        groups_ = std::move(now);  // the same rows: today's records
        return false;
    }
    groups_ = std::move(now);
    buildIndex();
    return true;
}

void VTGroupsViewController::viewWillAppear(bool animated) {
    VTBaseViewController::viewWillAppear(animated);
    // Back from a screen over the list, where rows may have been added,
    // renamed or deleted: the rows as they are now, and a search of them.
    if (appeared_ && reloadGroups() && searching() && index_) index_->asyncSearch(mySearchBar_->text());
    appeared_ = true;
    observeNotification(pf::ui::kKeyboardDidShowNotification, [this](const pf::Notification&) { keyboardDidShow(); });
    observeNotification(pf::ui::kKeyboardWillHideNotification, [this](const pf::Notification&) { keyboardDidHide(); });
    refreshView();
    // Back from a screen over the list with a search still typed in: the bar and Cancel stay
    // available to leave the search.
    if (searching()) {
        if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
        mySearchBar_->setShowsCancelButton(true, true);
    }
    if (myTableView()) myTableView()->reloadData();
}

void VTGroupsViewController::viewWillDisappear(bool animated) {
    VTBaseViewController::viewWillDisappear(animated);
    // keyboardDidShow may have hidden the bar; it is shown again before the list leaves.
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
}

void VTGroupsViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                       double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    refreshView();
}

void VTGroupsViewController::refreshView() {
    VTBaseViewController::refreshView();
    // The base class or a rotation may ask for layout before the view and bar exist.
    if (!isViewLoaded() || !mySearchBar_) return;
    const Rect frame = view()->frame();
    mySearchBar_->setFrame({0, 0, frame.width(), kSearchBarHeight});
    // The table sits below the bar, clamped at zero: a 480-high view with bottomHeight 49 gives a
    // table at y 44 that is 387 high.
    if (myTableView())
        myTableView()->setFrame({0, kSearchBarHeight, frame.width(),
                                 std::max(0.0, frame.height() - bottomHeight() - kSearchBarHeight)});
    // The footer label is inset 10 on each side and 5 from the top.
    if (tableFooterLabel_) tableFooterLabel_->setFrame({10, 5, std::max(0.0, frame.width() - 20), 20});
}

// --- Rows ----------------------------------------------------------------------------

bool VTGroupsViewController::searching() const { return mySearchBar_ && !mySearchBar_->text().empty(); }

std::shared_ptr<VTCategory> VTGroupsViewController::categoryAtRow(int row) const {
    // Negative or out-of-range rows give null, as does a hit whose userData is not a VTCategory.
    if (row < 0) return nullptr;
    const auto at = static_cast<std::size_t>(row);
    if (!searching()) return at < groups_.size() ? groups_[at] : nullptr;
    if (!searchResult_ || at >= searchResult_->hits().size()) return nullptr;
    return std::dynamic_pointer_cast<VTCategory>(searchResult_->hits()[at]->userData());
}

int VTGroupsViewController::numberOfRowsInSection(pf::ui::TableView&, int) {
    if (!searching()) return static_cast<int>(groups_.size());
    // While a search has no result yet, the table is empty rather than showing the full list.
    return searchResult_ ? static_cast<int>(searchResult_->hits().size()) : 0;
}

double VTGroupsViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) {
    return VTCategoryCell::kRowHeight;
}

void VTGroupsViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell,
                                             const pf::ui::IndexPath&) {
    cell.setBackgroundColor(Color::white());
}

std::shared_ptr<pf::ui::TableViewCell> VTGroupsViewController::cellForRow(pf::ui::TableView& table,
                                                                         const pf::ui::IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<VTCategoryCell>(table.dequeueReusableCell(VTCategoryCell::kIdentifier));
    if (!cell) cell = std::make_shared<VTCategoryCell>();
    std::shared_ptr<VTCategory> category = categoryAtRow(indexPath.row);
    // A null category still needs a cell: a blank one, at the table's width.
    if (!category) {
        // A hit whose row is not loaded yet.
        cell->show(VTCategory(), "", table.bounds().width());
        return cell;
    }
    std::string name = category->name;
    // While searching, a non-null category means categoryAtRow found searchResult_ set and the row
    // within its hits, so the same hit is used to highlight the name.
    if (searching() && index_) name = index_->highlight(name, *searchResult_->hits()[static_cast<std::size_t>(indexPath.row)]).highlightedText;
    cell->show(*category, name, table.bounds().width());
    return cell;
}

void VTGroupsViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    std::shared_ptr<VTCategory> category = categoryAtRow(indexPath.row);
    // category may be null; the delegate is told so rather than skipped.
    if (auto d = delegate()) d->vtGroupsViewController_didSelectGroup(*this, category);
}

// --- Searching -----------------------------------------------------------------------

void VTGroupsViewController::searchBarTextDidChange(pf::ui::SearchBar&, const std::string& text) {
    // Each keystroke starts an asynchronous search whose result comes back through
    // didSearch_result_query; emptied text ends search mode at once, so the full list is reloaded
    // right away.
    if (index_) index_->asyncSearch(text);
    if (text.empty() && myTableView()) myTableView()->reloadData();
}

void VTGroupsViewController::didSearch_result_query(VTSearchIndex& index, const std::shared_ptr<VTSearchResult>& result,
                                                    const std::string&) {
    // Results from an index other than the current one, such as one replaced by buildIndex while
    // its search was pending, are ignored.
    if (&index != index_.get()) return;
    searchResult_ = result;
    if (myTableView()) myTableView()->reloadData();
}

void VTGroupsViewController::searchBarCancelButtonClicked(pf::ui::SearchBar&) {
    // Clearing the text is what ends search mode, since searching() reads only the text.
    mySearchBar_->setText("");
    mySearchBar_->resignFirstResponder();
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
    mySearchBar_->setShowsCancelButton(false, true);
    if (myTableView()) myTableView()->reloadData();
}

void VTGroupsViewController::keyboardDidShow() {
    // Reacts only when the search field has the keyboard, hiding the navigation bar to give the
    // search room.
    if (!mySearchBar_ || !mySearchBar_->searchField()->isFirstResponder()) return;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, true);
    mySearchBar_->setShowsCancelButton(true, true);
}

void VTGroupsViewController::keyboardDidHide() {
    // While text remains the bar stays hidden and Cancel stays shown, so the search can still be
    // left.
    if (!mySearchBar_ || searching()) return;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, true);
    mySearchBar_->setShowsCancelButton(false, true);
}

void VTGroupsViewController::scrollViewWillBeginDragging(pf::ui::ScrollView&) {
    if (!mySearchBar_) return;
    mySearchBar_->resignFirstResponder();
    // Dragging dismisses the keyboard; Cancel is enabled again so it can still end the search.
    mySearchBar_->cancelButton()->setEnabled(true);
}
