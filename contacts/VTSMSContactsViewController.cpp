/*
 * Builds the screen for one text message to many contacts: a recipient list, a message body with
 * contact tags, photo attachments and a preview. viewDidLoad turns the contacts set before loading
 * into one row per phone number, and per e-mail address when allowed, and keeps selectedCount_
 * equal to the number of ticked rows. The table's sections come from sectionAt, so the Attachments
 * section exists only when supportAttachment_ is set. Tick, select-all and body edits set
 * modifiedSinceLastSave_ and end in reloadAndRefresh, which enables Preview and Send only when
 * rows are ticked and a body exists. The screen must come from create(), because createToolbar and
 * cellForRow call shared_from_this to register the screen as button target.
 */
#include "contacts/VTSMSContactsViewController.h"

#include <algorithm>

#include "compose/ComposeSupport.h"
#include "compose/VTEditSMSBodyViewController.h"
#include "compose/VTSMSComposeToolbar.h"
#include "compose/VTSMSHandOver.h"
#include "compose/VTSMSPreviewViewController.h"
#include "contacts/NativePropertyObject.h"
#include "contacts/VTAddressBook.h"
#include "contacts/VTContact.h"
#include "contacts/VTContactCard.h"
#include "contacts/VTContactCell.h"
#include "contacts/VTContactPreviewEntry.h"
#include "contacts/VTContactsDB.h"
#include "core/model/VTGroupAttachment.h"
#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessages.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "core/util/VTFileObject.h"
#include "platform/contactsui/ContactViewController.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Toolbar.h"
#include "shell/ui/VTHighlightLabel.h"

using pf::ui::Color;
using pf::ui::Image;
using pf::ui::Rect;

namespace {

// Side of the square delete button; cellForRow centres it in the 74-high attachment row, so its
// top is at (74 - 34) / 2 = 20.
constexpr double kButtonSide = 34;

// heightForRow and the message cell both use size 17 from here, so the measured height matches the
// drawn text.
pf::ui::Font helvetica(double size) { return pf::ui::Font::named("Helvetica", size); }

// Gives "" for an index past the end, so a label list shorter than its number list does not fail:
// with three numbers and two labels, index 2 yields "".
std::string at(const std::vector<std::string>& list, std::size_t index) {
    return index < list.size() ? list[index] : std::string();
}

// A recipient row: a contact's row (VTContactCell) with the address's label
// in the user's language at the right.
class RecipientCell : public VTContactCell {
public:
    // Only the label is made here; its frame is set later by placeLabel, once the table width is
    // known.
    RecipientCell() {
        labelLabel = std::make_shared<pf::ui::Label>();
        labelLabel->setFont(helvetica(15));
        labelLabel->setTextColor(Color::rgb(0, 0, 1));
        labelLabel->setTextAlignment(pf::ui::TextAlignment::Right);
        labelLabel->setBackgroundColor(Color::clear());
        contentView()->addSubview(labelLabel);
    }
    // A 100-wide label at y 32 whose right edge is 10 points in from the right: for width 320, x
    // is 210. Widths below 110 clamp x to 0.
    void placeLabel(double width) { labelLabel->setFrame({std::max(0.0, width - 110), 32, 100, 20}); }

    std::shared_ptr<pf::ui::Label> labelLabel;
};

// An attachment row: the delete button, the thumbnail, the title, and for a
// photo its size and date.
class AttachmentCell : public pf::ui::TableViewCell {
public:
    // The same identifier builds and dequeues these cells, so the dynamic cast in cellForRow finds
    // a reused AttachmentCell.
    static constexpr const char* kIdentifier = "CellAttachment";

    AttachmentCell() : TableViewCell(pf::ui::TableViewCellStyle::Subtitle, kIdentifier) {
        deleteButton = std::make_shared<pf::ui::Button>(pf::ui::ButtonType::Custom);
        deleteButton->setImage(Image::named("vt_deleteImage.png"));
        deleteButton->setAccessibilityLabel(tr("Delete"));
        contentView()->addSubview(deleteButton);
    }

