/*
 * Runs the contacts menu: a sectioned table of items with a count each, rebuilt when the address
 * book changes. viewDidLoad copies the static menu into the member tables. Each appearance calls
 * becomeActive, which sets isUpdating_, shows a status bar, waits for the access answer if one is
 * pending, and then startReload reads the database on a detached thread. generateFinished runs
 * back on the main thread: it recounts the items, lists cards that could not be shown, clears
 * isUpdating_ and reloads the table. Taps push contact or category lists; the screen also acts as
 * their delegate and opens the group SMS screen for the ticked contacts, both refused while
 * isUpdating_ is set.
 */
#include "contacts/VTSMSMainViewController.h"

#include <algorithm>
#include <cassert>

#include "compose/ComposeSupport.h"
#include "contacts/VTAddressBook.h"
#include "contacts/VTCategory.h"
#include "contacts/VTContact.h"
#include "contacts/VTContactsDB.h"
#include "contacts/VTContactsViewController.h"
#include "contacts/VTEditAGroupViewController.h"
#include "contacts/VTEditGroupsViewController.h"
#include "contacts/VTGroupsViewController.h"
#include "contacts/VTSMSContactsViewController.h"
#include "contacts/VTSource.h"
#include "core/model/VTGroupMessages.h"
#include "core/util/Translate.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/ui/TabBarShowHideBar.h"
#include "shell/ui/VTCustomStatusBar.h"

using pf::ui::Color;
using pf::ui::Image;
using Categories = VTCategoryItemsObject::Categories;

namespace {

// `id` is one of the screen's item constants, `title` a translation key and `icon` an image name.
struct MenuItem {
    int id;
    const char* title;
    const char* icon;
};

// `title` is a translation key; `items` are listed in row order.
struct MenuSection {
    const char* title;
    std::vector<MenuItem> items;
};

// Built once on first use. The order here is the table's section and row order, which viewDidLoad
// copies into menuSections_ and menuItems_.
const std::vector<MenuSection>& menu() {
    static const std::vector<MenuSection> sections = {
        {trKey("Selected Contacts"),
         {{VTSMSMainViewController::kSelectedContacts, trKey("Selected Contacts"), "vt_selected_contacts.png"}}},
        {trKey("Accounts"),
         {{VTSMSMainViewController::kAllContacts, trKey("All Contacts"), "vt_all_contacts.png"},
          {VTSMSMainViewController::kGroups, trKey("Groups"), "vt_groups.png"},
          {VTSMSMainViewController::kAccounts, trKey("Accounts"), "vt_accounts.png"}}},
        {trKey("Categories"),
         {{VTSMSMainViewController::kAnniversaries, trKey("Anniversries"), "vt_anniversaries.png"},
          {VTSMSMainViewController::kCompanies, trKey("Companies"), "vt_companies.png"},
          {VTSMSMainViewController::kJobTitles, trKey("Job Titles"), "vt_jobtitles.png"},
          {VTSMSMainViewController::kCities, trKey("Cities"), "vt_cities.png"}}},
        {trKey("Missing Fields"),
         {{VTSMSMainViewController::kNoName, trKey("No Name"), "vt_noname.png"},
          {VTSMSMainViewController::kNoPhone, trKey("No Phone"), "vt_nophone.png"},
          {VTSMSMainViewController::kNoPhoneAndEmail, trKey("No Phone & Email"), "vt_nophoneandemail.png"}}},
    };
    return sections;
}

// Each call is a fresh database query. An id not listed here counts 0.
std::int64_t countOf(int item) {
    switch (item) {
    case VTSMSMainViewController::kSelectedContacts: return VTContactsDB::getContactsSelectedTotalNumber();
    case VTSMSMainViewController::kAllContacts: return VTContactsDB::getContactsTotalNumber();
    case VTSMSMainViewController::kGroups: return VTContactsDB::getGroupsTotalNumber();
    case VTSMSMainViewController::kAccounts: return VTContactsDB::getSourcesTotalNumber();
    case VTSMSMainViewController::kAnniversaries: return VTContactsDB::getAnniversaryContactsTotalNumber();
    case VTSMSMainViewController::kCompanies: return VTContactsDB::getCompaniesTotalNumber();
    case VTSMSMainViewController::kJobTitles: return VTContactsDB::getJobTitlesTotalNumber();
    case VTSMSMainViewController::kCities: return VTContactsDB::getCitiesTotalNumber();
    case VTSMSMainViewController::kNoName: return VTContactsDB::getNoNameContactsTotalNumber();
    case VTSMSMainViewController::kNoPhone: return VTContactsDB::getNoPhoneContactsTotalNumber();
    case VTSMSMainViewController::kNoPhoneAndEmail: return VTContactsDB::getNoPhoneAndEmailContactsTotalNumber();
    default: return 0;
    }
}

}  // namespace

