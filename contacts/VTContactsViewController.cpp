/*
 * Shows a list of contacts under a search bar. Rows come from contacts_ when nothing is typed and
 * from the current index's hits while text is typed. Ticks are read from and written to the
 * facade's shared records, looked up by id, not the list's own copies; selectedCount_ drives the
 * subtitle, the select-all button and whether the toolbar shows. Tapping a row pushes the address
 * book's card for that contact. Deleting runs under a progress HUD: it marks the ticked contacts
 * and saves them in batches, and the Deletion outcome shared with that task decides in
 * hudWasHidden whether the screen pops quietly or reports what was kept.
 */
#include "contacts/VTContactsViewController.h"

#include <algorithm>
#include <cassert>

#include "compose/ComposeSupport.h"
#include "contacts/NativePropertyObject.h"
#include "contacts/VTAddressBook.h"
#include "contacts/VTAllContacts.h"
#include "contacts/VTContact.h"
#include "contacts/VTContactCard.h"
#include "contacts/VTContactCell.h"
#include "contacts/VTContactsDB.h"
#include "contacts/VTSearchListParts.h"
#include "core/search/VTSearchHit.h"
#include "core/search/VTSearchIndex.h"
#include "core/search/VTSearchResult.h"
#include "core/util/Translate.h"
#include "core/util/VTContactsUtil.h"
#include "platform/contactsui/ContactViewController.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "shell/ui/POProgressHUD.h"
#include "shell/ui/VTHighlightLabel.h"

using pf::ui::Color;
using pf::ui::Image;
using pf::ui::Rect;

namespace {

// The toolbar's height in portrait; refreshView uses kLandscapeToolbarHeight when the status bar
// is in landscape.
constexpr double kToolbarHeight = 44;
constexpr double kLandscapeToolbarHeight = 32;

// Reads the status bar's orientation, not the device's, so the toolbar follows the interface as
// laid out.
bool landscape() { return pf::ui::isLandscape(pf::ui::Application::shared().statusBarOrientation()); }

}  // namespace

VTContactsViewController::VTContactsViewController() = default;

VTContactsViewController::~VTContactsViewController() = default;

// --- Life cycle ----------------------------------------------------------------------

void VTContactsViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    auto self = std::static_pointer_cast<VTContactsViewController>(shared_from_this());
    // A named index already built by a reload is opened as it is; without a name, a private index
    // is rebuilt from scratch out of contacts_, so a list that is not All Contacts searches only
    // its own rows.
    if (!searchIndexName_.empty()) {
        index_ = VTSearchIndex::createWithExistName(searchIndexName_, compose::as<VTSearchIndexDelegate>(*this),
                                                    "VTContact");
    } else {
        // The old private index is deleted first, so entries of a previous list's contacts cannot
        // come back as hits.
        VTSearchIndex::deleteIndex(kIndexName);
        index_ = VTSearchIndex::createWithName(kIndexName, compose::as<VTSearchIndexDelegate>(*this), "VTContact");
        if (index_) {
            for (const auto& contact : contacts_)
                if (contact) index_->setEntry(*contact);
            // Entries only become searchable after publishChanges, so this runs once, after all of
            // them are set.
            index_->publishChanges();
        }
    }
    // Any earlier result and hits refer to an index that has just been replaced, so they are
    // dropped.
    searchResult_.reset();
    hits_.clear();

    mySearchBar_ = VTSearchListParts::makeSearchBar(view()->frame().width(), kSearchBarHeight,
                                                    compose::as<pf::ui::SearchBarDelegate>(*this));
    view()->addSubview(mySearchBar_);

    tableFooterLabel_ = VTSearchListParts::addFooterLabel(myTableView().get(), view()->frame().width());
    tableFooterLabel_->setTextColor(Color::black());
    tableFooterLabel_->setNumberOfLines(0);

    // Counts ticks on the list's own records, using selectedTemp or selected as selectedTempUsed_
    // chooses; every later change to selectedCount_ is incremental from this starting value.
    selectedCount_ = static_cast<int>(std::count_if(contacts_.begin(), contacts_.end(), [this](const auto& c) {
        return c && (selectedTempUsed_ ? c->selectedTemp : c->selected);
    }));
    if (showSelectAllButton_) {
        selectAllButton_ = pf::ui::BarButtonItem::create(Image::named(kSelectAllImage), pf::ui::BarButtonItemStyle::Plain,
                                                         self, &VTContactsViewController::selectAllAction);
        navigationItem().rightBarButtonItem = selectAllButton_;
    }
    createToolbar();
    refreshView();
}