    std::shared_ptr<pf::ui::Button> deleteButton;
};

// Reuses a queued cell under `identifier` or makes a Default-style one, so every section but the
// last two can share this.
std::shared_ptr<pf::ui::TableViewCell> plainCell(pf::ui::TableView& table, const std::string& identifier) {
    auto cell = table.dequeueReusableCell(identifier);
    if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, identifier);
    return cell;
}

}  // namespace

// --- Entries and tags ----------------------------------------------------------------

std::string VTSMSContactsViewController::ContactEntry::address() const {
    // viewDidLoad sets only one of the two indexes, and the phone index is checked first. An index
    // the card has since made out of range gives "" through at().
    if (!contact) return "";
    if (phoneIndex) return at(contact->phoneNumbers, *phoneIndex);
    if (emailIndex) return at(contact->emailAddresses, *emailIndex);
    return "";
}

// Mirrors address() over the label lists, so a row's label and address come from the same index.
std::string VTSMSContactsViewController::ContactEntry::label() const {
    if (!contact) return "";
    if (phoneIndex) return at(contact->phoneNumberLabels, *phoneIndex);
    if (emailIndex) return at(contact->emailAddressLabels, *emailIndex);
    return "";
}

// Built once, on the first call, and shared after; this order is the order the editor offers the
// tags.
const std::vector<std::string>& VTSMSContactsViewController::contactTags() {
    static const std::vector<std::string> tags = {trKey("FirstName"), trKey("MiddleName"),      trKey("LastName"),
                                                  trKey("NickName"),  trKey("NickOrFirstName"), trKey("JobTitle")};
    return tags;
}

// The nickname is trimmed first, so a nickname of only blanks counts as empty and NickOrFirstName
// falls back to the first name. A key outside the six gives nullopt, which generateBodies reports
// for an unknown tag.
std::optional<std::string> VTSMSContactsViewController::valueOfTag(const std::string& key, const VTContact& contact) {
    const std::string nick = pf::trim(contact.nickName);
    if (key == "FirstName") return contact.firstName;
    if (key == "MiddleName") return contact.middleName;
    if (key == "LastName") return contact.lastName;
    if (key == "NickName") return nick;
    if (key == "NickOrFirstName") return nick.empty() ? contact.firstName : nick;
    if (key == "JobTitle") return contact.jobTitle;
    return std::nullopt;
}

// --- Life cycle ----------------------------------------------------------------------

VTSMSContactsViewController::VTSMSContactsViewController(Token) {}

VTSMSContactsViewController::~VTSMSContactsViewController() = default;

// The Save button takes the screen as its target, so the screen must already be owned by a shared
// pointer here.
std::shared_ptr<VTSMSContactsViewController> VTSMSContactsViewController::create() {
    auto screen = std::make_shared<VTSMSContactsViewController>(Token{});
    screen->saveButton_ = pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::Save, screen,
                                                        &VTSMSContactsViewController::saveAction);
    screen->navigationItem().rightBarButtonItem = screen->saveButton_;
    screen->navigationItem().hidesBackButton = false;
    const pf::UserDefaults& defaults = pf::UserDefaults::standard();
    // A stored value that is not a string leaves messageBody_ unset, which keeps Preview and Send
    // disabled until a body is written.
    const pf::Value body = defaults.objectForKey(kMessageBodyKey);
    if (body.isString()) screen->messageBody_ = body.stringValue();
    // Each archived item is unarchived, and one that does not decode to a VTGroupAttachment is
    // skipped without a word.
    for (const pf::Value& item : defaults.arrayForKey(kMessageAttachmentsKey))
        if (auto attachment = std::dynamic_pointer_cast<VTGroupAttachment>(pf::KeyedUnarchiver::objectFromValue(item)))
            screen->smsAttachments_.push_back(std::move(attachment));
    return screen;
}