VTSMSMainViewController::VTSMSMainViewController() = default;

VTSMSMainViewController::~VTSMSMainViewController() {
    // Hides a status bar that a reload may have left showing.
    if (customStatusBar_) customStatusBar_->hide();
}

// An item not counted yet reads 0, as before the first reload ends.
std::int64_t VTSMSMainViewController::menuItemCount(int item) const {
    auto it = menuItemCounts_.find(item);
    return it == menuItemCounts_.end() ? 0 : it->second;
}

// --- Life cycle ----------------------------------------------------------------------

void VTSMSMainViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    auto self = std::static_pointer_cast<VTSMSMainViewController>(shared_from_this());
    navigationItem().leftBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Refresh, self, &VTSMSMainViewController::chooseRefreshAction);
    navigationItem().rightBarButtonItem =
        pf::ui::BarButtonItem::create(Image::named("vt_smsIconWhite.png"), pf::ui::BarButtonItemStyle::Plain, self,
                                      &VTSMSMainViewController::composeSMSAction);
    navigationItem().rightBarButtonItem->setAccessibilityLabel(tr("Compose"));
    // Cleared first so that loading the view again does not repeat the sections.
    menuSections_.clear();
    menuItems_.clear();
    for (const MenuSection& section : menu()) {
        menuSections_.push_back(tr(section.title));
        std::vector<int> ids;
        for (const MenuItem& item : section.items) {
            ids.push_back(item.id);
            // Titles and thumbnails are keyed by item id, which is how cellForRow and open find
            // them.
            menuItemTitles_[item.id] = tr(item.title);
            // Each icon is scaled to 30 by 30.
            menuItemThumbnails_[item.id] = Image::named(item.icon, {30, 30});
        }
        menuItems_.push_back(std::move(ids));
    }
    setNavTitle(tr("Contacts"));
    // Both flags start off so the first becomeActive can start a reload.
    isActived_ = false;
    isUpdating_ = false;
    // The first appearance reads the address book, changed or not.
    VTContactsDB::setAddressBookIsChanged(true);
}

void VTSMSMainViewController::viewWillAppear(bool animated) {
    VTBaseViewController::viewWillAppear(animated);
    if (pf::ui::TabBarController* tabs = tabBarController()) setHidden(*tabs, true);
    // Refused: said each time. Not asked yet: the question comes first.
    if (!VTAddressBook::canAccessContacts() && !VTAddressBook::shared()->waitingForAuthorizing())
        NotifyWithErrorMessage(tr(kNoAccessMessage));
    // Starts a reload only when the address book has changed and none is running.
    becomeActive();
    // Outside a reload, only the Selected Contacts count is read again, since ticks can change on
    // pushed screens. The table reloads only when that count differs.
    if (!isUpdating_) {
        const std::int64_t selected = VTContactsDB::getContactsSelectedTotalNumber();
        if (selected != menuItemCount(kSelectedContacts)) {
            menuItemCounts_[kSelectedContacts] = selected;
            if (myTableView()) myTableView()->reloadData();
        }
    }
}

void VTSMSMainViewController::viewWillDisappear(bool animated) {
    VTBaseViewController::viewWillDisappear(animated);
    // Cleared so the next appearance may reload again.
    isActived_ = false;
}

void VTSMSMainViewController::refreshView() { VTBaseViewController::refreshView(); }

void VTSMSMainViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                        double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    // Redraws after the base class has handled the rotation.
    refreshView();
}

void VTSMSMainViewController::willPushViewController(const std::shared_ptr<pf::ui::ViewController>&) {}

// --- Reloading -----------------------------------------------------------------------

void VTSMSMainViewController::becomeActive() {
    // Runs on the main thread only, since it sets the flags and reloads the table.
    assert(pf::isMainThread());
    // Stops when this appearance already started a reload, when a reload is running, or when the
    // address book has not changed.
    if (isActived_ || isUpdating_ || !VTContactsDB::addressBookIsChanged()) return;
    isActived_ = true;
    isUpdating_ = true;
    ++reloadCount_;
    // A new status bar for each reload; generateFinished or the destructor hides it.
    customStatusBar_ = VTCustomStatusBar::create();
    customStatusBar_->showStatusMessage(tr("Updating..."));
    // The counts say they are being read until the reload ends.
    if (myTableView()) myTableView()->reloadData();
    std::shared_ptr<VTAddressBook> book = VTAddressBook::shared();
    if (book->waitingForAuthorizing()) {
        // Asked once; the reload waits for the answer instead of asking
        // the address book again and again.
        std::weak_ptr<VTSMSMainViewController> weak =
            std::static_pointer_cast<VTSMSMainViewController>(shared_from_this());
        // The answer itself is not used. startReload(true) checks access again, and `asked` lets a
        // refusal be reported.
        book->requestAccess([weak](bool) {
            if (auto self = weak.lock()) self->startReload(true);
        });
        return;
    }
    startReload(false);
}

void VTSMSMainViewController::startReload(bool asked) {
    // The weak reference lets the screen go away during the read; generateFinished is then
    // skipped.
    std::weak_ptr<VTSMSMainViewController> weak = std::static_pointer_cast<VTSMSMainViewController>(shared_from_this());
    pf::detachNewThread(
        [weak, asked] {
            bool refused = false;
            if (VTAddressBook::canAccessContacts()) {
                // The ticks are kept before the records are made anew. The
                // facade clears the changed flag as its read begins, so a
                // change made meanwhile brings another reload later.
                VTContactsDB::saveSelectedContacts();
                VTContactsDB::readAllFromDatabase();
            } else {
                // A refusal is reported only right after the question was asked. Otherwise
                // viewWillAppear has already given the notice.
                refused = asked;
            }
            // Results go back to the main thread without the worker waiting for them.
            pf::performOnMain(
                [weak, refused] {
                    if (auto self = weak.lock()) self->generateFinished(refused);
                },
                /*wait=*/false);
        },
        "contacts.reload");
}

