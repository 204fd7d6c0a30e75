/*
 * Lists SMS service accounts in table sections, one per service, with a "Local" section first
 * unless excludeLocal(); each service section ends in an "Add Account" row. initData rebuilds the
 * parallel vectors accounts_ and sectionServices_ from the shared account store on load and on
 * each appearance, and serviceIndex maps a table section to an index in those vectors. In normal
 * mode a tap reports an account to the delegate, or null for Local, which may first show a
 * reminder alert. In edit mode a tap pushes that service's editor. The Edit and Done buttons
 * switch isEditMode_, swap the bar items and redraw.
 */
#include "sms/ChooseSMSServiceAccountViewController.h"

#include <algorithm>

#include "core/util/CommonUtilObject.h"
#include "core/util/Translate.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "shell/UnavailableViewController.h"
#include "sms/NexmoServiceAccount.h"
#include "sms/TwilioServiceAccount.h"
#include "sms/VTSMSAccountEditors.h"
#include "sms/VTSMSServiceAccount.h"
#include "sms/VTSMSServiceAccounts.h"

using pf::ui::Color;
using pf::ui::Font;
using pf::ui::IndexPath;

namespace {

constexpr const char* kAddIcon = "vt_addIcon.png";

}  // namespace

// The only way to build the screen, so it is always owned by a shared_ptr, which the
// shared_from_this calls below require.
std::shared_ptr<ChooseSMSServiceAccountViewController> ChooseSMSServiceAccountViewController::create() {
    return std::make_shared<ChooseSMSServiceAccountViewController>(Token{});
}

// This order sets the order of the service sections; the list is built once, on first use.
const std::vector<std::string>& ChooseSMSServiceAccountViewController::serviceList() {
    static const std::vector<std::string> services = {TwilioServiceAccount::kServer, NexmoServiceAccount::kServer};
    return services;
}

// --- Life cycle ----------------------------------------------------------------------

void ChooseSMSServiceAccountViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    // The Edit button is offered only when allowEdit() is true; without it, edit mode is never
    // entered.
    if (allowEdit()) {
        auto self = std::static_pointer_cast<ChooseSMSServiceAccountViewController>(shared_from_this());
        navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
            pf::ui::BarButtonSystemItem::Edit, self, &ChooseSMSServiceAccountViewController::selectEditAction);
    }
    // Fills the data before the first display; viewWillAppear refills it each time the screen
    // appears.
    initData();
}

void ChooseSMSServiceAccountViewController::viewWillAppear(bool animated) {
    VTBaseViewController::viewWillAppear(animated);
    // An editor may have added, changed or deleted accounts meanwhile.
    initData();
}

void ChooseSMSServiceAccountViewController::initData() {
    selectedCount_ = 0;
    accounts_.clear();
    sectionServices_.clear();
    for (const std::string& service : serviceList()) {
        auto list = VTSMSServiceAccounts::shared().getAllAccountsWithAccountServerName(service);
        // With excludeEmpty(), a service that has no accounts loses its whole section, Add row
        // included. Both vectors are pushed together or not at all, so they stay parallel.
        // Example: Twilio has 2 accounts and Nexmo none, giving accounts_ = [[a, b]] and
        // sectionServices_ = [Twilio].
        if (excludeEmpty() && list.empty()) continue;
        accounts_.push_back(std::move(list));
        sectionServices_.push_back(service);
    }
    refreshView();
    // The table may not exist yet, so the reload is skipped when it is absent.
    if (myTableView()) myTableView()->reloadData();
}

// Counts every account in every section; the edit subtitle shows this as the denominator, as in
// "1/3".
int ChooseSMSServiceAccountViewController::getTotalAccounts() const {
    int total = 0;
    for (const auto& list : accounts_) total += static_cast<int>(list.size());
    return total;
}

// --- Layout --------------------------------------------------------------------------