void VTContactsViewController::viewWillAppear(bool animated) {
    VTBaseViewController::viewWillAppear(animated);
    // Keyboard events show or hide the navigation bar and the Cancel button while the search field
    // is being edited.
    observeNotification(pf::ui::kKeyboardDidShowNotification, [this](const pf::Notification&) { keyboardDidShow(); });
    observeNotification(pf::ui::kKeyboardWillHideNotification, [this](const pf::Notification&) { keyboardDidHide(); });
    refreshView();
    // On return from a pushed screen while text is still typed, the navigation bar and Cancel are
    // restored.
    if (mySearchBar_ && searching()) {
        if (auto* nav = navigationController()) nav->setNavigationBarHidden(false);
        mySearchBar_->setShowsCancelButton(true, true);
    }
    // A contact picked elsewhere is read again into its record, and the table is reloaded so the
    // row shows the new data. It is then dropped so this happens once.
    if (pickedContact_) {
        VTContactsDB::updateContact(pickedContact_);
        pickedContact_.reset();
        if (myTableView()) myTableView()->reloadData();
    }
}

void VTContactsViewController::viewDidAppear(bool animated) {
    VTBaseViewController::viewDidAppear(animated);
    refreshView();
}

void VTContactsViewController::viewWillDisappear(bool animated) {
    VTBaseViewController::viewWillDisappear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false);
}

void VTContactsViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                         double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    refreshView();
}

// --- Layout --------------------------------------------------------------------------

void VTContactsViewController::createToolbar() {
    // No images means no toolbar at all; refreshView then gives the table the whole height down to
    // the bottom.
    if (toolbarButtonImages_.empty()) return;
    // Rebuilding removes the previous bar first, so at most one toolbar is in the view.
    if (toolbar_) toolbar_->removeFromSuperview();
    toolbar_ = std::make_shared<pf::ui::Toolbar>();
    toolbar_->setTranslucent(false);
    if (VTContactsUtil::belowOS7()) {
        toolbar_->setBarStyle(pf::ui::BarStyle::Black);
    } else {
        toolbar_->setTintColor(Color::rgb255(0, 122, 255));
        toolbar_->setBarTintColor(Color::grey(248.0 / 255));
        toolbar_->setBarStyle(pf::ui::BarStyle::Default);
    }
    auto self = std::static_pointer_cast<VTContactsViewController>(shared_from_this());
    std::vector<std::shared_ptr<pf::ui::BarButtonItem>> items;
    for (std::size_t i = 0; i < toolbarButtonImages_.size(); ++i) {
        // Flexible spaces go only between buttons, spreading them evenly across the bar.
        if (i > 0) items.push_back(pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::FlexibleSpace));
        auto button = pf::ui::BarButtonItem::create(toolbarButtonImages_[i], pf::ui::BarButtonItemStyle::Plain, self,
                                                    &VTContactsViewController::toolbarButtonAction);
        // The tag is the button's position; toolbarButtonAction hands it to the delegate as the
        // button index.
        button->setTag(static_cast<int>(i));
        if (i < toolbarButtonLabels_.size()) button->setAccessibilityLabel(toolbarButtonLabels_[i]);
        items.push_back(button);
    }
    toolbar_->setItems(items);
    view()->addSubview(toolbar_);
}