void VTSMSMainViewController::generateFinished(bool accessRefused) {
    // Cleared first, so an item no longer in menuItems_ reads 0.
    menuItemCounts_.clear();
    for (const auto& section : menuItems_)
        for (int item : section) menuItemCounts_[item] = countOf(item);
    // Read afresh, so the footer shows access as it is now; the argument only says the user has
    // just refused.
    accessRefused_ = !VTAddressBook::canAccessContacts();
    // Cards the address book holds but the lists cannot show are named, so
    // the user can mend them (or the program that wrote them): counted under
    // the menu, files, cards and folders apart, and each file or folder a row
    // of its own after it. Ticks and group members dropped because their
    // cards are other people now are counted there first.
    passedOver_ = VTContactsDB::getPassedOverCards();
    const std::string folder = VTAddressBook::shared()->storeFolder();
    // One text for one thing, another for several.
    auto counted = [&](std::size_t n, const std::string& one, const std::string& several) {
        // One thing formats with the folder only. Several format with the count, then the folder:
        // n = 3 gives "3 files in <folder> could not be read…".
        return n == 1 ? pf::format(one, folder) : pf::format(several, static_cast<int>(n), folder);
    };
    std::vector<std::string> counts;
    // Dropped choices are counted even when there are no passed-over rows.
    if (const int dropped = VTContactsDB::getDroppedChoices(); dropped > 0)
        counts.push_back(counted(static_cast<std::size_t>(dropped),
                                 tr("1 tick or group member was dropped: its card in %@ now holds another person."),
                                 tr("%d ticks and group members were dropped: their cards in %@ now hold other people.")));
    // The file, card and folder counts are given only when there are passed-over rows to list
    // after them.
    if (!passedOver_.empty()) {
        const auto notShown = VTContactsDB::getCardsNotShown();
        if (notShown.unreadable > 0)
            counts.push_back(counted(notShown.unreadable, tr("1 file in %@ could not be read; its cards are not shown:"),
                                     tr("%d files in %@ could not be read; their cards are not shown:")));
        if (notShown.later > 0)
            counts.push_back(
                counted(notShown.later, tr("1 card in %@ is not shown:"), tr("%d cards in %@ are not shown:")));
        if (notShown.linkedFolders > 0)
            counts.push_back(counted(notShown.linkedFolders,
                                     tr("1 folder in %@ is a link to a folder elsewhere; its cards are not shown:"),
                                     tr("%d folders in %@ are links to folders elsewhere; their cards are not shown:")));
    }
    // Each count is one line of the footer under the last menu section.
    passedOverNote_ = pf::join(counts, "\n");
    if (customStatusBar_) customStatusBar_->hide();
    if (myTableView()) myTableView()->reloadData();
    // Cleared only after the reload of the table, and it lets the cells show counts again.
    isUpdating_ = false;
    // The user has just said no: the lists are empty, and why.
    if (accessRefused) NotifyWithErrorMessage(tr(kNoAccessMessage));
    // A save cut short when the program last ended was finished or undone.
    const std::vector<std::string> recovered = VTContactsDB::getRecoveredSaves();
    // Recovered saves are reported only when access was not just refused.
    if (!accessRefused && !recovered.empty()) NotifyWithErrorMessage(pf::join(recovered, "\n"));
}

void VTSMSMainViewController::chooseRefreshAction() {
    // Clearing this lets a refresh get past that check. The check for a running reload and the
    // check for a changed address book still apply.
    isActived_ = false;
    becomeActive();
}

// --- Menu ----------------------------------------------------------------------------

bool VTSMSMainViewController::showsPassedOver() const { return !accessRefused_ && !passedOver_.empty(); }

// The passed-over section comes right after the last menu section, and only while it is shown.
bool VTSMSMainViewController::isPassedOverSection(int section) const {
    return showsPassedOver() && section == static_cast<int>(menuSections_.size());
}

int VTSMSMainViewController::numberOfSectionsInTableView(pf::ui::TableView&) {
    // One more section when passed-over rows are shown.
    return static_cast<int>(menuSections_.size()) + (showsPassedOver() ? 1 : 0);
}

std::string VTSMSMainViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    // Only menu sections have headers; the passed-over section has none.
    if (section < 0 || section >= static_cast<int>(menuSections_.size())) return "";
    return menuSections_[static_cast<std::size_t>(section)];
}

std::string VTSMSMainViewController::titleForFooterInSection(pf::ui::TableView&, int section) {
    // Under the menu: why it is empty while there is no access; else the
    // cards the last reload passed over.
    if (section + 1 != static_cast<int>(menuSections_.size())) return "";
    if (accessRefused_) return tr(kNoAccessMessage);
    return passedOverNote_;
}

int VTSMSMainViewController::numberOfRowsInSection(pf::ui::TableView&, int section) {
    // One row per file or folder that was passed over.
    if (isPassedOverSection(section)) return static_cast<int>(passedOver_.size());
    if (section < 0 || section >= static_cast<int>(menuItems_.size())) return 0;
    return static_cast<int>(menuItems_[static_cast<std::size_t>(section)].size());
}

double VTSMSMainViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) { return kRowHeight; }

void VTSMSMainViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell,
                                              const pf::ui::IndexPath&) {
    cell.setBackgroundColor(Color::white());
}

