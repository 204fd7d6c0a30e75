#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/VTContactsViewControllerDelegate.h"
#include "core/search/VTSearchIndexDelegate.h"
#include "platform/contactsui/ContactViewControllerDelegate.h"
#include "platform/ui/ActionSheetDelegate.h"
#include "platform/ui/Image.h"
#include "platform/ui/SearchBarDelegate.h"
#include "shell/ui/POProgressHUDDelegate.h"
#include "shell/ui/VTBaseViewController.h"

namespace pf::ui {
class BarButtonItem;
class Button;
class Label;
class SearchBar;
class Toolbar;
}  // namespace pf::ui
class POProgressHUD;
class VTContact;
class VTSearchHit;
class VTSearchIndex;
class VTSearchResult;

// A given list of contacts (a category's, the selected ones, all of them)
// as a searchable list with ticks. A tap on a row's tick ticks or unticks
// the contact in the shared contact records (its `selected` flag, or
// `selectedTemp` while a group's members are picked); a tap on the row
// shows the address book's card of the contact; the search field searches
// the list through a full-text index (the one named by
// searchIndexName, else "MyContactsIndex" built from the list). With
// toolbar pictures given, a button row under the list reports its taps to
// the delegate, which may ask the list to delete every ticked contact of
// the address book: after a question, on a progress overlay, saved every
// 100 contacts and at the end; the list then closes. A deletion the
// address book refuses is said, and the contacts it kept stay.
//
// The caller sets contacts() and the other inputs, and the title, before
// the screen is pushed.
//
// Threads: everything on the main thread but the deletion, which runs on
// the overlay's worker while the overlay covers the screen; it touches only
// the contacts facade and the overlay's progress.
class VTContactsViewController : public VTBaseViewController,
                                 public VTSearchIndexDelegate,
                                 public pf::ui::SearchBarDelegate,
                                 public pf::ui::ActionSheetDelegate,
                                 public POProgressHUDDelegate,
                                 public pf::contactsui::ContactViewControllerDelegate {
public:
    static constexpr const char* kIndexName = "MyContactsIndex";
    static constexpr int kDeleteSheetTag = 100;
    // Tick buttons carry 100 plus their row.
    static constexpr int kTickTagBase = 100;
    static constexpr double kSearchBarHeight = 44;
    static constexpr int kDeletionBatch = 100;
    static constexpr const char* kSelectAllImage = "vt_checkedImageWhite.png";
    static constexpr const char* kDeselectAllImage = "vt_uncheckedImageWhite.png";

    using ContactList = std::vector<std::shared_ptr<VTContact>>;

    VTContactsViewController();
    ~VTContactsViewController() override;

    // --- Inputs, before the push ---------------------------------------------
    const ContactList& contacts() const { return contacts_; }
    void setContacts(ContactList contacts) { contacts_ = std::move(contacts); }
    // The NAME of an index built earlier to search in; empty: the list
    // builds its own.
    const std::string& searchIndexName() const { return searchIndexName_; }
    void setSearchIndexName(std::string name) { searchIndexName_ = std::move(name); }
    std::shared_ptr<VTContactsViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VTContactsViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    // One toolbar button per picture, tagged with its position.
    const std::vector<pf::ui::Image>& toolbarButtonImages() const { return toolbarButtonImages_; }
    void setToolbarButtonImages(std::vector<pf::ui::Image> images) { toolbarButtonImages_ = std::move(images); }
    // What each toolbar button is called for a user who does not see it.
    const std::vector<std::string>& toolbarButtonLabels() const { return toolbarButtonLabels_; }
    void setToolbarButtonLabels(std::vector<std::string> labels) { toolbarButtonLabels_ = std::move(labels); }
    bool selectedTempUsed() const { return selectedTempUsed_; }
    void setSelectedTempUsed(bool used) { selectedTempUsed_ = used; }
    bool showSelectAllButton() const { return showSelectAllButton_; }
    void setShowSelectAllButton(bool show) { showSelectAllButton_ = show; }
    bool allowSelect() const { return allowSelect_; }

    // --- State ----------------------------------------------------------------
    // The listed contacts whose flag is set.
    int selectedCount() const { return selectedCount_; }
    const std::shared_ptr<pf::ui::SearchBar>& mySearchBar() const { return mySearchBar_; }
    const std::shared_ptr<VTSearchIndex>& index() const { return index_; }
    const std::shared_ptr<VTSearchResult>& searchResult() const { return searchResult_; }
    const std::shared_ptr<pf::ui::Label>& tableFooterLabel() const { return tableFooterLabel_; }
    const std::shared_ptr<VTContact>& lastHitContact() const { return lastHitContact_; }
    const std::shared_ptr<pf::ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<pf::ui::BarButtonItem>& selectAllButton() const { return selectAllButton_; }
    const std::shared_ptr<POProgressHUD>& HUD() const { return HUD_; }
    // The contact a row stands for: the listed one, or a search hit's copy;
    // null past the rows.
    std::shared_ptr<VTContact> contactAtRow(int row) const;
    // The shared record of a contact (the one the flags are kept on).
    static std::shared_ptr<VTContact> liveContact(const VTContact& contact);
    bool isTicked(const VTContact& contact) const;

    // --- Actions --------------------------------------------------------------
    void selectAllAction();
    void toolbarButtonAction(pf::ui::BarButtonItem& button);
    // A row's tick (tag: 100 plus the row).
    void selectContactAt(pf::ui::Button& button);
    // Asks whether to delete every ticked contact; nothing while none is.
    void clickDeleteContactsButton();
    void actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet, int buttonIndex) override;
    void hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) override;

    // --- Screen ---------------------------------------------------------------
    void createToolbar();
    void viewDidLoad() override;
    void refreshView() override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void keyboardDidShow();
    void keyboardDidHide();
    void scrollViewWillBeginDragging(pf::ui::ScrollView&) override;

    void didSearch_result_query(VTSearchIndex& index, const std::shared_ptr<VTSearchResult>& result,
                                const std::string& query) override;
    void searchBarTextDidChange(pf::ui::SearchBar&, const std::string& text) override;
    void searchBarCancelButtonClicked(pf::ui::SearchBar&) override;

    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;

    bool contactViewController_shouldPerformDefaultActionForContactProperty(
        pf::contactsui::ContactViewController& card, const pf::contactsui::ContactProperty& property) override;
    void contactViewController_didCompleteWithContact(pf::contactsui::ContactViewController& card,
                                                      const std::optional<pf::addressbook::Contact>& contact) override;

