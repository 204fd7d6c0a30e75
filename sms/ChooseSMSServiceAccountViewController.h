#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertViewDelegate.h"
#include "sms/VTChooseSMSServiceAccountViewController.h"

class VTSMSServiceAccount;

// The account chooser: "Local" (sending from the phone) above one section
// per service (Twilio, then Nexmo) listing the store's accounts of that
// service, each section ending in "Add Account". It serves two callers:
//
//   "How to Send" (a compose screen): a tap on "Local" or an account hands
//   the choice to the delegate; on system version 7 and later "Local" first
//   warns that the phone's composer can be slow, until the user answers
//   "Don't Remind Me" (kept in the user default "ios7issue_remind_me").
//   "Accounts" (Settings): without "Local" and without a delegate; Edit
//   turns rows into ways into the account editors.
//
// "Add Account" opens the service's editor for a new account in either use.
// The lists are read from the store (VTSMSServiceAccounts) whenever the
// screen is about to appear, so an editor's changes show on return; the
// rows hold the store's own account objects.
//
// Thread safety: main thread only.
class ChooseSMSServiceAccountViewController : public VTChooseSMSServiceAccountViewController,
                                              public pf::ui::AlertViewDelegate {
public:
    static constexpr int kWarningAlertTag = 1;
    static constexpr const char* kRemindMeKey = "ios7issue_remind_me";
    static constexpr const char* kRemindMeOff = "True";  // "Don't Remind Me" was answered
    static constexpr double kAccountRowHeight = 56;
    static constexpr double kAddRowHeight = 48;
    static constexpr double kAddIconSide = 36;

    // Out of edit mode; the flags are set before the view loads.
    static std::shared_ptr<ChooseSMSServiceAccountViewController> create();

    // The services listed, in section order (their server identifiers).
    static const std::vector<std::string>& serviceList();

    // Reads the lists again and reloads the table.
    void initData();
    // Accounts in all shown sections.
    int getTotalAccounts() const;
    void refreshView() override;
    void selectDoneAction();
    void selectEditAction();
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation, double duration) override;

    void willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath& indexPath) override;
    int numberOfSectionsInTableView(pf::ui::TableView&) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;
    void alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) override;

    bool isEditMode() const { return isEditMode_; }
    // Accounts chosen for deletion; nothing selects any.
    int selectedCount() const { return selectedCount_; }
    // One list per shown service section, in section order.
    const std::vector<std::vector<std::shared_ptr<VTSMSServiceAccount>>>& accounts() const { return accounts_; }
    // The server identifier of each shown service section.
    const std::vector<std::string>& sectionServices() const { return sectionServices_; }

    struct Token {};  // lets make_shared reach the constructor, nobody else
    explicit ChooseSMSServiceAccountViewController(Token) {}

private:
    // Index into accounts_ of a table section; -1 for "Local".
    int serviceIndex(int section) const;
    bool isAddRow(const pf::ui::IndexPath& indexPath) const;
    std::shared_ptr<VTSMSServiceAccount> accountAt(const pf::ui::IndexPath& indexPath) const;
    void chooseLocal();
    void tellDelegate(const std::shared_ptr<VTSMSServiceAccount>& account);
    // Pushes the editor of `server` for `account` (null: a new one).
    void openEditor(const std::string& server, const std::shared_ptr<VTSMSServiceAccount>& account);
    void reloadAndLayOut();

    bool isEditMode_ = false;
    int selectedCount_ = 0;
    std::vector<std::vector<std::shared_ptr<VTSMSServiceAccount>>> accounts_;  // the store's objects
    std::vector<std::string> sectionServices_;
};