std::shared_ptr<pf::ui::TableViewCell> VTSMSMainViewController::cellForRow(pf::ui::TableView& table,
                                                                          const pf::ui::IndexPath& indexPath) {
    // The two kinds of cell use separate reuse identifiers, so a reused cell never keeps the other
    // kind's style.
    if (isPassedOverSection(indexPath.section)) {
        // A file or folder whose cards are not shown, and why: to be read,
        // not opened.
        auto cell = table.dequeueReusableCell("PassedOver");
        if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, "PassedOver");
        cell->setSelectionStyle(pf::ui::TableViewCellSelectionStyle::None);
        cell->textLabel()->setText(
            indexPath.row >= 0 && indexPath.row < static_cast<int>(passedOver_.size())
                ? passedOver_[static_cast<std::size_t>(indexPath.row)]
                : std::string());
        cell->textLabel()->setFont(pf::ui::Font::named("Helvetica", 14));
        cell->textLabel()->setTextColor(Color::black());
        // Zero lines lets a long entry wrap over as many lines as it needs.
        cell->textLabel()->setNumberOfLines(0);
        return cell;
    }
    auto cell = table.dequeueReusableCell("Cell");
    if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Value1, "Cell");
    cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
    // An index outside the menu returns the cell with nothing set.
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(menuItems_.size())) return cell;
    const auto& items = menuItems_[static_cast<std::size_t>(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(items.size())) return cell;
    const int item = items[static_cast<std::size_t>(indexPath.row)];
    cell->imageView()->setImage(menuItemThumbnails_[item]);
    cell->textLabel()->setText(menuItemTitles_[item]);
    cell->textLabel()->setFont(pf::ui::Font::named("Helvetica", 19));
    cell->textLabel()->setTextColor(Color::black());
    // While a reload runs, each count reads "Updating..." instead of a number.
    cell->detailTextLabel()->setText(isUpdating_ ? tr("Updating...")
                                                 : pf::format("%d", static_cast<long long>(menuItemCount(item))));
    cell->detailTextLabel()->setFont(pf::ui::Font::named("Helvetica", 17));
    cell->detailTextLabel()->setTextColor(Color::rgb(0, 0, 1));
    cell->detailTextLabel()->setTextAlignment(pf::ui::TextAlignment::Right);
    return cell;
}

void VTSMSMainViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    table.deselectRow(indexPath, true);
    // A passed-over row is only a note; a tap on it opens nothing.
    if (isPassedOverSection(indexPath.section)) return;  // a note, nothing to open
    // The lists are being read again: the tap is told, not dropped unseen.
    if (isUpdating_) {
        NotifyWithErrorMessage(tr("Updating..."));
        return;
    }
    // Indexes outside the menu are ignored.
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(menuItems_.size())) return;
    const auto& items = menuItems_[static_cast<std::size_t>(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(items.size())) return;
    open(items[static_cast<std::size_t>(indexPath.row)]);
}

// Each item opens either a contact list or a category list. Only Selected Contacts and All
// Contacts get the toolbar, and only Groups allows editing.
void VTSMSMainViewController::open(int item) {
    const std::string& title = menuItemTitles_[item];
    switch (item) {
    case kSelectedContacts: openContacts(VTContactsDB::getAllSelectedContacts(), title, true); break;
    case kAllContacts:
        // Only All Contacts gets a search index file.
        openContacts(VTContactsDB::getAllContacts(), title, true, VTContactsDB::getAllContactsIndexFilePath());
        break;
    case kGroups: openCategories(&VTContactsDB::getAllGroups, title, kTagGroups, true); break;
    case kAccounts: openCategories(&VTContactsDB::getAllSourceCategories, title, kTagSources); break;
    case kAnniversaries:
        // The cast picks the overload without arguments; the one that takes an id is used for an
        // anniversary month's days in didSelectGroup.
        openCategories(static_cast<Categories (*)()>(&VTContactsDB::getAllAnniversaries), title,
                       kTagAnniversaryMonths);
        break;
    case kCompanies: openCategories(&VTContactsDB::getAllCompanies, title, kTagCompanies); break;
    case kJobTitles: openCategories(&VTContactsDB::getAllJobTitles, title, kTagJobTitles); break;
    case kCities: openCategories(&VTContactsDB::getAllCities, title, kTagCities); break;
    case kNoName: openContacts(VTContactsDB::getNoNameContacts(), title, false); break;
    case kNoPhone: openContacts(VTContactsDB::getNoPhoneContacts(), title, false); break;
    case kNoPhoneAndEmail: openContacts(VTContactsDB::getNoPhoneAndEmailContacts(), title, false); break;
    default: break;
    }
}