void VTContactsViewController::refreshView() {
    const int listed = static_cast<int>(contacts_.size());
    // The footer only counts the full list; while searching it is left to numberOfRowsInSection,
    // which blanks it.
    if (tableFooterLabel_ && !searching()) tableFooterLabel_->setText(pf::format(tr("%d contacts"), listed));
    // Ticks show as "ticked/listed", e.g. 3 ticked of 10 listed gives "3/10"; with no ticks the
    // subtitle is removed.
    setNavSubTitle(selectedCount_ > 0 ? std::optional<std::string>(pf::format("%d/%d", selectedCount_, listed))
                                      : std::nullopt);
    if (selectAllButton_) {
        // When every listed contact is ticked, the button offers to clear them all; otherwise it
        // offers to tick them all, matching selectAllAction.
        const bool all = selectedCount_ == listed;
        selectAllButton_->setImage(Image::named(all ? kDeselectAllImage : kSelectAllImage));
        selectAllButton_->setAccessibilityLabel(tr(all ? "Deselect All" : "Select All"));
    }
    VTBaseViewController::refreshView();
    // Text and buttons above are updated even before the view is loaded; frames are set only once
    // the search bar exists.
    if (!isViewLoaded() || !mySearchBar_) return;

    const Rect frame = view()->frame();
    // Example: a 600-point view with a bottomHeight of 50 gives bottom 550; a portrait toolbar
    // then sits at 506, 44 high, and the table ends at 506.
    const double bottom = std::max(0.0, frame.height() - bottomHeight());
    double tableBottom = bottom;
    if (toolbar_) {
        const double barHeight = landscape() ? kLandscapeToolbarHeight : kToolbarHeight;
        toolbar_->setFrame({0, std::max(0.0, bottom - barHeight), frame.width(), barHeight});
        // The toolbar's actions apply to ticked contacts, so it is hidden when none are ticked,
        // and the table then reaches down to bottom.
        toolbar_->setHidden(selectedCount_ == 0);
        if (!toolbar_->isHidden()) tableBottom = toolbar_->frame().minY();
    }
    mySearchBar_->setFrame({0, 0, frame.width(), kSearchBarHeight});
    if (myTableView())
        myTableView()->setFrame({0, kSearchBarHeight, frame.width(), std::max(0.0, tableBottom - kSearchBarHeight)});
    if (tableFooterLabel_) tableFooterLabel_->setFrame({10, 5, std::max(0.0, frame.width() - 20), 20});
}

void VTContactsViewController::reloadAndRefresh() {
    if (myTableView()) myTableView()->reloadData();
    refreshView();
}

// --- Rows ----------------------------------------------------------------------------

bool VTContactsViewController::searching() const { return mySearchBar_ && !mySearchBar_->text().empty(); }

std::shared_ptr<VTContact> VTContactsViewController::liveContact(const VTContact& contact) {
    // The facade's current record for the id, or null when the contact is gone; the list may hold
    // records of an earlier reload whose ticks are no longer the ones shown.
    return VTContactsDB::getContactWithId(contact.contactId);
}

bool VTContactsViewController::isTicked(const VTContact& contact) const {
    auto live = liveContact(contact);
    if (!live) return false;
    // Ticks are always read from the live record, so every list showing the contact agrees.
    return selectedTempUsed_ ? live->selectedTemp : live->selected;
}

std::shared_ptr<VTContact> VTContactsViewController::contactAtRow(int row) const {
    if (row < 0) return nullptr;
    const auto at = static_cast<std::size_t>(row);
    // Without text, rows map straight onto contacts_; with text, onto hits_ in the order
    // didSearch_result_query placed them.
    if (!searching()) return at < contacts_.size() ? contacts_[at] : nullptr;
    if (at >= hits_.size()) return nullptr;
    if (auto copy = std::dynamic_pointer_cast<VTContact>(hits_[at]->userData())) return copy;
    // A hit past the first batch may not be loaded yet: the record stands in.
    return VTContactsDB::getContactWithId(hits_[at]->userDataUid());
}

