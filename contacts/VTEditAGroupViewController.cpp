/*
 * Edits one contact group: its name, the account it belongs to, and its members, then writes the
 * result through VTContactsDB as a new group or an update of groupId_. viewDidLoad builds the Save
 * and Cancel buttons, a Delete footer for an existing group, and the name field, then initData
 * loads the candidate contacts and marks the current members through their `selectedTemp` flag.
 * The contacts section's first row pushes a VTContactsViewController picker over those candidates,
 * which reports each tick back through the delegate call that updates or appends to contacts_;
 * viewWillAppear then re-sorts, recounts and re-enables Save. Save stores only the contacts whose
 * `selectedTemp` is set, and Cancel asks first when something changed.
 */
#include "contacts/VTEditAGroupViewController.h"

#include <algorithm>

#include "compose/ComposeSupport.h"
#include "contacts/VTAddressBook.h"
#include "contacts/VTAllContacts.h"
#include "contacts/VTContact.h"
#include "contacts/VTContactCard.h"
#include "contacts/VTContactCell.h"
#include "contacts/VTContactsDB.h"
#include "contacts/VTContactsViewController.h"
#include "contacts/VTSource.h"
#include "core/util/Translate.h"
#include "platform/contactsui/ContactViewController.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "shell/ui/VTHighlightLabel.h"

using pf::ui::Color;
using pf::ui::Image;

namespace {

// Every row of every section uses this one height, as heightForRow shows.
constexpr double kRowHeight = 58;
// Height of the footer view that holds the Delete Group button, which only an existing group gets.
constexpr double kFooterHeight = 56;

// A name as it is saved: without blanks and tabs at its ends.
std::string trimmedName(const std::string& text) { return pf::trim(text, pf::CharacterSet::Whitespace); }

}  // namespace

// With no back button, the only ways off this screen are Save, Cancel, or a successful delete, so
// changes are never dropped without Cancel's question.
VTEditAGroupViewController::VTEditAGroupViewController() { navigationItem().hidesBackButton = true; }

VTEditAGroupViewController::~VTEditAGroupViewController() = default;

// --- Life cycle ----------------------------------------------------------------------

void VTEditAGroupViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    // The controller registers itself as the target of its buttons and the name field, so it needs
    // a shared pointer to itself.
    auto self = std::static_pointer_cast<VTEditAGroupViewController>(shared_from_this());
    saveButton_ = pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::Save, self,
                                                &VTEditAGroupViewController::selectSaveAction);
    navigationItem().rightBarButtonItem = saveButton_;
    navigationItem().leftBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Cancel, self, &VTEditAGroupViewController::selectCancelAction);

    // Only an existing group can be deleted, and only it loads its source from groupId_; initData
    // below depends on groupSource_ being set first.
    if (!isNew_) {
        auto footer = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, view()->frame().width(), kFooterHeight});
        deleteButton_ = std::make_shared<pf::ui::Button>(pf::ui::ButtonType::System);
        deleteButton_->setTitle(tr("Delete Group"));
        deleteButton_->titleLabel()->setFont(pf::ui::Font::boldSystem(19));
        deleteButton_->addTarget(self, &VTEditAGroupViewController::clickDeleteGroupButton,
                                 pf::ui::ControlEvents::TouchUpInside);
        footer->addSubview(deleteButton_);
        if (myTableView()) myTableView()->setTableFooterView(footer);
        groupSource_ = VTContactsDB::getSourceWithGroupId(groupId_);
    }
    groupNameTextField_ = std::make_shared<pf::ui::TextField>(pf::ui::Rect{10, 7, view()->frame().width() - 20, 30});
    groupNameTextField_->setBorderStyle(pf::ui::TextBorderStyle::None);
    groupNameTextField_->setClearButtonMode(pf::ui::TextFieldViewMode::WhileEditing);
    groupNameTextField_->setPlaceholder(tr("Input group name"));
    groupNameTextField_->setText(groupName_);
    groupNameTextField_->addTarget(self, &VTEditAGroupViewController::groupNameDidChange,
                                   pf::ui::ControlEvents::EditingChanged);
    // initData has to run before enableSaveButton, because the button's state depends on the
    // selectedCount_ that initData sets.
    initData();
    enableSaveButton();
}

