#pragma once

#include <memory>
#include <string>
#include <vector>

#include "compose/VTChooseMessageTemplateViewControllerDelegate.h"
#include "core/search/VTSearchIndexDelegate.h"
#include "platform/messageui/MailComposeViewControllerDelegate.h"
#include "platform/ui/ActionSheetDelegate.h"
#include "platform/ui/SearchBarDelegate.h"
#include "shell/ui/VTBaseViewController.h"

namespace pf::ui {
class Button;
class SearchBar;
class Toolbar;
}  // namespace pf::ui
class VTMessageTemplate;
class VTSearchIndex;
class VTSearchResult;

// The list of the user's message templates (title and content) with a search
// field. Outside edit mode a tap hands the template to the delegate (none
// when opened from Settings: the tap then does nothing). Edit mode selects
// templates to mail or delete, opens one in the template editor, or adds a
// new one through an extra last row.
//
// The templates are the store's (VTMessageTemplates); their selection is
// kept on the template objects, so it lasts as long as the program. The
// search runs on the index "MyTemplatesIndex", rebuilt each time the list is
// about to be shown.
//
// Thread safety: main thread only.
class VTChooseMessageTemplateViewController : public VTBaseViewController,
                                              public pf::ui::SearchBarDelegate,
                                              public VTSearchIndexDelegate,
                                              public pf::messageui::MailComposeViewControllerDelegate,
                                              public pf::ui::ActionSheetDelegate {
public:
    static constexpr const char* kIndexName = "MyTemplatesIndex";
    static constexpr int kDeleteSheetTag = 20;
    // Check buttons carry 100 plus their row.
    static constexpr int kCheckButtonTagBase = 100;
    static constexpr double kSearchBarHeight = 44;
    static constexpr double kTemplateRowHeight = 75;
    static constexpr double kAddRowHeight = 48;

    // Starts out of edit mode, with an Edit button at the right.
    static std::shared_ptr<VTChooseMessageTemplateViewController> create();

    void toolbarSendEmailAction();
    void toolbarDeleteAction();
    void createToolbar();
    // Reads the store's list again, rebuilds the index and lays out.
    void initData();
    void refreshView() override;
    void selectAllAction();
    void selectDoneAction();
    void selectEditAction();
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void keyboardDidShow();
    void keyboardDidHide();
    void didSearch_result_query(VTSearchIndex& index, const std::shared_ptr<VTSearchResult>& result,
                                const std::string& query) override;
    void searchBarTextDidChange(pf::ui::SearchBar&, const std::string& text) override;
    void searchBarCancelButtonClicked(pf::ui::SearchBar&) override;
    void willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath& indexPath) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;
    // A row's check button: flips the selection of its template.
    void selectTemplateAt(pf::ui::Button& button);
    void scrollViewWillBeginDragging(pf::ui::ScrollView&) override;
    void mailComposeControllerDidFinishWithResult(pf::messageui::MailComposeViewController& controller,
                                                  pf::messageui::MailComposeResult result,
                                                  const pf::Error& error) override;
    void actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet, int buttonIndex) override;

    bool isEditMode() const { return isEditMode_; }
    int selectedCount() const { return selectedCount_; }
    const std::shared_ptr<pf::ui::SearchBar>& mySearchBar() const { return mySearchBar_; }
    const std::shared_ptr<VTSearchIndex>& index() const { return index_; }
    const std::shared_ptr<VTSearchResult>& searchResult() const { return searchResult_; }
    const std::shared_ptr<pf::ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::vector<std::shared_ptr<VTMessageTemplate>>& templates() const { return templates_; }
    std::shared_ptr<VTChooseMessageTemplateViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VTChooseMessageTemplateViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    struct Token {};  // lets make_shared reach the constructor, nobody else
    explicit VTChooseMessageTemplateViewController(Token) {}

private:
    bool searching() const;
    // The template a row shows: the hit's copy while searching, else the
    // store's; null past the end or while a hit is not loaded yet.
    std::shared_ptr<VTMessageTemplate> templateAtRow(int row) const;
    void push(const std::shared_ptr<pf::ui::ViewController>& screen);
    void setAllSelected(bool selected);

    bool isEditMode_ = false;
    int selectedCount_ = 0;
    std::shared_ptr<pf::ui::SearchBar> mySearchBar_;
    std::shared_ptr<VTSearchIndex> index_;
    std::shared_ptr<VTSearchResult> searchResult_;
    std::shared_ptr<pf::ui::Toolbar> toolbar_;
    std::vector<std::shared_ptr<VTMessageTemplate>> templates_;  // the store's objects, in its order
    std::weak_ptr<VTChooseMessageTemplateViewControllerDelegate> delegate_;
};