int VTContactsViewController::numberOfRowsInSection(pf::ui::TableView&, int) {
    if (!searching()) return static_cast<int>(contacts_.size());
    // The "N contacts" footer describes the unsearched list, so it is blanked while hits are
    // shown; refreshView sets it again once the text is empty.
    if (tableFooterLabel_) tableFooterLabel_->setText("");
    return static_cast<int>(hits_.size());
}

double VTContactsViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) {
    return VTContactCell::kRowHeight;
}

std::string VTContactsViewController::hitDetail(const VTContact& contact, const VTSearchHit& hit) const {
    // Empty means the cell falls back to showing the company.
    if (!index_) return "";
    std::string label;
    const std::optional<std::string> text = contact.hightlighedText(*index_, hit, label);
    if (!text) return "";
    // The field's name in the user's language: a property name, else a
    // phone or e-mail label.
    const NativePropertyObject& names = NativePropertyObject::shared();
    const std::string language = pf::Device::shared().language();
    std::string name;
    std::int32_t id = 0;
    std::string custom;
    int seqNo = 0;
    // A nonzero return means the label is not a known English property, so it is translated as a
    // phone or e-mail label instead. Either way the result reads "field name: highlighted text".
    if (names.nativeProperty(label, "en", id, custom, seqNo) == 0)
        names.propertyNameID(id, language, name, custom, seqNo);
    else
        names.englishLabel(label, language, name);
    return pf::format("%@: %@", name, *text);
}

std::shared_ptr<pf::ui::TableViewCell> VTContactsViewController::cellForRow(pf::ui::TableView& table,
                                                                           const pf::ui::IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<VTContactCell>(table.dequeueReusableCell(VTContactCell::kIdentifier));
    if (!cell) cell = std::make_shared<VTContactCell>();
    auto self = std::static_pointer_cast<VTContactsViewController>(shared_from_this());
    std::shared_ptr<VTContact> contact = contactAtRow(indexPath.row);
    if (!contact) return cell;

    // The tag carries the row, offset by kTickTagBase, so selectContactAt can recover which
    // contact was tapped from the button alone.
    cell->tickButton()->setTag(kTickTagBase + indexPath.row);
    // Reused cells keep their old targets; clearing them first keeps one tap to one toggle.
    cell->tickButton()->removeAllTargets();
    cell->tickButton()->addTarget(self, &VTContactsViewController::selectContactAt, pf::ui::ControlEvents::TouchUpInside);
    if (searching() && index_ && static_cast<std::size_t>(indexPath.row) < hits_.size()) {
        const VTSearchHit& hit = *hits_[static_cast<std::size_t>(indexPath.row)];
        cell->nameLabel()->setText(index_->highlight(contact->fullName, hit).highlightedText);
        const std::string detail = hitDetail(*contact, hit);
        // The detail line shows where the search matched, when hitDetail can say so, and otherwise
        // the company.
        cell->detailLabel()->setText(detail.empty() ? contact->company : detail);
    } else {
        cell->nameLabel()->setText(contact->fullName);
        cell->detailLabel()->setText(contact->company);
    }
    cell->showPictureOf(contact->contactId);
    cell->setTicked(isTicked(*contact));
    cell->place(table.bounds().width(), allowSelect_);
    if (auto d = delegate()) {
        // Only an explicit false from the delegate hides the tick; no answer (nullopt) leaves the
        // contact selectable.
        if (std::optional<bool> can = d->vtContactsViewController_canSelectContactId(*this, contact->contactId);
            can && !*can) {
            cell->checkImage()->setHidden(true);
            cell->tickButton()->setHidden(true);
        }
    }
    return cell;
}

// --- Ticks ---------------------------------------------------------------------------