void ChooseSMSServiceAccountViewController::refreshView() {
    // Nothing selects accounts for deletion, so the count shows only if
    // that ever changes.
    if (isEditMode_ && selectedCount_ > 0)
        setNavSubTitle(std::to_string(selectedCount_) + "/" + std::to_string(getTotalAccounts()));
    else
        setNavSubTitle(std::nullopt);
    // Runs after the subtitle is set, because the base lays out the title from the current lines.
    VTBaseViewController::refreshView();
}

void ChooseSMSServiceAccountViewController::willAnimateRotationToInterfaceOrientation(
    pf::ui::InterfaceOrientation orientation, double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    if (myTableView() && isViewLoaded()) {
        const pf::ui::Rect frame = view()->bounds();
        // Fits the table above the bottom inset and keeps the height from going negative; for
        // example, bounds 568 high with bottomHeight 34 give a table 534 high. This replaces the
        // fit the base has just made.
        myTableView()->setFrame({0, 0, frame.width(), std::max(0.0, frame.height() - bottomHeight())});
        myTableView()->reloadData();
    }
    refreshView();
}

// A reload is needed because the accessories depend on the mode (checkmarks or disclosure arrows);
// layout is requested only for a loaded view, so this never forces the view to load.
void ChooseSMSServiceAccountViewController::reloadAndLayOut() {
    if (myTableView()) myTableView()->reloadData();
    refreshView();
    if (isViewLoaded()) view()->setNeedsLayout();
}

// --- Edit mode -----------------------------------------------------------------------

void ChooseSMSServiceAccountViewController::selectEditAction() {
    isEditMode_ = true;
    // While editing the back button is hidden, so Done is the only way out of edit mode.
    navigationItem().hidesBackButton = true;
    auto self = std::static_pointer_cast<ChooseSMSServiceAccountViewController>(shared_from_this());
    navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Done, self, &ChooseSMSServiceAccountViewController::selectDoneAction);
    reloadAndLayOut();
}

void ChooseSMSServiceAccountViewController::selectDoneAction() {
    isEditMode_ = false;
    navigationItem().hidesBackButton = false;
    auto self = std::static_pointer_cast<ChooseSMSServiceAccountViewController>(shared_from_this());
    navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Edit, self, &ChooseSMSServiceAccountViewController::selectEditAction);
    // Done also clears any left bar item.
    navigationItem().leftBarButtonItem = nullptr;
    reloadAndLayOut();
}

// --- Table ---------------------------------------------------------------------------

int ChooseSMSServiceAccountViewController::serviceIndex(int section) const {
    // When Local is shown it occupies section 0, which maps to -1, and callers read -1 as the
    // Local section. Example: with Local shown, section 2 maps to service 1.
    return excludeLocal() ? section : section - 1;
}

bool ChooseSMSServiceAccountViewController::isAddRow(const IndexPath& indexPath) const {
    const int service = serviceIndex(indexPath.section);
    if (service < 0 || service >= static_cast<int>(accounts_.size())) return false;
    // The Add row is the row just after the last account, where row equals the account count; the
    // Local section never has one.
    return indexPath.row == static_cast<int>(accounts_[static_cast<std::size_t>(service)].size());
}

std::shared_ptr<VTSMSServiceAccount> ChooseSMSServiceAccountViewController::accountAt(const IndexPath& indexPath) const {
    const int service = serviceIndex(indexPath.section);
    // Returns null for the Local section, the Add row and any index out of range.
    if (service < 0 || service >= static_cast<int>(accounts_.size()) || indexPath.row < 0) return nullptr;
    const auto& list = accounts_[static_cast<std::size_t>(service)];
    return indexPath.row < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(indexPath.row)] : nullptr;
}

int ChooseSMSServiceAccountViewController::numberOfSectionsInTableView(pf::ui::TableView&) {
    // One section per listed service, plus one for Local unless it is excluded.
    return static_cast<int>(accounts_.size()) + (excludeLocal() ? 0 : 1);
}

std::string ChooseSMSServiceAccountViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    const int service = serviceIndex(section);
    if (service < 0) return tr("Local");
    // An out-of-range section gets an empty header.
    if (service >= static_cast<int>(sectionServices_.size())) return {};
    return tr(sectionServices_[static_cast<std::size_t>(service)]);
}

int ChooseSMSServiceAccountViewController::numberOfRowsInSection(pf::ui::TableView&, int section) {
    const int service = serviceIndex(section);
    // The Local section has one row; a service section has its accounts plus the Add row, so 2
    // accounts give 3 rows.
    if (service < 0) return 1;
    if (service >= static_cast<int>(accounts_.size())) return 0;
    return static_cast<int>(accounts_[static_cast<std::size_t>(service)].size()) + 1;
}

double ChooseSMSServiceAccountViewController::heightForRow(pf::ui::TableView&, const IndexPath& indexPath) {
    return isAddRow(indexPath) ? kAddRowHeight : kAccountRowHeight;
}

std::shared_ptr<pf::ui::TableViewCell> ChooseSMSServiceAccountViewController::cellForRow(pf::ui::TableView& table,
                                                                                       const IndexPath& indexPath) {
    if (isAddRow(indexPath)) {
        static const std::string kIdentifier = "AddAccountCell";
        auto cell = table.dequeueReusableCell(kIdentifier);
        // A cell is made only when none can be reused. Because cells are reused, every field below
        // is set on each call so that nothing carries over from another row.
        if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, kIdentifier);
        cell->imageView()->setImage(pf::ui::Image::named(kAddIcon, {kAddIconSide, kAddIconSide}));
        // Centres the icon vertically, 5 points from the left edge: y = (kAddRowHeight -
        // kAddIconSide) / 2.
        cell->imageView()->setFrame({5, (kAddRowHeight - kAddIconSide) / 2, kAddIconSide, kAddIconSide});
        cell->textLabel()->setText(tr("Add Account"));
        cell->textLabel()->setFont(Font::named("Helvetica", 16));
        cell->textLabel()->setTextColor(Color::rgb(0, 0, 1));
        cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }

    static const std::string kIdentifier = "AccountCell";
    auto cell = table.dequeueReusableCell(kIdentifier);
    if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Subtitle, kIdentifier);
    cell->textLabel()->setFont(Font::named("Helvetica", 19));
    cell->detailTextLabel()->setFont(Font::named("Helvetica", 15));
    // Sets Checkmark or None explicitly, so a reused cell never keeps a mark from another row.
    auto checkmarkIf = [&](bool marked) {
        cell->setAccessoryType(marked ? pf::ui::TableViewCellAccessoryType::Checkmark
                                      : pf::ui::TableViewCellAccessoryType::None);
    };
    if (serviceIndex(indexPath.section) < 0) {
        cell->textLabel()->setText(tr("Local"));
        cell->detailTextLabel()->setText(tr("Send messages from your phone"));
        cell->detailTextLabel()->setNumberOfLines(1);
        // A null current account means Local is the current choice; no marks are shown while
        // editing.
        checkmarkIf(!isEditMode_ && !currentAccount());
        return cell;
    }
    auto account = accountAt(indexPath);
    // A missing account gives empty text rather than leaving the reused cell's old text.
    cell->textLabel()->setText(account ? account->fromNumber : std::string());
    cell->detailTextLabel()->setText(account ? account->username : std::string());
    cell->detailTextLabel()->setNumberOfLines(0);
    if (isEditMode_) {
        // In edit mode every account row shows a disclosure arrow, because a tap opens its editor.
        cell->setAccessoryType(pf::ui::TableViewCellAccessoryType::DisclosureIndicator);
    } else {
        // By id: the caller may hold a copy of the store's object.
        checkmarkIf(account && currentAccount() && currentAccount()->accountId == account->accountId);
    }
    return cell;
}

void ChooseSMSServiceAccountViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell,
                                                            const IndexPath&) {
    cell.setBackgroundColor(Color::white());
}

