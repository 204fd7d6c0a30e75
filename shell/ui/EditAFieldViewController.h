#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/SelectionObject.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextFieldDelegate.h"
#include "platform/ui/TextViewDelegate.h"
#include "shell/ui/EditAFieldDelegate.h"
#include "shell/ui/FieldObject.h"

namespace pf::ui {
class BarButtonItem;
class DatePicker;
class TextField;
class TextView;
}  // namespace pf::ui

// A screen that edits one value, held as text in a FieldObject, with Cancel
// and Save buttons. How it is edited depends on the field's type:
//
//   1   a text line                  7, 12  a decimal number ("%.2lf")
//   2   several lines of text        8      a web address
//   3   a date ("yyyyMMdd")          9      an e-mail address
//   4   a time ("HHmmss")            10     a phone number
//   5   a duration ("HHmm")          11     a number (number pad)
//   6   digits (number pad)          100    one of details() (its value)
//
// Types 3 to 5 offer "None" (stored as empty text) above a picker. Any other
// type shows an empty text field and stores nothing.
//
// Save writes the value into the field, Cancel sets the field's fieldNo to
// 0; either pops the editor and reloads the table of the screen beneath. A
// number (type 11) is saved only when its text is a finite number in the
// field's numberRange (plain decimal notation, blanks around trimmed);
// otherwise an alert says what is wanted and the editor stays.
// A modal editor (isModal) instead asks its delegate. Decimal text is read
// in the POSIX locale ("1.5"; grouping commas allowed); text that is not a
// number reads as 0.
//
// Thread safety: main thread only.
class EditAFieldViewController : public pf::ui::TableViewController,
                                 public pf::ui::TextFieldDelegate,
                                 public pf::ui::TextViewDelegate,
                                 public pf::ui::AlertViewDelegate {
public:
    static constexpr int kTypeText = 1;
    static constexpr int kTypeMultiLineText = 2;
    static constexpr int kTypeDate = 3;
    static constexpr int kTypeTime = 4;
    static constexpr int kTypeDuration = 5;
    static constexpr int kTypeDigits = 6;
    static constexpr int kTypeDecimal = 7;
    static constexpr int kTypeURL = 8;
    static constexpr int kTypeEmail = 9;
    static constexpr int kTypePhone = 10;
    static constexpr int kTypeNumber = 11;
    static constexpr int kTypeDecimal2 = 12;
    static constexpr int kTypeChoice = 100;

    // Tag of the alert that asks whether to go on with a questionable value.
    static constexpr int kAskAlertTag = 1;

    // The editor with Cancel at the left and Save at the right of its bar.
    // The caller then sets field(), for type 100 details(), and the title.
    static std::shared_ptr<EditAFieldViewController> create(pf::ui::TableViewStyle style);

    void cancel();
    void save();

    void viewDidLoad() override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                   double duration) override;
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override { return pf::ui::orientationmask::All; }
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation) const { return true; }
    // The width of a row's editing control.
    int getRowWidth();

    int numberOfSectionsInTableView(pf::ui::TableView&) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    double heightForHeaderInSection(pf::ui::TableView&, int section) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    std::string titleForFooterInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) override;
    // The picker moved.
    void dateChanged();
    void alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) override;

    const std::shared_ptr<FieldObject>& field() const { return field_; }
    void setField(std::shared_ptr<FieldObject> field) { field_ = std::move(field); }
    const std::vector<std::shared_ptr<SelectionObject>>& details() const { return details_; }
    void setDetails(std::vector<std::shared_ptr<SelectionObject>> details) { details_ = std::move(details); }
    std::shared_ptr<EditAFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<EditAFieldDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isModal() const { return isModal_; }
    void setIsModal(bool modal) { isModal_ = modal; }
    bool showWaitingAlert() const { return showWaitingAlert_; }
    void setShowWaitingAlert(bool show) { showWaitingAlert_ = show; }
    const std::shared_ptr<pf::ui::TextField>& textField() const { return textField_; }
    const std::shared_ptr<pf::ui::TextView>& textView() const { return textView_; }
    const std::shared_ptr<pf::ui::DatePicker>& dateField() const { return dateField_; }
    // The row with the check mark.
    std::optional<pf::ui::IndexPath> lastIndexPath() const { return lastIndexPath_; }

    struct Token {};  // lets make_shared reach the constructor, nobody else
    EditAFieldViewController(Token, pf::ui::TableViewStyle style);

private:
    int type() const { return field_ ? field_->fieldType : 0; }
    bool isDateType() const;
    void makeContent(pf::ui::TableViewCell& cell, const pf::ui::IndexPath& indexPath);
    void moveCheckmark(pf::ui::TableView& table, const pf::ui::IndexPath& to);
    // Pops the editor and reloads the table of the screen beneath.
    void leave();

    std::shared_ptr<FieldObject> field_;
    std::shared_ptr<pf::ui::TextField> textField_;
    std::shared_ptr<pf::ui::TextView> textView_;
    std::shared_ptr<pf::ui::DatePicker> dateField_;
    std::optional<pf::ui::IndexPath> lastIndexPath_;
    std::vector<std::shared_ptr<SelectionObject>> details_;
    std::weak_ptr<EditAFieldDelegate> delegate_;
    bool isModal_ = false;
    bool showWaitingAlert_ = false;  // kept for callers; nothing reads it
};
