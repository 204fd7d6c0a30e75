/*
 * Shows one spreadsheet row as a table, with one section and one cell per column whose header is
 * not blank. In view mode only Edit shows. Edit snapshots the contact; tapping a cell pushes a
 * body editor, and its Done writes the field and the mobile, email, Cc or Bcc derived from it.
 * Done reports the contact to the weak delegate only when something changed; Cancel restores the
 * snapshot. A new contact starts blank in edit mode. Deleting asks through an action sheet and
 * leaves the rest to the delegate.
 */
#include "compose/VTSMSExcelRecipientViewController.h"

#include <algorithm>

#include "compose/ComposeSupport.h"
#include "compose/VTEditSMSBodyViewController.h"
#include "core/model/VTGroupMails.h"
#include "core/model/VTGroupRecipient.h"
#include "core/util/Translate.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextMetrics.h"

namespace {

pf::ui::Font recipientCellFont() { return pf::ui::Font::named("Helvetica", 17); }

}  // namespace

std::shared_ptr<VTSMSExcelRecipientViewController> VTSMSExcelRecipientViewController::create() {
    // shared_from_this inside showViewButtons needs the object to be owned by a shared_ptr
    // already, so the buttons are set after make_shared.
    auto editor = std::make_shared<VTSMSExcelRecipientViewController>(Token{});
    editor->showViewButtons();
    editor->isEditMode_ = false;
    return editor;
}

void VTSMSExcelRecipientViewController::showEditButtons() {
    auto self = std::static_pointer_cast<VTSMSExcelRecipientViewController>(shared_from_this());
    navigationItem().hidesBackButton = true;
    navigationItem().leftBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Cancel, self, &VTSMSExcelRecipientViewController::cancelAction);
    navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Done, self, &VTSMSExcelRecipientViewController::doneAction);
}

void VTSMSExcelRecipientViewController::showViewButtons() {
    auto self = std::static_pointer_cast<VTSMSExcelRecipientViewController>(shared_from_this());
    navigationItem().hidesBackButton = false;
    navigationItem().leftBarButtonItem = nullptr;
    navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Edit, self, &VTSMSExcelRecipientViewController::editAction);
}

// --- Life cycle ---------------------------------------------------------------------------

void VTSMSExcelRecipientViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    // A new contact gets one empty value per header, so field indexes line up with columns.
    if (isNewContact_) {
        contact_ = std::make_shared<VTGroupRecipient>();
        contact_->fieldValues.assign(columnHeaders_.size(), "");
        isModified_ = false;
        showEditButtons();
        isEditMode_ = true;
    }
    columnIndexes_.clear();
    // Maps sections to columns. With headers {"Name", " ", "Mobile"}, columnIndexes_ is {0, 2}, so
    // section 1 shows column 2.
    for (std::size_t i = 0; i < columnHeaders_.size(); ++i)
        if (!pf::trim(columnHeaders_[i], pf::CharacterSet::WhitespaceAndNewline).empty())
            columnIndexes_.push_back(static_cast<int>(i));

    const double width = view()->frame().width();
    auto footer = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, width, 120});
    // The button starts hidden; refreshView shows it only in edit mode on an existing contact.
    deleteButton_ = std::make_shared<pf::ui::Button>(pf::ui::ButtonType::System, pf::ui::Rect{20, 10, width - 40, 36});
    deleteButton_->setTitle(tr("Delete Recipient"));
    deleteButton_->titleLabel()->setFont(pf::ui::Font::boldSystem(19));
    deleteButton_->addTarget(std::static_pointer_cast<VTSMSExcelRecipientViewController>(shared_from_this()),
                             &VTSMSExcelRecipientViewController::clickDeleteButton,
                             pf::ui::ControlEvents::TouchUpInside);
    deleteButton_->setHidden(true);
    footer->addSubview(deleteButton_);
    if (myTableView()) myTableView()->setTableFooterView(footer);
    // Runs after the new-contact setup, so that setup's edit mode is already in effect.
    refreshView();
}

void VTSMSExcelRecipientViewController::refreshView() {
    VTBaseViewController::refreshView();
    if (deleteButton_) deleteButton_->setHidden(isNewContact_ || !isEditMode_);
}

// --- Edit mode ----------------------------------------------------------------------------