private:
    bool searching() const;
    // The hits shown: those of contacts still in the address book, in the
    // list's order.
    const std::vector<std::shared_ptr<VTSearchHit>>& hits() const { return hits_; }
    // The detail line of a search hit ("Mobil: <b>0151</b>"); "" when the
    // hit lies only in the name.
    std::string hitDetail(const VTContact& contact, const VTSearchHit& hit) const;
    void reloadAndRefresh();

    bool allowSelect_ = true;
    bool showSelectAllButton_ = true;
    bool selectedTempUsed_ = false;
    int selectedCount_ = 0;
    std::shared_ptr<pf::ui::SearchBar> mySearchBar_;
    std::shared_ptr<VTSearchIndex> index_;
    std::shared_ptr<VTSearchResult> searchResult_;
    std::vector<std::shared_ptr<VTSearchHit>> hits_;
    ContactList contacts_;
    std::string searchIndexName_;
    std::weak_ptr<VTContactsViewControllerDelegate> delegate_;
    std::shared_ptr<pf::ui::Label> tableFooterLabel_;
    std::shared_ptr<VTContact> lastHitContact_;
    // A contact to read again when the screen reappears; nothing sets it.
    std::shared_ptr<VTContact> pickedContact_;
    std::shared_ptr<pf::ui::Toolbar> toolbar_;
    std::vector<pf::ui::Image> toolbarButtonImages_;
    std::vector<std::string> toolbarButtonLabels_;
    std::shared_ptr<pf::ui::BarButtonItem> selectAllButton_;
    std::shared_ptr<POProgressHUD> HUD_;

    // What the deletion's worker found, read on the main thread once the
    // overlay has gone.
    struct Deletion {
        std::atomic<int> deleted{0};
        std::atomic<int> kept{0};
        std::string failure;  // written by the worker before the overlay goes
    };
    std::shared_ptr<Deletion> deletion_;

    // Deletes the contacts on the overlay's worker: marked one by one, saved
    // every kDeletionBatch and at the end.
    static void deleteContactsProgressTask(const std::vector<std::string>& contactIds, POProgressHUD& hud,
                                           Deletion& outcome);
};