void VTSMSMainViewController::push(const std::shared_ptr<pf::ui::ViewController>& screen) {
    pf::ui::NavigationController* nav = navigationController();
    // Without a navigation controller or a screen, nothing is pushed.
    if (!nav || !screen) return;
    // The hook runs before the push; here it does nothing.
    willPushViewController(screen);
    nav->pushViewController(screen, true);
    // After the push, the new screen takes this view's frame.
    screen->view()->setFrame(view()->frame());
}

void VTSMSMainViewController::openContacts(std::vector<std::shared_ptr<VTContact>> contacts, const std::string& title,
                                           bool toolbar, const std::string& indexName) {
    auto list = std::make_shared<VTContactsViewController>();
    list->setContacts(std::move(contacts));
    list->setSearchIndexName(indexName);
    list->setDelegate(compose::as<VTContactsViewControllerDelegate>(*this));
    list->setNavTitle(title);
    if (toolbar) {
        // The three toolbar buttons' presses come back to
        // vtContactsViewController_didClickToolbarButtonIndex_errorMessage.
        list->setToolbarButtonImages({Image::named("vt_createGroupIcon.png"), Image::named("vt_smsIcon.png"),
                                      Image::named("vt_deleteContactsIcon.png")});
        list->setToolbarButtonLabels({tr("New Group"), tr("Compose"), tr("Delete")});
    }
    push(list);
}

void VTSMSMainViewController::openCategories(VTGroupsViewController::GroupsSource source, const std::string& title,
                                             std::int64_t tag, bool allowEdit) {
    std::optional<Categories> categories = source();
    // When the source gives no value, no list is pushed.
    if (!categories) return;
    auto list = std::make_shared<VTGroupsViewController>();
    list->setGroups(std::move(*categories));
    // Asked again when the list comes back into view, so an edit made over
    // it (a group added, renamed or deleted) shows.
    list->setGroupsSource(std::move(source));
    list->setDelegate(compose::as<VTGroupsViewControllerDelegate>(*this));
    list->setTag(tag);
    list->setAllowEdit(allowEdit);
    list->setNavTitle(title);
    push(list);
}

// --- Composing -----------------------------------------------------------------------

std::optional<std::string> VTSMSMainViewController::composeCheck() {
    // Returns no problem as soon as any selected contact has a phone number. Otherwise e-mail only
    // counts when it is allowed. For two contacts with only e-mail addresses and e-mail allowed,
    // the result is no problem.
    bool anyEmail = false;
    for (const auto& contact : VTContactsDB::getAllSelectedContacts()) {
        if (!contact) continue;
        if (!contact->phoneNumbers.empty()) return std::nullopt;
        if (!contact->emailAddresses.empty()) anyEmail = true;
    }
    if (!VTGroupMessages::getAllowEmailAddress()) return tr("Not found phone numbers");
    if (anyEmail) return std::nullopt;
    return tr("Not found phone numbers and email addresses");
}

std::shared_ptr<pf::ui::ViewController> VTSMSMainViewController::makeComposeScreen() {
    auto screen = VTSMSContactsViewController::create();
    // The compose screen works on the selection as it is at this moment.
    screen->setContacts(VTContactsDB::getAllSelectedContacts());
    screen->setNavTitle(tr("Group SMS"));
    return screen;
}

void VTSMSMainViewController::composeSMSAction() {
    // A compose tap during a reload is dropped without a notice.
    if (isUpdating_) return;
    // An empty selection is reported first; composeCheck would otherwise report missing phone
    // numbers.
    if (VTContactsDB::getAllSelectedContacts().empty()) {
        NotifyWithErrorMessage(tr("Not found selected contacts"));
        return;
    }
    if (std::optional<std::string> problem = composeCheck()) {
        NotifyWithErrorMessage(*problem);
        return;
    }
    push(makeComposeScreen());
}

