#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/VTContactsViewControllerDelegate.h"
#include "platform/contactsui/ContactViewControllerDelegate.h"
#include "platform/ui/ActionSheetDelegate.h"
#include "shell/ui/VTBaseViewController.h"

namespace pf::ui {
class Button;
class TextField;
}  // namespace pf::ui
class VTContact;
class VTSource;

// Makes a new group, or renames, re-members or deletes one: a group of an
// account of the address book, or an in-app group (groupSource null). The
// members are the entries of contacts() whose `selectedTemp` tick is set;
// "Add Contacts" opens the contacts list of the group's account (all
// contacts for an in-app group) in its picking mode, and every contact
// ticked there joins the entries. Save writes name and members in one go
// and closes the editor; a write the address book refuses is said, and the
// editor stays with the user's changes, so nothing typed is lost. Cancel
// after a change asks before it discards it. An existing group has a
// "Delete Group" button under its members.
//
// The caller sets isNew, groupSource (new groups), groupId and groupName
// (existing ones), contacts() and the title before the push.
//
// Thread safety: main thread only.
class VTEditAGroupViewController : public VTBaseViewController,
                                   public VTContactsViewControllerDelegate,
                                   public pf::ui::ActionSheetDelegate,
                                   public pf::contactsui::ContactViewControllerDelegate {
public:
    using ContactList = std::vector<std::shared_ptr<VTContact>>;
    static constexpr int kDeleteSheetTag = 100;
    static constexpr int kDiscardSheetTag = 101;
    static constexpr int kTickTagBase = 100;
    static constexpr int kNameSection = 0;
    static constexpr int kAccountSection = 1;
    static constexpr int kContactsSection = 2;

    VTEditAGroupViewController();
    ~VTEditAGroupViewController() override;

    // --- Inputs -----------------------------------------------------------------
    bool isNew() const { return isNew_; }
    void setIsNew(bool isNew) { isNew_ = isNew; }
    const ContactList& contacts() const { return contacts_; }
    void setContacts(ContactList contacts) { contacts_ = std::move(contacts); }
    const std::string& groupId() const { return groupId_; }
    void setGroupId(std::string id) { groupId_ = std::move(id); }
    const std::string& groupName() const { return groupName_; }
    void setGroupName(std::string name) { groupName_ = std::move(name); }
    const std::shared_ptr<VTSource>& groupSource() const { return groupSource_; }
    void setGroupSource(std::shared_ptr<VTSource> source) { groupSource_ = std::move(source); }

    // --- State ------------------------------------------------------------------
    bool contactsUpdated() const { return contactsUpdated_; }
    bool contactsUpdatedThisTime() const { return contactsUpdatedThisTime_; }
    int selectedCount() const { return selectedCount_; }
    const std::shared_ptr<pf::ui::TextField>& groupNameTextField() const { return groupNameTextField_; }
    const std::shared_ptr<pf::ui::Button>& deleteButton() const { return deleteButton_; }
    const ContactList& allContacts() const { return allContacts_; }
    const std::shared_ptr<VTContact>& pickedContact() const { return pickedContact_; }

    // Save is enabled exactly when a member is ticked and the name holds
    // more than blanks.
    void enableSaveButton();
    // The ticks changed, or the name differs from the one the editor opened with.
    bool isModified() const;

    // --- Actions ----------------------------------------------------------------
    void selectSaveAction();
    void selectCancelAction();
    void clickDeleteGroupButton();
    void deleteGroup();
    // A member's tick (tag: 100 plus its place in contacts()).
    void selectContactAt(pf::ui::Button& button);
    void groupNameDidChange();
    void actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet, int buttonIndex) override;
    void vtContactsViewController_contactId_selected(VTContactsViewController& list, const std::string& contactId,
                                                     bool selected) override;

    // --- Screen -----------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void refreshView() override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    void scrollViewWillBeginDragging(pf::ui::ScrollView&) override;
    int numberOfSectionsInTableView(pf::ui::TableView&) override { return 3; }
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    void willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;

    // The card's own actions (calling, writing) are not offered from here.
    bool contactViewController_shouldPerformDefaultActionForContactProperty(
        pf::contactsui::ContactViewController& card, const pf::contactsui::ContactProperty& property) override;
    void contactViewController_didCompleteWithContact(pf::contactsui::ContactViewController& card,
                                                      const std::optional<pf::addressbook::Contact>& contact) override;

private:
    // Marks the entries, counts them, and prepares the contacts the picker
    // offers.
    void initData();
    void pop();

    bool contactsUpdated_ = false;
    bool contactsUpdatedThisTime_ = false;
    bool isNew_ = false;
    int selectedCount_ = 0;
    std::shared_ptr<pf::ui::TextField> groupNameTextField_;
    std::shared_ptr<pf::ui::Button> deleteButton_;
    std::shared_ptr<pf::ui::BarButtonItem> saveButton_;
    ContactList contacts_;
    std::string groupId_;
    std::string groupName_;
    std::shared_ptr<VTContact> pickedContact_;
    std::shared_ptr<VTSource> groupSource_;
    ContactList allContacts_;
};