void VTContactsViewController::selectContactAt(pf::ui::Button& button) {
    const int row = button.tag() - kTickTagBase;
    if (row < 0) return;
    std::shared_ptr<VTContact> contact = contactAtRow(row);
    if (!contact) return;
    std::shared_ptr<VTContact> live = liveContact(*contact);
    // The flag toggled is the live record's, so the tick reaches every list holding that contact.
    if (!live) return;  // deleted meanwhile
    bool& flag = selectedTempUsed_ ? live->selectedTemp : live->selected;
    // The count moves before the flag flips: a ticked contact (true) takes one off, an unticked
    // one adds one.
    selectedCount_ += flag ? -1 : 1;
    flag = !flag;
    // The delegate hears the new state, true for ticked.
    if (auto d = delegate()) d->vtContactsViewController_contactId_selected(*this, live->contactId, flag);
    reloadAndRefresh();
}

void VTContactsViewController::selectAllAction() {
    // With 10 listed and 3 ticked, all is true and every contact is ticked; with 10 of 10 ticked,
    // all is false and every tick is cleared.
    const bool all = selectedCount_ != static_cast<int>(contacts_.size());
    // The shared records are looked up in one view, not through the facade
    // once per contact.
    const std::shared_ptr<VTAllContacts> records = VTContactsDB::shared()->allContacts();
    for (const auto& contact : contacts_) {
        if (!contact) continue;
        auto live = records->getContactWithId(contact->contactId);
        // Contacts that have left the facade's records are skipped.
        if (!live) continue;
        (selectedTempUsed_ ? live->selectedTemp : live->selected) = all;
    }
    selectedCount_ = all ? static_cast<int>(contacts_.size()) : 0;
    reloadAndRefresh();
}

void VTContactsViewController::toolbarButtonAction(pf::ui::BarButtonItem& button) {
    auto d = delegate();
    if (!d) return;
    std::optional<std::string> errorMessage;
    // The delegate may fill errorMessage; when it does, the message is shown to the user.
    d->vtContactsViewController_didClickToolbarButtonIndex_errorMessage(*this, button.tag(), errorMessage);
    if (errorMessage) NotifyWithErrorMessage(*errorMessage);
}

// --- Searching -----------------------------------------------------------------------

void VTContactsViewController::searchBarTextDidChange(pf::ui::SearchBar&, const std::string& text) {
    // The search runs in the background; its hits arrive later through didSearch_result_query.
    if (index_) index_->asyncSearch(text);
    // Clearing the text brings back the full list at once, without waiting for the search result.
    if (text.empty()) reloadAndRefresh();
}

void VTContactsViewController::didSearch_result_query(VTSearchIndex& index,
                                                      const std::shared_ptr<VTSearchResult>& result,
                                                      const std::string&) {
    // Results of an index that is no longer this screen's, such as one replaced by viewDidLoad,
    // are ignored.
    if (&index != index_.get()) return;
    // A new result makes the last tapped row meaningless for Cancel's scroll target, so it is
    // forgotten.
    lastHitContact_.reset();
    searchResult_ = result;
    // Contacts deleted since the index was built leave the hits too. The
    // index gives its hits in the order their entries were written, which an
    // edit or a new contact changes: they are shown in the address book's
    // order, which every list keeps (the list searched is All Contacts or a
    // part of it), as the list is when nothing is typed. Each hit costs one
    // look-up, as it did before it was ordered: a search at every key typed
    // stays quick in a large address book.
    hits_.clear();
    const std::shared_ptr<VTAllContacts> records = VTContactsDB::shared()->allContacts();
    std::vector<std::pair<std::int64_t, std::shared_ptr<VTSearchHit>>> placed;
    if (result) {
        placed.reserve(result->hits().size());
        for (const auto& hit : result->hits())
            if (hit)
                if (const std::int64_t at = records->indexOfContactId(hit->userDataUid()); at >= 0)
                    placed.emplace_back(at, hit);
    }
    // Example: hits at address-book positions 7, 2 and 5 are shown as 2, 5, 7; stable_sort keeps
    // the index's order between equal positions.
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    hits_.reserve(placed.size());
    for (auto& [at, hit] : placed) hits_.push_back(std::move(hit));
    if (myTableView()) myTableView()->reloadData();
}

