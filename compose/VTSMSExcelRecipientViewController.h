#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compose/VTEditSMSBodyViewControllerDelegate.h"
#include "compose/VTSMSExcelRecipientViewControllerDelegate.h"
#include "platform/ui/ActionSheetDelegate.h"
#include "platform/ui/IndexPath.h"
#include "shell/ui/VTBaseViewController.h"

namespace pf::ui {
class Button;
}
class VTGroupRecipient;

// One recipient row of a message block as a list of its cells, one section
// per column with a heading, and, in edit mode, the editing of each cell in
// the body editor (with a keyboard that suits the column), adding a new row
// or deleting this one. The row object is the model's own and is changed in
// place; Cancel restores it from the copy taken when edit mode began.
// Changing the mobile, e-mail, Cc or Bcc column also sets the row's matching
// fields.
//
// The caller sets the row (setContact) or isNewContact, the column headings,
// the mobile heading, the delegate and the title, then pushes it.
//
// Thread safety: main thread only.
class VTSMSExcelRecipientViewController : public VTBaseViewController,
                                          public VTEditSMSBodyViewControllerDelegate,
                                          public pf::ui::ActionSheetDelegate {
public:
    static constexpr int kDeleteSheetTag = 11;

    // In view mode, with an Edit button at the right.
    static std::shared_ptr<VTSMSExcelRecipientViewController> create();

    void editAction();
    void doneAction();
    void cancelAction();
    void refreshView() override;
    void viewDidLoad() override;
    int numberOfSectionsInTableView(pf::ui::TableView&) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    void willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;
    void actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet, int buttonIndex) override;
    void clickDeleteButton();
    void vtEditSMSBodyViewControllerDone(VTEditSMSBodyViewController& editor) override;
    void vtEditSMSBodyViewControllerCancel(VTEditSMSBodyViewController& editor) override;

    const std::shared_ptr<VTGroupRecipient>& contact() const { return contact_; }
    void setContact(std::shared_ptr<VTGroupRecipient> contact) { contact_ = std::move(contact); }
    bool isNewContact() const { return isNewContact_; }
    void setIsNewContact(bool isNew) { isNewContact_ = isNew; }
    const std::vector<std::string>& columnHeaders() const { return columnHeaders_; }
    void setColumnHeaders(std::vector<std::string> headers) { columnHeaders_ = std::move(headers); }
    // The columns shown: those whose heading is not blank, in order.
    const std::vector<int>& columnIndexes() const { return columnIndexes_; }
    const std::shared_ptr<pf::ui::Button>& deleteButton() const { return deleteButton_; }
    std::shared_ptr<VTSMSExcelRecipientViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VTSMSExcelRecipientViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    bool isEditMode() const { return isEditMode_; }
    bool isModified() const { return isModified_; }
    const std::optional<pf::ui::IndexPath>& selectedIndexPath() const { return selectedIndexPath_; }
    const std::shared_ptr<VTGroupRecipient>& copiedContact() const { return copiedContact_; }
    const std::string& mobileColumnHeader() const { return mobileColumnHeader_; }
    void setMobileColumnHeader(std::string header) { mobileColumnHeader_ = std::move(header); }
    const std::string& emailColumnHeader() const { return emailColumnHeader_; }
    void setEmailColumnHeader(std::string header) { emailColumnHeader_ = std::move(header); }

    struct Token {};  // lets make_shared reach the constructor, nobody else
    explicit VTSMSExcelRecipientViewController(Token) {}

private:
    enum class Column { Mobile, Email, Cc, Bcc, Other };
    Column kindOf(const std::string& heading) const;
    // The column shown in `section`, or -1.
    int columnAt(int section) const;
    void showEditButtons();
    void showViewButtons();

    bool isNewContact_ = false;
    bool isEditMode_ = false;
    bool isModified_ = false;
    std::shared_ptr<VTGroupRecipient> contact_;
    std::vector<std::string> columnHeaders_;
    std::vector<int> columnIndexes_;
    std::shared_ptr<pf::ui::Button> deleteButton_;
    std::weak_ptr<VTSMSExcelRecipientViewControllerDelegate> delegate_;
    std::optional<pf::ui::IndexPath> selectedIndexPath_;
    std::shared_ptr<VTGroupRecipient> copiedContact_;
    std::string mobileColumnHeader_;
    std::string emailColumnHeader_;
};
