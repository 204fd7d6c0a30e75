#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/SearchBarDelegate.h"
#include "shell/ui/BaseTableViewController.h"

namespace pf::ui {
class SearchBar;
}

// Every interface text with its English key, searchable, shown modally in a
// navigation stack of its own. A text that differs from the shipped one is
// shown red, the others blue. Tapping a row opens the one-text editor. When
// the list goes away (Back) after a change, the whole translations workbook
// is written to the documents folder; returning from the editor writes
// nothing.
//
// The search bar sits at the top of the table, as its header.
//
// Thread safety: main thread only.
class TranslationListViewController : public BaseTableViewController, public pf::ui::SearchBarDelegate {
public:
    static constexpr double kRowHeight = 50;
    static constexpr double kSearchBarHeight = 44;

    explicit TranslationListViewController(pf::ui::TableViewStyle style = pf::ui::TableViewStyle::Plain)
        : BaseTableViewController(style) {}

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override { return pf::ui::orientationmask::All; }
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation, double duration) override;

    // Dismisses the list.
    void Done();

    int numberOfSectionsInTableView(pf::ui::TableView&) override { return 1; }
    std::string titleForHeaderInSection(pf::ui::TableView&, int) override { return ""; }
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override { return kRowHeight; }
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;
    void scrollViewWillBeginDragging(pf::ui::ScrollView&) override;

    // The keys that hold the trimmed text, or whose current text holds it
    // (case-sensitive); nothing changes for a text of only blanks and tabs.
    void searchBarTextDidChange(pf::ui::SearchBar&, const std::string& text) override;
    void searchBarCancelButtonClicked(pf::ui::SearchBar&) override;

    const std::vector<std::string>& keys() const { return keys_; }
    void setKeys(std::vector<std::string> keys) { keys_ = std::move(keys); }
    const std::vector<std::string>& searchedKeys() const { return searchedKeys_; }
    bool popToParent() const { return popToParent_; }
    const std::shared_ptr<pf::ui::SearchBar>& mySearchBar() const { return mySearchBar_; }

private:
    // The keys the table shows: the search's while the bar holds more than
    // blanks and tabs.
    const std::vector<std::string>& shownKeys() const;
    void layout();
    void keyboardDidShow();
    void keyboardWillHide();

    bool popToParent_ = false;  // the list itself goes away, not to the editor
    std::vector<std::string> keys_;          // English keys in display order
    std::shared_ptr<pf::ui::SearchBar> mySearchBar_;
    std::vector<std::string> searchedKeys_;  // the last search's matches
};