void VTEditAGroupViewController::initData() {
    if (groupSource_)
        allContacts_ = VTContactsDB::getContactsWithSourceId(groupSource_->sourceId).value_or(ContactList{});
    else
        allContacts_ = VTContactsDB::getAllContacts();
    // The picker's ticks are this editor's alone: an earlier editor's go.
    for (const auto& contact : allContacts_)
        if (contact) contact->selectedTemp = false;
    // Every member starts out ticked, so the count is the full member list; for example, a group
    // of 5 gives 5 and enables Save once a name is present.
    selectedCount_ = static_cast<int>(contacts_.size());
    for (const auto& contact : contacts_)
        if (contact) contact->selectedTemp = true;
}

void VTEditAGroupViewController::viewWillAppear(bool animated) {
    VTBaseViewController::viewWillAppear(animated);
    refreshView();
    // The flag is set only when the picker reported a tick since it was pushed, so a plain return
    // from a contact card does not re-sort the list.
    if (contactsUpdatedThisTime_) {
        VTContactsDB::shared()->allContacts()->sortByName(contacts_);
        if (myTableView()) myTableView()->reloadData();
    }
    // Set by didSelectRow before a contact card is pushed; its record is read again so that edits
    // made on the card show, and it is cleared so this happens only once.
    if (pickedContact_) {
        VTContactsDB::updateContact(pickedContact_);
        pickedContact_.reset();
        if (myTableView()) myTableView()->reloadData();
    }
    // The count is rebuilt from the flags, because while the picker was on screen members may have
    // been unticked or added without this screen counting them.
    selectedCount_ = static_cast<int>(
        std::count_if(contacts_.begin(), contacts_.end(), [](const auto& c) { return c && c->selectedTemp; }));
    enableSaveButton();
}

void VTEditAGroupViewController::refreshView() {
    VTBaseViewController::refreshView();
    // It returns before the view is loaded, because the frames below are sized from the view.
    if (!isViewLoaded()) return;
    if (myTableView()) myTableView()->setFrame(view()->bounds());
    // The button keeps a 20-point inset on each side, so a 320-wide view gives a 280-wide button;
    // the width never drops below zero.
    if (deleteButton_) deleteButton_->setFrame({20, 10, std::max(0.0, view()->frame().width() - 40), 36});
}

void VTEditAGroupViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                           double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    refreshView();
}

void VTEditAGroupViewController::scrollViewWillBeginDragging(pf::ui::ScrollView&) {
    // Dragging the list ends name editing, which hides the keyboard.
    if (groupNameTextField_) groupNameTextField_->resignFirstResponder();
}

// --- Saving --------------------------------------------------------------------------

void VTEditAGroupViewController::enableSaveButton() {
    // Save needs at least one ticked member and a name that is not empty once trimmed; for
    // example, a name of "  " with 3 ticked members leaves Save disabled.
    bool enabled = selectedCount_ != 0;
    if (groupNameTextField_) enabled = enabled && !trimmedName(groupNameTextField_->text()).empty();
    if (saveButton_) saveButton_->setEnabled(enabled);
}

bool VTEditAGroupViewController::isModified() const {
    // The raw field text is compared, not the trimmed one, so adding only a trailing blank still
    // counts as a change and makes Cancel ask.
    return contactsUpdated_ || (groupNameTextField_ && groupNameTextField_->text() != groupName_);
}

void VTEditAGroupViewController::groupNameDidChange() { enableSaveButton(); }