void VTContactsViewController::searchBarCancelButtonClicked(pf::ui::SearchBar&) {
    // Cancel scrolls the full list back to the contact last opened, or to the first hit when none
    // was opened.
    std::shared_ptr<VTContact> target = lastHitContact_;
    if (!target && !hits_.empty()) target = contactAtRow(0);
    // Taken before the text is cleared, since searching() reads the text.
    const bool wasSearching = searching();
    mySearchBar_->setText("");
    mySearchBar_->resignFirstResponder();
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false);
    mySearchBar_->setShowsCancelButton(false, true);
    reloadAndRefresh();
    if (!target || !wasSearching || !myTableView()) return;
    for (std::size_t i = 0; i < contacts_.size(); ++i) {
        if (contacts_[i] && contacts_[i]->contactId == target->contactId) {
            // After reloadData the rows must be laid out before scrolling to one of them.
            myTableView()->layoutIfNeeded();
            myTableView()->scrollToRow({0, static_cast<int>(i)}, false);
            return;
        }
    }
}

void VTContactsViewController::keyboardDidShow() {
    // Only the search field's keyboard hides the navigation bar; other text fields leave it alone.
    if (!mySearchBar_ || !mySearchBar_->searchField()->isFirstResponder()) return;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(true);
    mySearchBar_->setShowsCancelButton(true, true);
}

void VTContactsViewController::keyboardDidHide() {
    // While text is still typed, hiding the keyboard keeps the search mode, with Cancel shown.
    if (!mySearchBar_ || searching()) return;
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false);
    mySearchBar_->setShowsCancelButton(false, true);
}

void VTContactsViewController::scrollViewWillBeginDragging(pf::ui::ScrollView&) {
    if (!mySearchBar_) return;
    mySearchBar_->resignFirstResponder();
    // Cancel stays usable once the keyboard has gone.
    mySearchBar_->cancelButton()->setEnabled(true);
}

// --- The card ------------------------------------------------------------------------

void VTContactsViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    std::shared_ptr<VTContact> contact = contactAtRow(indexPath.row);
    if (!contact) return;
    // Remembered so Cancel can scroll the full list to this contact.
    lastHitContact_ = contact;
    std::optional<pf::addressbook::Contact> person = VTContactsDB::getPersonWithContactId(contact->contactId);
    // The contact may have been deleted from the address book since the list was read; the user is
    // told instead of being shown an empty card.
    if (!person) {
        NotifyWithErrorMessage(pf::format(tr("%@ is no longer in the address book."), contact->fullName));
        return;
    }
    auto card = VTContactCard::make(std::move(*person),
                                   compose::as<pf::contactsui::ContactViewControllerDelegate>(*this));
    if (auto* nav = navigationController()) nav->pushViewController(card, true);
}

bool VTContactsViewController::contactViewController_shouldPerformDefaultActionForContactProperty(
    pf::contactsui::ContactViewController&, const pf::contactsui::ContactProperty&) {
    // Tapping a field on the card never starts the card's default action for it.
    return false;
}

void VTContactsViewController::contactViewController_didCompleteWithContact(
    pf::contactsui::ContactViewController&, const std::optional<pf::addressbook::Contact>& contact) {
    pf::log(pf::LogLevel::Debug, "contact card done: " + (contact ? contact->identifier() : std::string("cancelled")));
}

// --- Deleting ------------------------------------------------------------------------

void VTContactsViewController::clickDeleteContactsButton() {
    // Without ticks there is nothing to delete, so no sheet is shown.
    if (selectedCount_ == 0) return;
    auto sheet = std::make_shared<pf::ui::ActionSheet>("", compose::as<pf::ui::ActionSheetDelegate>(*this), tr("Cancel"),
                                                       pf::format(tr("Delete %d Contacts"), selectedCount_));
    sheet->setTag(kDeleteSheetTag);
    sheet->showInView(*view());
}