// --- The lists' delegate -------------------------------------------------------------

bool VTSMSMainViewController::vtContactsViewController_didClickToolbarButtonIndex_errorMessage(
    VTContactsViewController& list, int index, std::optional<std::string>& errorMessage) {
    // true means the press was handled. A compose problem goes back through errorMessage, with
    // false.
    switch (index) {
    case kDeleteButton: list.clickDeleteContactsButton(); return true;
    case kComposeButton:
        if (std::optional<std::string> problem = composeCheck()) {
            errorMessage = problem;
            return false;
        }
        push(makeComposeScreen());
        return true;
    case kNewGroupButton: openNewGroup(); return true;
    default: return false;
    }
}

void VTSMSMainViewController::openNewGroup() {
    // A source is chosen only when every selected contact is non-null and shares one source id.
    std::vector<std::shared_ptr<VTContact>> selection = VTContactsDB::getMutableAllSelectedContacts();
    std::shared_ptr<VTSource> source;
    if (!selection.empty() && selection.front()) {
        const std::string& sourceId = selection.front()->sourceId;
        // Every contact is compared with the first one's source id; any null contact means no
        // source.
        const bool oneSource = std::all_of(selection.begin(), selection.end(),
                                           [&](const auto& c) { return c && c->sourceId == sourceId; });
        if (oneSource) {
            source = VTContactsDB::getSourceWithSourceId(sourceId);
            // Exchange (2) and CardDAV (3) accounts hold no groups.
            if (source && (source->sourceType & 2) != 0) source.reset();
        }
    }
    auto editor = std::make_shared<VTEditAGroupViewController>();
    editor->setIsNew(true);
    editor->setGroupSource(source);
    editor->setContacts(std::move(selection));
    editor->setNavTitle(tr("New Group"));
    push(editor);
}

void VTSMSMainViewController::vtGroupsViewControllerDidCancel(VTGroupsViewController&) {}

void VTSMSMainViewController::vtGroupsViewController_didClickEdit(VTGroupsViewController&,
                                                                  const VTCategoryItemsObject::Categories&) {
    // Opens the groups editor whatever categories the list showed.
    auto editor = std::make_shared<VTEditGroupsViewController>();
    editor->setNavTitle(tr("Groups"));
    push(editor);
}

void VTSMSMainViewController::vtGroupsViewController_didSelectGroup(VTGroupsViewController& list,
                                                                    const std::shared_ptr<VTCategory>& category) {
    if (!category) return;
    const std::string& id = category->categoryId;
    std::optional<std::vector<std::shared_ptr<VTContact>>> contacts;
    std::string indexName;
    // The list's tag chooses the query, and only sources also give a search index.
    switch (list.tag()) {
    case kTagGroups: contacts = VTContactsDB::getContactsWithGroupId(id); break;
    case kTagCompanies: contacts = VTContactsDB::getContactsWithCompanyId(id); break;
    case kTagAnniversaryDays: contacts = VTContactsDB::getContactsWithAnniversaryId(id); break;
    case kTagCities: contacts = VTContactsDB::getContactsWithCityId(id); break;
    case kTagJobTitles: contacts = VTContactsDB::getContactsWithJobTitleId(id); break;
    case kTagSources:
        contacts = VTContactsDB::getContactsWithSourceId(id);
        if (auto source = VTContactsDB::getSourceWithSourceId(id)) indexName = source->indexFilePath;
        break;
    case kTagAnniversaryMonths:
        // A month opens a second list of its days. Its tag, kTagAnniversaryDays, brings taps on it
        // back here to the day case.
        openCategories([id] { return VTContactsDB::getAllAnniversaries(id); }, category->name, kTagAnniversaryDays);
        return;
    default: return;
    }
    // When the query gives no value, no list is opened.
    if (!contacts) return;
    openContacts(std::move(*contacts), category->name, false, indexName);
}