void VTEditAGroupViewController::selectSaveAction() {
    // The name is checked again here, since Save can only be enabled with a non-empty name but
    // this method can also be reached another way.
    const std::string name = groupNameTextField_ ? trimmedName(groupNameTextField_->text()) : trimmedName(groupName_);
    if (name.empty()) return;
    // Contacts unticked in the picker stay in contacts_ with the flag off, so only the ticked ones
    // go into the saved member list.
    std::vector<std::string> ids;
    for (const auto& contact : contacts_)
        if (contact && contact->selectedTemp) ids.push_back(contact->contactId);
    pf::Error error;
    const bool saved = isNew_ ? VTContactsDB::addGroupWithName(name, ids, groupSource_, &error)
                              : VTContactsDB::updateGroupWithId(groupId_, name, ids, &error);
    if (!saved) {
        // Nothing was written, and the lists show so; the editor keeps what
        // the user made, for another try or Cancel.
        NotifyWithErrorMessage(pf::format(tr("The group could not be saved: %@"), error.localizedDescription));
        return;
    }
    pop();
}

void VTEditAGroupViewController::selectCancelAction() {
    // With nothing changed, Cancel leaves at once; otherwise a sheet offers to discard, and the
    // choice comes back in actionSheetDidDismissWithButtonIndex.
    if (!isModified()) {
        pop();
        return;
    }
    auto sheet = std::make_shared<pf::ui::ActionSheet>("", compose::as<pf::ui::ActionSheetDelegate>(*this),
                                                       tr("Cancel"), tr("Discard changes"));
    // The tag tells the shared dismissal handler whether this sheet is about discarding or
    // deleting.
    sheet->setTag(kDiscardSheetTag);
    sheet->showInView(*view());
}

void VTEditAGroupViewController::clickDeleteGroupButton() {
    auto sheet = std::make_shared<pf::ui::ActionSheet>("", compose::as<pf::ui::ActionSheetDelegate>(*this),
                                                       tr("Cancel"), tr("Delete Group"));
    sheet->setTag(kDeleteSheetTag);
    sheet->showInView(*view());
}

void VTEditAGroupViewController::deleteGroup() {
    pf::Error error;
    // On failure the notice is shown and the editor stays open; the group screen is left only
    // after the delete succeeded.
    if (!VTContactsDB::deleteGroupWithId(groupId_, &error)) {
        NotifyWithErrorMessage(pf::format(tr("The group could not be deleted: %@"), error.localizedDescription));
        return;
    }
    pop();
}

void VTEditAGroupViewController::actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet, int buttonIndex) {
    // Only the destructive button acts: both Cancel and a dismissal without a choice leave
    // everything as it was.
    if (buttonIndex != sheet.destructiveButtonIndex()) return;
    if (sheet.tag() == kDiscardSheetTag) pop();
    else if (sheet.tag() == kDeleteSheetTag) deleteGroup();
}

void VTEditAGroupViewController::pop() {
    // It pops only while this editor is the top screen, so a late call made while the picker or a
    // card is on top does not close someone else's screen.
    if (auto* nav = navigationController(); nav && nav->topViewController().get() == this) nav->popViewController(true);
}

// --- Members -------------------------------------------------------------------------

void VTEditAGroupViewController::selectContactAt(pf::ui::Button& button) {
    // The tag holds kTickTagBase plus the index in contacts_, which is the row minus one; for
    // example, row 3 gives tag kTickTagBase + 2 and index 2. An index out of range is ignored.
    const int index = button.tag() - kTickTagBase;
    if (index < 0 || index >= static_cast<int>(contacts_.size())) return;
    const auto& contact = contacts_[static_cast<std::size_t>(index)];
    if (!contact) return;
    // The count is adjusted before the flag flips: a ticked contact lowers it by one, and an
    // unticked one raises it.
    selectedCount_ += contact->selectedTemp ? -1 : 1;
    contact->selectedTemp = !contact->selectedTemp;
    enableSaveButton();
    if (myTableView()) myTableView()->reloadData();
    // This edit is recorded for isModified only; it leaves contactsUpdatedThisTime_ alone, since a
    // tap on this screen needs no re-sort.
    contactsUpdated_ = true;
}