// Rows are built from contacts_, so setContacts must be called before the view loads.
void VTSMSContactsViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    // This decides the section count and mapping (sectionAt), so it is set before the table asks.
    supportAttachment_ = !VTContactsUtil::belowOS7();
    selectedCount_ = 0;
    const bool allowEmail = VTGroupMessages::getAllowEmailAddress();
    leftOutCount_ = 0;
    for (const auto& contact : contacts_) {
        if (!contact) continue;
        // Nothing to send to: counted and said, never dropped without a word.
        if (contact->phoneNumbers.empty() && (!allowEmail || contact->emailAddresses.empty())) ++leftOutCount_;
        // Phone rows are ticked when their label is "Mobile" or "iPhone", in any case: a contact
        // with "home" and "mobile" numbers gives two rows, and only the second is ticked.
        for (std::size_t i = 0; i < contact->phoneNumbers.size(); ++i) {
            const std::string label = at(contact->phoneNumberLabels, i);
            const bool mobile = pf::equalsIgnoringCase(label, "Mobile") || pf::equalsIgnoringCase(label, "iPhone");
            smsContacts_.push_back({contact, i, std::nullopt, mobile});
        }
        // Every e-mail row starts ticked.
        if (allowEmail)
            for (std::size_t i = 0; i < contact->emailAddresses.size(); ++i)
                smsContacts_.push_back({contact, std::nullopt, i, true});
    }
    // The count is taken from the flags, so it starts in step with them; the tick handlers then
    // keep it in step.
    for (const auto& entry : smsContacts_)
        if (entry.checked) ++selectedCount_;
    // The toolbar buttons must exist before refreshView, which enables and lays them out.
    createToolbar();
    refreshView();
}

void VTSMSContactsViewController::viewWillAppear(bool animated) {
    VTBaseViewController::viewWillAppear(animated);
    // pickedContact_ is set only by didSelectRow just before a card is pushed. Clearing it after
    // one read stops later appearances from reading the contact again.
    if (pickedContact_) {
        // The card may have changed the contact: read again in place; the
        // rows keep their places in its lists.
        VTContactsDB::updateContact(pickedContact_);
        pickedContact_.reset();
        if (myTableView()) myTableView()->reloadData();
    }
}

void VTSMSContactsViewController::viewDidAppear(bool animated) {
    VTBaseViewController::viewDidAppear(animated);
    refreshView();
}

// On rotation the toolbar and the table are laid out again for the new width.
void VTSMSContactsViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                            double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    refreshView();
}

void VTSMSContactsViewController::createToolbar() {
    // The previous toolbar is removed first, so a second call does not stack toolbars.
    if (toolbar_) toolbar_->removeFromSuperview();
    toolbar_ = VTSMSComposeToolbar::make();
    // shared_from_this needs the screen to be owned by a shared pointer, as create() ensures.
    auto self = std::static_pointer_cast<VTSMSContactsViewController>(shared_from_this());
    using pf::ui::BarButtonItem;
    using Style = pf::ui::BarButtonItemStyle;
    selectAllButton_ = BarButtonItem::create(Image::named("vt_checkAllIcon.png"), Style::Plain, self,
                                             &VTSMSContactsViewController::toolbarSelectAllAction);
    selectAllButton_->setAccessibilityLabel(tr("Select All"));
    previewButton_ = BarButtonItem::create(Image::named("vt_previewIcon.png"), Style::Plain, self,
                                           &VTSMSContactsViewController::toolbarPreviewAction);
    previewButton_->setAccessibilityLabel(tr("Preview"));
    sendButton_ = BarButtonItem::create(Image::named("vt_sendIcon.png"), Style::Plain, self,
                                        &VTSMSContactsViewController::toolbarSendAction);
    sendButton_->setAccessibilityLabel(tr("Send"));
    // The flexible spaces spread the three buttons across the bar: Select All on the left, Preview
    // in the middle, Send on the right.
    toolbar_->setItems({selectAllButton_, BarButtonItem::create(pf::ui::BarButtonSystemItem::FlexibleSpace),
                        previewButton_, BarButtonItem::create(pf::ui::BarButtonSystemItem::FlexibleSpace),
                        sendButton_});
    view()->addSubview(toolbar_);
}