void VTSMSExcelRecipientViewController::editAction() {
    if (!contact_) return;
    // The snapshot is what cancelAction restores. isModified_ resets so that only edits made from
    // now on count.
    copiedContact_ = contact_->copiedContact();
    isModified_ = false;
    showEditButtons();
    isEditMode_ = true;
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

void VTSMSExcelRecipientViewController::doneAction() {
    // The delegate hears only about real changes; an unchanged Done tells it nothing.
    if (isModified_) {
        if (auto d = delegate_.lock()) {
            if (isNewContact_)
                d->vtSMSExcelRecipientViewController_addContact(*this, contact_);
            else
                d->vtSMSExcelRecipientViewController_updateContact(*this, contact_);
        }
    }
    if (isNewContact_) {
        pf::ui::NavigationController* nav = navigationController();
        // The new-contact screen pops itself only when it is on top, after the delegate has been
        // told.
        if (nav && nav->topViewController().get() == this) nav->popViewController(true);
        return;
    }
    showViewButtons();
    isEditMode_ = false;
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

void VTSMSExcelRecipientViewController::cancelAction() {
    if (isNewContact_) {
        // For a new contact the delegate is told and the screen does not pop itself.
        if (auto d = delegate_.lock()) d->vtSMSExcelRecipientViewControllerDidCancel(*this);
        return;
    }
    // Restores the values from the Edit snapshot, which undoes derived fields set by the cell
    // editor too.
    if (contact_ && copiedContact_) contact_->copyFrom(*copiedContact_);
    showViewButtons();
    isEditMode_ = false;
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

// --- Table --------------------------------------------------------------------------------

int VTSMSExcelRecipientViewController::columnAt(int section) const {
    // An out-of-range section gives -1, which every caller treats as "no column".
    if (section < 0 || static_cast<std::size_t>(section) >= columnIndexes_.size()) return -1;
    return columnIndexes_[static_cast<std::size_t>(section)];
}

int VTSMSExcelRecipientViewController::numberOfSectionsInTableView(pf::ui::TableView&) {
    return static_cast<int>(columnIndexes_.size());
}

int VTSMSExcelRecipientViewController::numberOfRowsInSection(pf::ui::TableView&, int) { return 1; }

std::string VTSMSExcelRecipientViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    const int column = columnAt(section);
    return column < 0 ? std::string() : columnHeaders_[static_cast<std::size_t>(column)];
}

double VTSMSExcelRecipientViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) {
    const int column = columnAt(indexPath.section);
    const std::string text = contact_ && column >= 0 ? contact_->fieldValueAtIndex(static_cast<std::size_t>(column)) : "";
    const double width = std::max(0.0, view()->frame().width() - 20);
    const pf::ui::Size size =
        pf::ui::TextMetrics::boundingSize(text, recipientCellFont(), {width, 400}, pf::ui::LineBreakMode::WordWrap);
    // The text height is measured with the cell font, at width minus 20 and capped at 400, then
    // floored at 48 and padded by 10. One line about 20 high gives 58.
    return std::max(size.height, 48.0) + 10;
}

std::shared_ptr<pf::ui::TableViewCell> VTSMSExcelRecipientViewController::cellForRow(
    pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    static const std::string kIdentifier = "RecipientFieldCell";
    auto cell = table.dequeueReusableCell(kIdentifier);
    if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, kIdentifier);
    const int column = columnAt(indexPath.section);
    auto& label = cell->textLabel();
    label->setFont(recipientCellFont());
    label->setNumberOfLines(0);
    label->setTextColor(pf::ui::Color::black());
    label->setBackgroundColor(pf::ui::Color::clear());
    label->setText(contact_ && column >= 0 ? contact_->fieldValueAtIndex(static_cast<std::size_t>(column)) : "");
    // The disclosure mark appears only in edit mode, which is when didSelectRow acts.
    cell->setAccessoryType(isEditMode_ ? pf::ui::TableViewCellAccessoryType::DisclosureIndicator
                                       : pf::ui::TableViewCellAccessoryType::None);
    return cell;
}

void VTSMSExcelRecipientViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell,
                                                        const pf::ui::IndexPath&) {
    cell.setBackgroundColor(pf::ui::Color::white());
}

// --- Editing a cell -----------------------------------------------------------------------

VTSMSExcelRecipientViewController::Column VTSMSExcelRecipientViewController::kindOf(const std::string& heading) const {
    // Empty names never match, so an unset custom header matches nothing. Mobile is tested first,
    // so a heading that matches both counts as Mobile.
    auto is = [&heading](const std::string& name) { return !name.empty() && pf::equalsIgnoringCase(heading, name); };
    if (is("Mobile") || is(mobileColumnHeader_)) return Column::Mobile;
    if (is("EmailAddress") || is(emailColumnHeader_)) return Column::Email;
    if (is("Cc")) return Column::Cc;
    if (is("Bcc")) return Column::Bcc;
    return Column::Other;
}

void VTSMSExcelRecipientViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    if (!isEditMode_ || !contact_) return;
    const int column = columnAt(indexPath.section);
    if (column < 0) return;
    // Saved so the editor's Done knows which column to write.
    selectedIndexPath_ = indexPath;
    const std::string& heading = columnHeaders_[static_cast<std::size_t>(column)];

    auto editor = VTEditSMSBodyViewController::create();
    editor->setNavTitle(heading);
    editor->setMessageBody(contact_->fieldValueAtIndex(static_cast<std::size_t>(column)));
    editor->setAllowCharCount(false);
    editor->setAllowAddTag(false);
    editor->setDelegate(compose::as<VTEditSMSBodyViewControllerDelegate>(*this));
    switch (kindOf(heading)) {
    case Column::Mobile: editor->setKeyboardType(pf::ui::KeyboardType::NumbersAndPunctuation); break;
    case Column::Email: editor->setKeyboardType(pf::ui::KeyboardType::EmailAddress); break;
    default: break;
    }
    if (pf::ui::NavigationController* nav = navigationController()) {
        nav->pushViewController(editor, true);
        // The frame is set after the push, when the editor's view exists in the stack.
        editor->view()->setFrame(view()->frame());
    }
}

void VTSMSExcelRecipientViewController::vtEditSMSBodyViewControllerDone(VTEditSMSBodyViewController& editor) {
    const int column = selectedIndexPath_ ? columnAt(selectedIndexPath_->section) : -1;
    if (contact_ && column >= 0) {
        const std::size_t at = static_cast<std::size_t>(column);
        const std::string& text = editor.messageBody();
        // Only a changed value marks the contact modified and updates the derived fields.
        if (contact_->fieldValueAtIndex(at) != text) {
            isModified_ = true;
            contact_->updateFieldValue(text, at);
            switch (kindOf(columnHeaders_[at])) {
            case Column::Mobile:
                // Blanks alone are no number: the row would otherwise be sent to them.
                contact_->mobile = pf::trim(text, pf::CharacterSet::WhitespaceAndNewline).empty() ? "" : text;
                break;
            case Column::Email: {
                std::optional<std::string> first;
                std::optional<std::vector<std::string>> others;
                // The first address becomes email and the rest become emails; text with none
                // clears both.
                VTGroupMails::parseEmailAddress(text, first, others);
                contact_->email = first.value_or("");
                contact_->emails = others.value_or(std::vector<std::string>{});
                break;
            }
            case Column::Cc: {
                std::optional<std::vector<std::string>> all;
                // Every address parsed goes to Cc; no addresses clears the list.
                VTGroupMails::parseEmailAddress_emailAddresses(text, all);
                contact_->emailsCc = all.value_or(std::vector<std::string>{});
                break;
            }
            case Column::Bcc: {
                std::optional<std::vector<std::string>> all;
                VTGroupMails::parseEmailAddress_emailAddresses(text, all);
                contact_->emailsBcc = all.value_or(std::vector<std::string>{});
                break;
            }
            case Column::Other: break;
            }
        }
    }
    pf::ui::NavigationController* nav = navigationController();
    // The editor pops only when it is on top, the same check as Cancel.
    if (nav && nav->topViewController().get() == &editor) nav->popViewController(true);
}

void VTSMSExcelRecipientViewController::vtEditSMSBodyViewControllerCancel(VTEditSMSBodyViewController& editor) {
    pf::ui::NavigationController* nav = navigationController();
    if (nav && nav->topViewController().get() == &editor) nav->popViewController(true);
}

// --- Deleting ------------------------------------------------------------------------------

void VTSMSExcelRecipientViewController::clickDeleteButton() {
    auto sheet = std::make_shared<pf::ui::ActionSheet>("", compose::as<pf::ui::ActionSheetDelegate>(*this),
                                                       tr("Cancel"), tr("Delete Recipient"));
    // The tag lets the dismissal handler ignore any other sheet this screen shows.
    sheet->setTag(kDeleteSheetTag);
    sheet->showInView(*view());
}

void VTSMSExcelRecipientViewController::actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet,
                                                                            int buttonIndex) {
    if (sheet.tag() != kDeleteSheetTag || buttonIndex == sheet.cancelButtonIndex()) return;
    // The delegate gets the contact; this screen neither pops nor clears anything itself.
    if (auto d = delegate_.lock()) d->vtSMSExcelRecipientViewController_deleteContact(*this, contact_);
}