void VTEditAGroupViewController::vtContactsViewController_contactId_selected(VTContactsViewController&,
                                                                             const std::string& contactId,
                                                                             bool selected) {
    // A contact already in the list just takes the new tick state; one that is not is looked up in
    // the database and appended, so an unknown id changes nothing in the list.
    auto entry = std::find_if(contacts_.begin(), contacts_.end(),
                              [&](const auto& c) { return c && c->contactId == contactId; });
    if (entry != contacts_.end()) {
        (*entry)->selectedTemp = selected;
    } else if (auto contact = VTContactsDB::getContactWithId(contactId)) {
        contact->selectedTemp = selected;
        contacts_.push_back(contact);
    }
    contactsUpdated_ = true;
    contactsUpdatedThisTime_ = true;
}

// --- Table ---------------------------------------------------------------------------

std::string VTEditAGroupViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    switch (section) {
    case kNameSection: return tr("Group Name");
    case kAccountSection: return tr("Account");
    // The count is of every listed contact, the unticked ones included.
    default: return pf::format("%@ (%d)", tr("Contacts"), static_cast<int>(contacts_.size()));
    }
}

int VTEditAGroupViewController::numberOfRowsInSection(pf::ui::TableView&, int section) {
    // The contacts section has one extra row, the Add Contacts row at row 0, and every other
    // section has a single row.
    return section == kContactsSection ? static_cast<int>(contacts_.size()) + 1 : 1;
}

double VTEditAGroupViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) { return kRowHeight; }

void VTEditAGroupViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell,
                                                 const pf::ui::IndexPath&) {
    cell.setBackgroundColor(Color::white());
}

