#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/VTCategory.h"
#include "contacts/VTCategoryItemsObject.h"
#include "contacts/VTGroupsViewControllerDelegate.h"
#include "core/search/VTSearchIndexDelegate.h"
#include "platform/ui/SearchBarDelegate.h"
#include "shell/ui/VTBaseViewController.h"

namespace pf::ui {
class Label;
class SearchBar;
}  // namespace pf::ui
class VTSearchHit;
class VTSearchIndex;
class VTSearchResult;

// A searchable list of category rows (groups, companies, cities, job
// titles, accounts, months or days of anniversaries), each with its count
// and note. It only reports the chosen row (and, with allowEdit, the Edit
// button) to its delegate; the caller's tag() tells the delegate what the
// rows are. The search index is built from the rows when the list loads,
// under a name of the list's own (indexName(), from the tag), so a list
// shown over another (a month's days over the months) never searches the
// other's rows.
//
// The caller sets groups(), the delegate, the tag, allowEdit and the title
// before the screen is pushed, and may give the source the rows come from:
// when the list reappears (after a group was added, renamed or deleted on a
// screen over it) it asks the source again, and rows that changed replace
// the old ones, their index made anew.
//
// Thread safety: main thread only.
class VTGroupsViewController : public VTBaseViewController,
                               public VTSearchIndexDelegate,
                               public pf::ui::SearchBarDelegate {
public:
    using Categories = VTCategoryItemsObject::Categories;
    static constexpr const char* kIndexName = "GroupsIndex";
    static constexpr double kSearchBarHeight = 44;

    VTGroupsViewController();
    ~VTGroupsViewController() override;

    // --- Inputs -----------------------------------------------------------------
    bool allowEdit() const { return allowEdit_; }
    void setAllowEdit(bool allow) { allowEdit_ = allow; }
    const Categories& groups() const { return groups_; }
    void setGroups(Categories groups) { groups_ = std::move(groups); }
    // Gives the rows as they are now; nullopt when there are none to show.
    using GroupsSource = std::function<std::optional<Categories>()>;
    void setGroupsSource(GroupsSource source) { groupsSource_ = std::move(source); }
    std::shared_ptr<VTGroupsViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VTGroupsViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    // What the rows are, for the delegate; the list does not read it.
    std::int64_t tag() const { return tag_; }
    void setTag(std::int64_t tag) { tag_ = tag; }
    // The name of the list's search index: "GroupsIndex" and the tag.
    std::string indexName() const;

    // --- State ------------------------------------------------------------------
    const std::shared_ptr<pf::ui::SearchBar>& mySearchBar() const { return mySearchBar_; }
    const std::shared_ptr<VTSearchIndex>& index() const { return index_; }
    const std::shared_ptr<VTSearchResult>& searchResult() const { return searchResult_; }
    const std::shared_ptr<pf::ui::Label>& tableFooterLabel() const { return tableFooterLabel_; }
    // The category a row stands for (a hit's copy while searching); null
    // past the rows.
    std::shared_ptr<VTCategory> categoryAtRow(int row) const;

    void selectEditAction();

    void viewDidLoad() override;
    void refreshView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    void keyboardDidShow();
    void keyboardDidHide();
    void scrollViewWillBeginDragging(pf::ui::ScrollView&) override;

    void didSearch_result_query(VTSearchIndex& index, const std::shared_ptr<VTSearchResult>& result,
                                const std::string& query) override;
    void searchBarTextDidChange(pf::ui::SearchBar&, const std::string& text) override;
    void searchBarCancelButtonClicked(pf::ui::SearchBar&) override;

    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    void willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;

private:
    bool searching() const;
    // Fills a fresh index with the rows.
    void buildIndex();
    // Takes the source's rows when they differ from those shown; true then.
    bool reloadGroups();

    bool allowEdit_ = false;
    std::shared_ptr<pf::ui::SearchBar> mySearchBar_;
    std::shared_ptr<VTSearchIndex> index_;
    std::shared_ptr<VTSearchResult> searchResult_;
    Categories groups_;
    std::shared_ptr<pf::ui::Label> tableFooterLabel_;
    std::weak_ptr<VTGroupsViewControllerDelegate> delegate_;
    std::int64_t tag_ = 0;
    GroupsSource groupsSource_;
    std::vector<VTCategory> indexed_;  // the rows as they were when the index was built
    bool appeared_ = false;  // the list has been on screen before
};
