#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/VTContactsViewControllerDelegate.h"
#include "contacts/VTGroupsViewControllerDelegate.h"
#include "core/util/Translate.h"
#include "platform/ui/Image.h"
#include "shell/ui/VTBaseViewController.h"

class VTCustomStatusBar;

// The Contacts tab's first screen: a menu of the address book's views
// (selected contacts; all contacts, groups, accounts; anniversaries,
// companies, job titles, cities; contacts without a name, a phone number,
// or both a phone number and an e-mail address), each with its count. A
// row opens its contacts list or category list; the hub is their delegate:
// a list's toolbar makes a group of the selected contacts, composes to
// them or deletes them, and a category chosen opens its contacts.
//
// It keeps the contacts model fresh: each time it appears while the
// address book has changed, it reloads the model on a thread of its own,
// with "Updating..." over the status bar and in place of every count (a
// count of 0 would read as an empty address book), and recounts on the main
// thread afterwards; meanwhile a menu tap opens nothing and is answered with
// "Updating...", and the compose button does nothing. While
// the user has not yet said whether the program may use the contacts, the
// platform asks once and the reload waits for the answer; without access
// nothing is read, and the menu says why it is empty. Under the menu it
// names what the last reload could not show: a note that counts the files
// that could not be read, the cards after the first of their files and the
// folders that are links, then a row (which opens nothing) for each such
// file or folder, saying why.
//
// Thread safety: main thread only, but for the reload's own thread, which
// touches only the contacts facade and the address book.
class VTSMSMainViewController : public VTBaseViewController,
                                public VTContactsViewControllerDelegate,
                                public VTGroupsViewControllerDelegate {
public:
    // Menu items.
    static constexpr int kSelectedContacts = 11;
    static constexpr int kAllContacts = 21;
    static constexpr int kGroups = 22;
    static constexpr int kAccounts = 23;
    static constexpr int kAnniversaries = 31;
    static constexpr int kCompanies = 32;
    static constexpr int kJobTitles = 33;
    static constexpr int kCities = 34;
    static constexpr int kNoName = 41;
    static constexpr int kNoPhone = 42;
    static constexpr int kNoPhoneAndEmail = 43;
    // What the rows of a category list are (its tag).
    static constexpr std::int64_t kTagGroups = 1;
    static constexpr std::int64_t kTagCompanies = 2;
    static constexpr std::int64_t kTagAnniversaryDays = 3;
    static constexpr std::int64_t kTagCities = 4;
    static constexpr std::int64_t kTagJobTitles = 6;
    static constexpr std::int64_t kTagSources = 7;
    static constexpr std::int64_t kTagAnniversaryMonths = 10;
    // Toolbar buttons of the contacts lists, by position.
    static constexpr int kNewGroupButton = 0;
    static constexpr int kComposeButton = 1;
    static constexpr int kDeleteButton = 2;
    static constexpr double kRowHeight = 50;
    static constexpr const char* kNoAccessMessage =
        trKey("This app does not have access to your contacts.\nYou can enable access in Privacy Settings.");

    VTSMSMainViewController();
    ~VTSMSMainViewController() override;

    // --- State ------------------------------------------------------------------
    const std::vector<std::string>& menuSections() const { return menuSections_; }
    const std::vector<std::vector<int>>& menuItems() const { return menuItems_; }
    const std::map<int, std::string>& menuItemTitles() const { return menuItemTitles_; }
    // An item without an entry counts 0.
    std::int64_t menuItemCount(int item) const;
    const std::map<int, pf::ui::Image>& menuItemThumbnails() const { return menuItemThumbnails_; }
    const std::shared_ptr<VTCustomStatusBar>& customStatusBar() const { return customStatusBar_; }
    // A reload has been started since the hub last appeared.
    bool isActived() const { return isActived_; }
    // A reload runs.
    bool isUpdating() const { return isUpdating_; }
    // Reloads started since the hub was made (for tests).
    int reloadCount() const { return reloadCount_; }

    // --- Actions ----------------------------------------------------------------
    // Starts a reload when the address book changed and none ran since the
    // hub appeared.
    void becomeActive();
    // Recounts after a reload, on the main thread.
    void generateFinished(bool accessRefused);
    void chooseRefreshAction();
    void composeSMSAction();
    // Why the selected contacts cannot be written to ("Not found phone
    // numbers", ...); nullopt when they can.
    static std::optional<std::string> composeCheck();
    // A screen is about to be pushed over the hub.
    virtual void willPushViewController(const std::shared_ptr<pf::ui::ViewController>& screen);

    // --- Screen -----------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void refreshView() override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    int numberOfSectionsInTableView(pf::ui::TableView&) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    std::string titleForFooterInSection(pf::ui::TableView&, int section) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    void willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;

    // --- Delegates of the lists -------------------------------------------------
    bool vtContactsViewController_didClickToolbarButtonIndex_errorMessage(
        VTContactsViewController& list, int index, std::optional<std::string>& errorMessage) override;
    void vtGroupsViewController_didSelectGroup(VTGroupsViewController& list,
                                               const std::shared_ptr<VTCategory>& category) override;
    void vtGroupsViewController_didClickEdit(VTGroupsViewController& list,
                                             const VTCategoryItemsObject::Categories& groups) override;
    void vtGroupsViewControllerDidCancel(VTGroupsViewController& list) override;

protected:
    // The compose screen of the selected contacts, titled "Group SMS".
    virtual std::shared_ptr<pf::ui::ViewController> makeComposeScreen();

private:
    void open(int item);
    // Pushes `screen` over the hub with the hub's frame.
    void push(const std::shared_ptr<pf::ui::ViewController>& screen);
    void openContacts(std::vector<std::shared_ptr<VTContact>> contacts, const std::string& title, bool toolbar,
                      const std::string& indexName = {});
    // A category list of the rows `source` gives, which it asks again when
    // it reappears; nothing is opened when it gives none.
    void openCategories(std::function<std::optional<VTCategoryItemsObject::Categories>()> source,
                        const std::string& title, std::int64_t tag, bool allowEdit = false);
    void openNewGroup();
    // Starts the reload's thread.
    void startReload(bool asked);
    // The rows of the files whose cards are not shown follow the menu.
    bool showsPassedOver() const;
    bool isPassedOverSection(int section) const;

    std::vector<std::string> menuSections_;
    std::vector<std::vector<int>> menuItems_;
    std::map<int, std::string> menuItemTitles_;
    std::map<int, std::int64_t> menuItemCounts_;
    std::map<int, pf::ui::Image> menuItemThumbnails_;
    std::shared_ptr<VTCustomStatusBar> customStatusBar_;
    bool isActived_ = false;
    bool isUpdating_ = false;
    // The last reload found no access to the contacts.
    bool accessRefused_ = false;
    // Under the menu: how many cards the last reload did not show, and
    // where; then a row for each file or folder of theirs, and why.
    std::string passedOverNote_;
    std::vector<std::string> passedOver_;
    int reloadCount_ = 0;
};