void VTContactsViewController::actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet, int buttonIndex) {
    // A HUD still on screen means a deletion is running, so a second confirmation does nothing.
    if (sheet.tag() != kDeleteSheetTag || buttonIndex == sheet.cancelButtonIndex() || HUD_) return;
    // Every ticked contact of the address book (in the selected contacts'
    // list, the listed ones); read here, where the records live.
    std::vector<std::string> ids;
    for (const auto& contact : VTContactsDB::getAllSelectedContacts()) ids.push_back(contact->contactId);
    pf::ui::NavigationController* nav = navigationController();
    // The HUD covers the navigation controller's view when there is one, so the bar cannot be used
    // during the deletion.
    std::shared_ptr<pf::ui::View> host = nav ? nav->view() : view();
    HUD_ = POProgressHUD::create(host);
    host->addSubview(HUD_);
    HUD_->setMode(POProgressHUD::kModeDeterminate);
    HUD_->setDelegate(compose::as<POProgressHUDDelegate>(*this));
    HUD_->setLabelText(tr("Deleting contacts"));
    // The outcome is held by both the screen and the task, so hudWasHidden can read it after the
    // task has finished.
    deletion_ = std::make_shared<Deletion>();
    // A raw pointer is enough, since HUD_ keeps the HUD alive until hudWasHidden.
    POProgressHUD* hud = HUD_.get();
    HUD_->showWhileExecuting(
        [outcome = deletion_, ids = std::move(ids), hud] { deleteContactsProgressTask(ids, *hud, *outcome); }, true);
}

void VTContactsViewController::deleteContactsProgressTask(const std::vector<std::string>& contactIds,
                                                          POProgressHUD& hud, Deletion& outcome) {
    const std::size_t total = contactIds.size();
    std::size_t marked = 0;
    // Saves whatever is marked and credits those marks to deleted or kept, keeping only the first
    // failure's message; marked restarts at zero for the next batch.
    auto save = [&] {
        pf::Error error;
        if (VTContactsDB::saveAddressBook(&error)) {
            outcome.deleted += static_cast<int>(marked);
        } else {
            outcome.kept += static_cast<int>(marked);
            if (outcome.failure.empty()) outcome.failure = error.localizedDescription;
        }
        marked = 0;
    };
    for (std::size_t i = 0; i < total; ++i) {
        // Ids the lists no longer hold are not marked and count as neither deleted nor kept.
        if (VTContactsDB::deleteContactWithId(contactIds[i])) ++marked;
        hud.setProgress(static_cast<float>(i + 1) / static_cast<float>(total));
        // Marks are saved every kDeletionBatch ids, so one refused save keeps only its own batch;
        // e.g. a batch of 100 and 250 ids save after 100, 200, then the last 50.
        if ((i + 1) % kDeletionBatch == 0) save();
    }
    // Saves the rest; with no ids the loop is skipped, so the progress never divides by zero and
    // one empty save runs.
    save();
}

void VTContactsViewController::hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) {
    // Only the deletion HUD this screen made is handled here.
    if (!hud || hud != HUD_) return;
    HUD_->removeFromSuperview();
    HUD_.reset();
    // Takes the outcome and leaves deletion_ empty for the next deletion.
    std::shared_ptr<Deletion> outcome = std::exchange(deletion_, nullptr);
    if (outcome && outcome->kept > 0) {
        // What the address book kept stays in the lists, and the user hears why.
        NotifyWithErrorMessageAndPopViewController(pf::format(tr("%d contacts could not be deleted: %@"),
                                                              outcome->kept.load(), outcome->failure));
        return;
    }
    // After a full deletion the screen pops only when it is still on top, so a screen pushed over
    // it is not closed.
    if (auto* nav = navigationController(); nav && nav->topViewController().get() == this) nav->popViewController(true);
}