void VTSMSContactsViewController::refreshView() {
    // The subtitle is ticked rows over all rows: 3 ticked of 5 shows "3/5".
    setNavSubTitle(pf::format("%d/%d", selectedCount_, static_cast<int>(smsContacts_.size())));
    VTBaseViewController::refreshView();
    const bool some = selectedCount_ > 0;
    // Preview and Send need a tick and a written body; Save needs only a tick.
    if (previewButton_) previewButton_->setEnabled(some && messageBody_.has_value());
    if (sendButton_) sendButton_->setEnabled(some && messageBody_.has_value());
    if (saveButton_) saveButton_->setEnabled(some);
    // Layout waits until the view has loaded; the enabling above does not.
    if (!isViewLoaded()) return;
    VTSMSComposeToolbar::layOut(*view(), bottomHeight(), toolbar_.get(), myTableView().get());
}

void VTSMSContactsViewController::reloadAndRefresh() {
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

// Without a navigation controller nothing is pushed. After the push the new screen's frame is set
// to this screen's frame.
void VTSMSContactsViewController::push(const std::shared_ptr<pf::ui::ViewController>& screen) {
    pf::ui::NavigationController* nav = navigationController();
    if (!nav) return;
    nav->pushViewController(screen, true);
    screen->view()->setFrame(view()->frame());
}

// --- Table ---------------------------------------------------------------------------

VTSMSContactsViewController::Section VTSMSContactsViewController::sectionAt(int section) const {
    // Section 0, and any negative index, is the message. With attachments, 1 is Attachments and 2
    // is Recipients; without them, 1 is Recipients. Any higher index also maps to Recipients.
    if (section <= 0) return Section::Message;
    if (supportAttachment_ && section == 1) return Section::Attachments;
    return Section::Recipients;
}

int VTSMSContactsViewController::numberOfSectionsInTableView(pf::ui::TableView&) { return supportAttachment_ ? 3 : 2; }

std::string VTSMSContactsViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    switch (sectionAt(section)) {
    case Section::Message: return tr("Message");
    case Section::Attachments: return tr("Attachments");
    case Section::Recipients: {
        // Who is left out is said where the list begins, not after its last row.
        if (leftOutCount_ == 0) return tr("Recipients");
        const std::string text = VTGroupMessages::getAllowEmailAddress()
                                     ? tr("%d ticked contacts are left out: they have neither a phone number nor an e-mail address.")
                                     : tr("%d ticked contacts are left out: they have no phone number.");
        return tr("Recipients") + "\n" + pf::format(text, leftOutCount_);
    }
    }
    return "";
}

int VTSMSContactsViewController::numberOfRowsInSection(pf::ui::TableView&, int section) {
    switch (sectionAt(section)) {
    case Section::Message: return 1;
    // One row per attachment plus the "Add Attachment" row at the end.
    case Section::Attachments: return static_cast<int>(smsAttachments_.size()) + 1;
    case Section::Recipients: return static_cast<int>(smsContacts_.size());
    }
    return 0;
}

double VTSMSContactsViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) {
    switch (sectionAt(indexPath.section)) {
    case Section::Message: {
        // The text is measured in a width 20 less than the view, at most 800 high, with a floor of
        // 48 and 20 added: a body measuring 20 high gives 68.
        const double width = std::max(0.0, view()->frame().width() - 20);
        const pf::ui::Size size = pf::ui::TextMetrics::boundingSize(getFinalMessageBody(), helvetica(17),
                                                                    {width, 800}, pf::ui::LineBreakMode::WordWrap);
        return std::max(size.height, 48.0) + 20;
    }
    case Section::Attachments:
        // Attachment rows are 74 high, and the trailing add row is 58.
        return indexPath.row < static_cast<int>(smsAttachments_.size()) ? kAttachmentRowHeight : kAddRowHeight;
    case Section::Recipients: return kRecipientRowHeight;
    }
    return kAddRowHeight;
}

void VTSMSContactsViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell,
                                                  const pf::ui::IndexPath& indexPath) {
    // The message row gets a white background, whatever the table style.
    if (sectionAt(indexPath.section) == Section::Message) cell.setBackgroundColor(Color::white());
}

std::shared_ptr<pf::ui::TableViewCell> VTSMSContactsViewController::cellForRow(pf::ui::TableView& table,
                                                                              const pf::ui::IndexPath& indexPath) {
    auto self = std::static_pointer_cast<VTSMSContactsViewController>(shared_from_this());
    // A negative row is read as row 0, so it cannot wrap around as a size_t.
    const std::size_t row = static_cast<std::size_t>(std::max(0, indexPath.row));
    switch (sectionAt(indexPath.section)) {
    case Section::Message: {
        auto cell = plainCell(table, "CellMessage");
        cell->textLabel()->setText(getFinalMessageBody());
        cell->textLabel()->setFont(helvetica(17));
        cell->textLabel()->setNumberOfLines(0);
        return cell;
    }
    case Section::Attachments: {
        // Both the trailing row and a null attachment show the "Add Attachment" row.
        if (row >= smsAttachments_.size() || !smsAttachments_[row]) {
            auto cell = plainCell(table, "CellAddAttachment");
            cell->imageView()->setImage(Image::named("vt_addIcon.png"));
            cell->textLabel()->setText(tr("Add Attachment"));
            return cell;
        }
        const VTGroupAttachment& attachment = *smsAttachments_[row];
        auto cell = std::dynamic_pointer_cast<AttachmentCell>(table.dequeueReusableCell(AttachmentCell::kIdentifier));
        if (!cell) cell = std::make_shared<AttachmentCell>();
        cell->deleteButton->setFrame({0, (kAttachmentRowHeight - kButtonSide) / 2, kButtonSide, kButtonSide});
        // The tag is 100 plus the row, and selectAttachmentAt subtracts the base to find the row
        // again.
        cell->deleteButton->setTag(kButtonTagBase + indexPath.row);
        // A reused cell still holds its earlier target; clearing it first keeps one target per
        // tap.
        cell->deleteButton->removeAllTargets();
        cell->deleteButton->addTarget(self, &VTSMSContactsViewController::selectAttachmentAt,
                                      pf::ui::ControlEvents::TouchUpInside);
        cell->imageView()->setImage(Image::named(attachment.thumbFilePath, {kThumbnailSide, kThumbnailSide}));
        cell->textLabel()->setText(attachment.title);
        std::string details;
        // A picture gets a one-line title and its size in kilobytes: 2,560,000 bytes gives 2500,
        // since the division is integer. The file's modified date follows when known. Other types
        // get a wrapping title and no details.
        if (attachment.type == VTGroupAttachment::kTypePicture) {
            cell->textLabel()->setNumberOfLines(1);
            if (auto file = VTContactsUtil::getFileAttr(attachment.filePath)) {
                details = VTContactsUtil::storage2String(static_cast<long long>(file->fileSize / 1024));
                if (file->modified)
                    details += "  " + pf::DateFormatter::withStyles(pf::DateFormatter::Style::Medium,
                                                                    pf::DateFormatter::Style::Medium)
                                          .stringFromDate(*file->modified);
            }
        } else {
            cell->textLabel()->setNumberOfLines(0);
        }
        // The text is set even when empty, so a reused cell loses the previous row's details.
        cell->detailTextLabel()->setText(details);
        return cell;
    }
    case Section::Recipients: {
        // A cell under this identifier that is not a RecipientCell fails the cast, and a new one
        // is made.
        auto cell = std::dynamic_pointer_cast<RecipientCell>(table.dequeueReusableCell(VTContactCell::kIdentifier));
        if (!cell) cell = std::make_shared<RecipientCell>();
        // A row past the list comes back as a blank cell, not an error.
        if (row >= smsContacts_.size()) return cell;
        const ContactEntry& entry = smsContacts_[row];
        // The tick button's tag follows the same scheme as the delete button (100 plus the row),
        // which selectContactAt relies on.
        cell->tickButton()->setTag(kButtonTagBase + indexPath.row);
        cell->tickButton()->removeAllTargets();
        cell->tickButton()->addTarget(self, &VTSMSContactsViewController::selectContactAt,
                                      pf::ui::ControlEvents::TouchUpInside);
        cell->setTicked(entry.checked);
        cell->showPictureOf(entry.contact ? entry.contact->contactId : "");
        cell->nameLabel()->setText(entry.contact ? entry.contact->shownName() : "");
        cell->detailLabel()->setText(entry.address());
        std::string localized;
        // The stored label is passed with the device language, and the text written into
        // `localized` is shown. A row without a label shows nothing there.
        if (!entry.label().empty())
            NativePropertyObject::shared().englishLabel(entry.label(), pf::Device::shared().language(), localized);
        cell->labelLabel->setText(localized);
        // The base row layout goes first, then the label is placed over it at the right, both for
        // the table's current width.
        cell->place(table.bounds().width(), true);
        cell->placeLabel(table.bounds().width());
        return cell;
    }
    }
    // Reached only if sectionAt gave a value the switch does not handle.
    return plainCell(table, "CellMessage");
}

void VTSMSContactsViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    // The row is deselected first, so it does not stay highlighted when a screen is pushed or
    // nothing happens.
    table.deselectRow(indexPath, true);
    const std::size_t row = static_cast<std::size_t>(std::max(0, indexPath.row));
    switch (sectionAt(indexPath.section)) {
    case Section::Message: {
        std::vector<std::string> tags;
        // The editor gets the tag names translated, in contactTags order; generateBodies later
        // maps those translated names back to the English keys.
        for (const std::string& key : contactTags()) tags.push_back(tr(key));
        auto editor = VTEditSMSBodyViewController::create();
        editor->setNavTitle(tr("Message Body"));
        // An unwritten body opens as empty text.
        editor->setMessageBody(messageBody_.value_or(""));
        editor->setTags(std::move(tags));
        editor->setAllowTemplate(true);
        // The editor reports Done or Cancel to this screen through its delegate.
        editor->setDelegate(compose::as<VTEditSMSBodyViewControllerDelegate>(*this));
        push(editor);
        return;
    }
    case Section::Attachments:
        // The add row opens the photos sheet, a picture row opens its preview, and a tap on any
        // other attachment type does nothing.
        if (row >= smsAttachments_.size()) {
            openPhotosSheet();
        } else if (smsAttachments_[row] && smsAttachments_[row]->type == VTGroupAttachment::kTypePicture) {
            previewAttachment(*smsAttachments_[row]);
        }
        return;
    case Section::Recipients: {
        if (row >= smsContacts_.size() || !smsContacts_[row].contact) return;
        std::shared_ptr<VTContact> contact = smsContacts_[row].contact;
        // The contact is looked up again by id; if it has left the address book, the user is told
        // and no card opens.
        std::optional<pf::addressbook::Contact> person = VTContactsDB::getPersonWithContactId(contact->contactId);
        if (!person) {
            NotifyWithErrorMessage(pf::format(tr("%@ is no longer in the address book."), contact->fullName));
            return;
        }
        // Remembered so viewWillAppear reads this contact again once the card is closed.
        pickedContact_ = contact;
        auto card = VTContactCard::make(std::move(*person),
                                       compose::as<pf::contactsui::ContactViewControllerDelegate>(*this));
        if (auto* nav = navigationController()) nav->pushViewController(card, true);
        return;
    }
    }
}

bool VTSMSContactsViewController::contactViewController_shouldPerformDefaultActionForContactProperty(
    pf::contactsui::ContactViewController&, const pf::contactsui::ContactProperty&) {
    // The card may carry out its default action for any property tapped.
    return true;
}