std::shared_ptr<pf::ui::TableViewCell> VTEditAGroupViewController::cellForRow(pf::ui::TableView& table,
                                                                             const pf::ui::IndexPath& indexPath) {
    auto plain = [&table](const char* identifier, pf::ui::TableViewCellStyle style) {
        auto cell = table.dequeueReusableCell(identifier);
        if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(style, identifier);
        return cell;
    };
    if (indexPath.section == kNameSection) {
        auto cell = plain("GroupName", pf::ui::TableViewCellStyle::Default);
        cell->setSelectionStyle(pf::ui::TableViewCellSelectionStyle::None);
        // A single text field exists, and it is moved into whichever cell is dequeued for this
        // section; the check stops it from being removed and re-added to the same cell.
        if (groupNameTextField_ && groupNameTextField_->superview() != cell->contentView().get()) {
            groupNameTextField_->removeFromSuperview();
            cell->contentView()->addSubview(groupNameTextField_);
        }
        if (groupNameTextField_) groupNameTextField_->setFrame({10, 7, std::max(0.0, table.bounds().width() - 20), 44});
        return cell;
    }
    if (indexPath.section == kAccountSection) {
        auto cell = plain("AccountName", pf::ui::TableViewCellStyle::Subtitle);
        cell->setSelectionStyle(pf::ui::TableViewCellSelectionStyle::None);
        // Without a source, the group belongs to the app's own contacts, and both lines show that.
        cell->textLabel()->setText(groupSource_ ? groupSource_->getLocalizedName() : VTSource::getInAppSourceLocalizedName());
        cell->detailTextLabel()->setText(groupSource_ ? groupSource_->getLocalizedType()
                                                      : VTSource::getInAppSourceLocalizedType());
        return cell;
    }
    if (indexPath.row == 0) {
        auto cell = plain("Add Contacts", pf::ui::TableViewCellStyle::Default);
        cell->imageView()->setImage(Image::named("vt_addIcon.png"));
        cell->imageView()->setTag(30);
        cell->textLabel()->setText(tr("Add Contacts"));
        cell->textLabel()->setTag(31);
        cell->textLabel()->setTextColor(Color::rgb(0, 0, 1));
        cell->textLabel()->setFont(pf::ui::Font::named("Helvetica", 16));
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<VTContactCell>(table.dequeueReusableCell(VTContactCell::kIdentifier));
    if (!cell) cell = std::make_shared<VTContactCell>();
    // Row 0 is the Add Contacts row, so the contact rows are shifted by one; a row past the list,
    // or a null entry, gets an empty cell.
    const int index = indexPath.row - 1;
    if (index >= static_cast<int>(contacts_.size()) || !contacts_[static_cast<std::size_t>(index)]) return cell;
    const VTContact& contact = *contacts_[static_cast<std::size_t>(index)];
    auto self = std::static_pointer_cast<VTEditAGroupViewController>(shared_from_this());
    cell->tickButton()->setTag(kTickTagBase + index);
    // Reused cells still carry the targets of their last row, so these are cleared first;
    // otherwise one tap could reach selectContactAt more than once.
    cell->tickButton()->removeAllTargets();
    cell->tickButton()->addTarget(self, &VTEditAGroupViewController::selectContactAt,
                                  pf::ui::ControlEvents::TouchUpInside);
    cell->setTicked(contact.selectedTemp);
    cell->showPictureOf(contact.contactId);
    cell->nameLabel()->setText(contact.fullName);
    cell->detailLabel()->setText(contact.company);
    // The second argument is set on every call here; what it does is not shown in this file.
    cell->place(table.bounds().width(), true);
    return cell;
}

void VTEditAGroupViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    if (indexPath.section != kContactsSection) return;
    pf::ui::NavigationController* nav = navigationController();
    if (!nav) return;
    if (indexPath.row == 0) {
        auto picker = std::make_shared<VTContactsViewController>();
        picker->setContacts(allContacts_);
        // The picker searches the index file of the group's account, or the all-contacts index
        // when there is no source, so its search matches the candidate list it is given.
        picker->setSearchIndexName(groupSource_ ? groupSource_->indexFilePath
                                                : VTContactsDB::getAllContactsIndexFilePath());
        picker->setNavTitle(groupSource_ ? groupSource_->getLocalizedName() : tr("All Contacts"));
        picker->setDelegate(compose::as<VTContactsViewControllerDelegate>(*this));
        picker->setShowSelectAllButton(false);
        // The picker ticks through `selectedTemp` instead of the shared `selected` flag, and its
        // select-all button is hidden.
        picker->setSelectedTempUsed(true);
        // The flag is cleared as the picker goes up, so viewWillAppear re-sorts only if the picker
        // reported a tick.
        contactsUpdatedThisTime_ = false;
        nav->pushViewController(picker, true);
        return;
    }
    const std::size_t index = static_cast<std::size_t>(indexPath.row - 1);
    if (index >= contacts_.size() || !contacts_[index]) return;
    // Kept so that viewWillAppear reads the contact again once the card is closed.
    pickedContact_ = contacts_[index];
    std::optional<pf::addressbook::Contact> person = VTContactsDB::getPersonWithContactId(pickedContact_->contactId);
    // A contact that is no longer in the address book gets a notice in place of a card, and
    // pickedContact_ is cleared so nothing is read again later.
    if (!person) {
        NotifyWithErrorMessage(pf::format(tr("%@ is no longer in the address book."), pickedContact_->fullName));
        pickedContact_.reset();
        return;
    }
    auto card = VTContactCard::make(std::move(*person),
                                   compose::as<pf::contactsui::ContactViewControllerDelegate>(*this));
    nav->pushViewController(card, true);
}

bool VTEditAGroupViewController::contactViewController_shouldPerformDefaultActionForContactProperty(
    pf::contactsui::ContactViewController&, const pf::contactsui::ContactProperty&) {
    // Returning false means a tap on a property on the card does not run its default action.
    return false;
}

void VTEditAGroupViewController::contactViewController_didCompleteWithContact(
    pf::contactsui::ContactViewController&, const std::optional<pf::addressbook::Contact>& contact) {
    // Closing the card only writes a debug log line; the record is read again later, in
    // viewWillAppear.
    pf::log(pf::LogLevel::Debug, "contact card done: " + (contact ? contact->identifier() : std::string("cancelled")));
}