void ChooseSMSServiceAccountViewController::didSelectRow(pf::ui::TableView& table, const IndexPath& indexPath) {
    // Animated deselection, so the tapped row does not stay highlighted.
    table.deselectRow(indexPath, true);
    const int service = serviceIndex(indexPath.section);
    if (isAddRow(indexPath)) {
        // Only a service section has an Add row, so service is at least 0 here; a null account
        // makes the editor a "New Account" screen.
        openEditor(sectionServices_[static_cast<std::size_t>(service)], nullptr);
        return;
    }
    if (isEditMode_) {
        // The Local row does nothing in edit mode, because accountAt gives null for it.
        if (auto account = accountAt(indexPath)) openEditor(sectionServices_[static_cast<std::size_t>(service)], account);
        return;
    }
    // Without a delegate (the Settings use) a choice goes nowhere.
    if (!delegate()) return;
    if (service < 0) {
        chooseLocal();
        return;
    }
    if (auto account = accountAt(indexPath)) tellDelegate(account);
}

// --- Choosing ------------------------------------------------------------------------

void ChooseSMSServiceAccountViewController::chooseLocal() {
    const bool remindMeOff = pf::UserDefaults::standard().stringForKey(kRemindMeKey) == kRemindMeOff;
    // The reminder is skipped when the stored value equals kRemindMeOff or when belowOS7() is
    // true; the delegate then gets null at once.
    if (CommonUtilObject::belowOS7() || remindMeOff) {
        tellDelegate(nullptr);
        return;
    }
    // The choice is reported only once the alert is answered; the screen is passed as the alert's
    // delegate through a dynamic cast.
    auto alert = std::make_shared<pf::ui::AlertView>(
        "",
        tr("If opening a New Message window is very slow, or the messages are not sending or being received at all, "
           "please reboot the device and try again."),
        std::dynamic_pointer_cast<pf::ui::AlertViewDelegate>(shared_from_this()), tr("Don't Remind Me"),
        std::vector<std::string>{tr("OK")});
    // The tag lets alertViewClickedButtonAtIndex tell this alert apart from any other alert.
    alert->setTag(kWarningAlertTag);
    alert->show();
}

void ChooseSMSServiceAccountViewController::alertViewClickedButtonAtIndex(pf::ui::AlertView& alert, int buttonIndex) {
    if (alert.tag() != kWarningAlertTag) return;
    // Any index except 1, the index this code treats as OK, stores the "don't remind" value;
    // synchronize writes it out straight away.
    if (buttonIndex != 1) {
        pf::UserDefaults& defaults = pf::UserDefaults::standard();
        defaults.setString(kRemindMeOff, kRemindMeKey);
        defaults.synchronize();
    }
    // Whichever button was pressed, Local (null) is reported.
    tellDelegate(nullptr);
}

void ChooseSMSServiceAccountViewController::tellDelegate(const std::shared_ptr<VTSMSServiceAccount>& account) {
    // Does nothing when there is no delegate.
    if (auto d = delegate()) d->vtChooseSMSServiceAccountViewController_smsServiceAccount(*this, account);
}

void ChooseSMSServiceAccountViewController::openEditor(const std::string& server,
                                                       const std::shared_ptr<VTSMSServiceAccount>& account) {
    pf::ui::NavigationController* nav = navigationController();
    // Without a navigation controller no editor is opened.
    if (!nav) return;
    const std::string title = account ? tr("Edit Account") : tr("New Account");
    std::shared_ptr<pf::ui::ViewController> screen;
    // A server with no editor gets a placeholder screen with the same title.
    if (auto editor = VTSMSAccountEditors::makeEditor(server, account)) {
        editor->setNavTitle(title);
        screen = editor;
    } else {
        // This service's editor is not part of the program yet.
        screen = std::make_shared<UnavailableViewController>(title);
    }
    nav->pushViewController(screen, true);
    // Runs after the push; gives the new screen's view this screen's frame.
    screen->view()->setFrame(view()->frame());
}