void VTSMSContactsViewController::contactViewController_didCompleteWithContact(
    pf::contactsui::ContactViewController&, const std::optional<pf::addressbook::Contact>& contact) {
    // Only logged; the reread happens in viewWillAppear.
    pf::log(pf::LogLevel::Debug, "contact card done: " + (contact ? contact->identifier() : std::string("cancelled")));
}

// --- Ticks ---------------------------------------------------------------------------

void VTSMSContactsViewController::selectContactAt(pf::ui::Button& button) {
    // Tag 103 gives row 3. A tag below 100, or a row past the list, is ignored.
    const int row = button.tag() - kButtonTagBase;
    if (button.tag() < kButtonTagBase || row >= static_cast<int>(smsContacts_.size())) return;
    ContactEntry& entry = smsContacts_[static_cast<std::size_t>(row)];
    // Flipping the flag and moving the count by one together keep selectedCount_ equal to the
    // number of ticked rows.
    entry.checked = !entry.checked;
    selectedCount_ += entry.checked ? 1 : -1;
    modifiedSinceLastSave_ = true;
    reloadAndRefresh();
}

void VTSMSContactsViewController::toolbarSelectAllAction() {
    // If any row is unticked, all are ticked; if all are ticked, all are cleared. 3/5 becomes 5/5,
    // and 5/5 becomes 0/5. An empty list counts as all ticked and stays 0/0.
    const bool all = selectedCount_ != static_cast<int>(smsContacts_.size());
    for (auto& entry : smsContacts_) entry.checked = all;
    selectedCount_ = all ? static_cast<int>(smsContacts_.size()) : 0;
    modifiedSinceLastSave_ = true;
    reloadAndRefresh();
}

// --- Body ----------------------------------------------------------------------------

void VTSMSContactsViewController::vtEditSMSBodyViewControllerDone(VTEditSMSBodyViewController& editor) {
    // Nothing is stored when the text is unchanged. The first Done, even with empty text, does
    // store a body, which lets Preview and Send enable.
    if (!messageBody_ || editor.messageBody() != *messageBody_) {
        messageBody_ = editor.messageBody();
        modifiedSinceLastSave_ = true;
        pf::UserDefaults& defaults = pf::UserDefaults::standard();
        defaults.setString(*messageBody_, kMessageBodyKey);
        // The new body stays in use on the screen even when the defaults could not be written; the
        // user is only told.
        if (!defaults.synchronize()) NotifyWithErrorMessage(tr("The message could not be kept for the next time."));
        reloadAndRefresh();
    }
    pf::ui::NavigationController* nav = navigationController();
    // The pop happens only when this editor is on top, so no other screen is popped.
    if (nav && nav->topViewController().get() == &editor) nav->popViewController(true);
}

void VTSMSContactsViewController::vtEditSMSBodyViewControllerCancel(VTEditSMSBodyViewController& editor) {
    pf::ui::NavigationController* nav = navigationController();
    if (nav && nav->topViewController().get() == &editor) nav->popViewController(true);
}

std::string VTSMSContactsViewController::getFinalMessageBody() const {
    // A throwaway message holding the current attachments supplies the location titles and map
    // links; the tags stay unfilled.
    VTGroupMessage block;
    block.attachments = smsAttachments_;
    return block.getFinalMessageBodyWithURLType(VTGroupMessages::getDefaultMapURLType(), messageBody_.value_or(""));
}

std::optional<std::vector<std::string>> VTSMSContactsViewController::generateBodies(
    const std::vector<ContactEntry>& entries) const {
    // Each tag matches under its name in the user's language, blanks and
    // case aside.
    std::vector<std::pair<std::string, std::string>> names;  // translated name, English key
    // Each English key is paired with its translated name, and keyOf returns the first key whose
    // name matches the tag with spaces ignored.
    for (const char* key : {"NickName", "FirstName", "MiddleName", "LastName", "JobTitle", "NickOrFirstName"})
        names.emplace_back(tr(key), key);
    auto keyOf = [&names](const std::string& tag) -> std::optional<std::string> {
        for (const auto& [name, key] : names)
            if (VTContactsUtil::spaceInsensitiveCompare(tag, name) == 0) return key;
        return std::nullopt;
    };
    const std::string body = messageBody_.value_or("");
    const std::vector<std::string> tags = VTContactsUtil::getAllTagsFrom(body);
    // If no tag in the body is a contact tag, there are no per-entry bodies; callers then show the
    // one final body.
    if (std::none_of(tags.begin(), tags.end(), [&](const std::string& tag) { return keyOf(tag).has_value(); }))
        return std::nullopt;
    // The block and URL type are set up once and reused for every entry.
    VTGroupMessage block;
    block.attachments = smsAttachments_;
    const std::string urlType = VTGroupMessages::getDefaultMapURLType();
    std::vector<std::string> bodies;
    bodies.reserve(entries.size());
    for (const ContactEntry& entry : entries) {
        // One pass over the body: a value holding a tag stays as it is. The
        // location links come after, untouched.
        const std::string filled = VTSMSHandOver::fillTags(body, [&](const std::string& tag) -> std::optional<std::string> {
            // An unknown tag name, or an entry without a contact, gives nullopt.
            const std::optional<std::string> key = keyOf(tag);
            if (!key || !entry.contact) return std::nullopt;
            return valueOfTag(*key, *entry.contact);
        });
        bodies.push_back(block.getFinalMessageBodyWithURLType(urlType, filled));
    }
    return bodies;
}

std::vector<bool> VTSMSContactsViewController::duplicateFlags(const std::vector<ContactEntry>& entries,
                                                              const std::optional<std::vector<std::string>>& bodies) {
    // Addresses are listed in entry order, so the returned flags line up with `entries` index by
    // index.
    std::vector<std::string> addresses;
    addresses.reserve(entries.size());
    for (const auto& entry : entries) addresses.push_back(entry.address());
    return VTSMSHandOver::duplicateFlags(addresses, {}, bodies);
}

// Ticked rows whose number or address has since gone empty are dropped; the rest keep row order.
std::vector<VTSMSContactsViewController::ContactEntry> VTSMSContactsViewController::tickedEntries() const {
    std::vector<ContactEntry> out;
    for (const auto& entry : smsContacts_)
        if (entry.checked && !entry.address().empty()) out.push_back(entry);
    return out;
}

// --- Preview -------------------------------------------------------------------------

std::vector<std::shared_ptr<VTContactPreviewEntry>> VTSMSContactsViewController::previewEntries(
    const std::vector<ContactEntry>& entries) const {
    // Each preview row carries the same contact and indexes as its entry.
    std::vector<std::shared_ptr<VTContactPreviewEntry>> out;
    for (const auto& entry : entries)
        out.push_back(std::make_shared<VTContactPreviewEntry>(entry.contact, entry.phoneIndex, entry.emailIndex));
    return out;
}

void VTSMSContactsViewController::toolbarPreviewAction() {
    const std::vector<ContactEntry> entries = tickedEntries();
    // With no ticked entry that has an address, no preview opens.
    if (entries.empty()) return;
    auto preview = std::make_shared<VTSMSPreviewViewController>();
    preview->setNavTitle(tr("Preview"));
    VTSMSPreviewViewController::Contacts rows;
    for (const auto& entry : previewEntries(entries)) rows.push_back(entry);
    preview->setSmsContacts(std::move(rows));
    // The bodies are made once and serve both the duplicate flags and the preview.
    std::optional<std::vector<std::string>> bodies = generateBodies(entries);
    preview->setSmsDuplicates(duplicateFlags(entries, bodies));
    // Without per-entry bodies, the preview gets the single final body, and setSmsBodies receives
    // nullopt.
    if (!bodies) preview->setSmsBody(getFinalMessageBody());
    preview->setSmsBodies(std::move(bodies));
    push(preview);
}
