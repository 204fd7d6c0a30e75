#include "sms/EditGVAccountViewController.h"

#include <algorithm>

#include "core/util/CommonUtilObject.h"
#include "core/util/Translate.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextMetrics.h"
#include "shell/ui/POProgressHUD.h"
#include "shell/ui/ShadedButton.h"
#include "sms/GVServiceAccount.h"
#include "sms/GVnator.h"
#include "sms/VTEditSMSServiceAccountViewController.h"
#include "sms/VTSMSServiceAccounts.h"

using pf::ui::Color;
using pf::ui::Font;
using pf::ui::Rect;

namespace {

constexpr int kUserNameSection = 0;
constexpr int kPasswordSection = 1;
constexpr double kNoteTop = 10;
constexpr double kSideMargin = 20;
constexpr double kFieldHeight = 20;

const char* kNote =
    "Tabulink store your account's password securely in your device\u2019s Keychain. All communication is done "
    "exclusively via secure connections (SSL) to Google Voice servers owned and operated by Google.";

// A copy of `account` that shares nothing with it.
std::shared_ptr<GVServiceAccount> copyOf(const GVServiceAccount& account) {
    auto copy = std::make_shared<GVServiceAccount>(account.accountId, "", "");
    copy->copyFrom(account);
    return copy;
}

}  // namespace

std::shared_ptr<EditGVAccountViewController> EditGVAccountViewController::create() {
    return std::make_shared<EditGVAccountViewController>(Token{});
}

// --- Life cycle ----------------------------------------------------------------------

void EditGVAccountViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    if (isNewAccount_ || !original_)
        account_ = std::make_shared<GVServiceAccount>("", "", "");
    else
        account_ = copyOf(*original_);
    isModified_ = false;

    auto self = std::static_pointer_cast<EditGVAccountViewController>(shared_from_this());
    navigationItem().hidesBackButton = true;
    navigationItem().leftBarButtonItem =
        pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::Cancel, self, &EditGVAccountViewController::cancelAction);
    navigationItem().rightBarButtonItem =
        pf::ui::BarButtonItem::create(pf::ui::BarButtonSystemItem::Done, self, &EditGVAccountViewController::doneAction);

    userNameTextField_ = makeField(false);
    userNameTextField_->setText(account_->username);
    passwordTextField_ = makeField(true);
    passwordTextField_->setText(account_->password);

    auto footer = std::make_shared<pf::ui::View>(Rect{0, 0, view()->frame().width(), kFooterHeight});
    noteLabel_ = std::make_shared<pf::ui::Label>();
    noteLabel_->setFont(Font::named("Helvetica", 15));
    noteLabel_->setNumberOfLines(0);
    noteLabel_->setBackgroundColor(Color::clear());
    noteLabel_->setText(tr(kNote));
    footer->addSubview(noteLabel_);

    deleteButton_ = std::make_shared<ShadedButton>();
    if (CommonUtilObject::belowOS7())
        deleteButton_->useRedDeleteStyle();
    else
        deleteButton_->useWhiteStyle();
    deleteButton_->setTitle(tr("Delete Account"));
    deleteButton_->titleLabel()->setFont(Font::boldSystem(19));
    deleteButton_->addTarget(self, &EditGVAccountViewController::clickDeleteButton,
                             pf::ui::ControlEvents::TouchUpInside);
    footer->addSubview(deleteButton_);
    if (myTableView()) myTableView()->setTableFooterView(footer);
    refreshView();
}

std::shared_ptr<pf::ui::TextField> EditGVAccountViewController::makeField(bool secure) {
    return makeAccountEditorField(secure, std::dynamic_pointer_cast<pf::ui::TextFieldDelegate>(shared_from_this()));
}

// --- Layout --------------------------------------------------------------------------

void EditGVAccountViewController::refreshView() {
    VTBaseViewController::refreshView();
    if (isViewLoaded()) layOutFooter();
}

void EditGVAccountViewController::layOutFooter() {
    if (!noteLabel_ || !deleteButton_) return;
    const double width = std::max(0.0, view()->frame().width() - 2 * kSideMargin);
    const pf::ui::Size note = pf::ui::TextMetrics::boundingSize(noteLabel_->text(), noteLabel_->font(), {width, 9999},
                                                                pf::ui::LineBreakMode::WordWrap);
    noteLabel_->setFrame({kSideMargin, kNoteTop, width, note.height});
    deleteButton_->setFrame({kSideMargin, kNoteTop + note.height + 10, width, kDeleteButtonHeight});
    deleteButton_->setHidden(isNewAccount_ || !original_);
}

void EditGVAccountViewController::willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation,
                                                                            double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    refreshView();
}

// --- Table ---------------------------------------------------------------------------

int EditGVAccountViewController::numberOfSectionsInTableView(pf::ui::TableView&) { return 2; }

int EditGVAccountViewController::numberOfRowsInSection(pf::ui::TableView&, int) { return 1; }

std::string EditGVAccountViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    return section == kUserNameSection ? tr("Account Name") : tr("Password");
}

double EditGVAccountViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) { return kRowHeight; }

std::shared_ptr<pf::ui::TableViewCell> EditGVAccountViewController::cellForRow(pf::ui::TableView& table,
                                                                             const pf::ui::IndexPath& indexPath) {
    // One cell per field, so a field never moves between rows.
    const bool userName = indexPath.section == kUserNameSection;
    const std::string identifier = userName ? "UserNameCell" : "PasswordCell";
    auto cell = table.dequeueReusableCell(identifier);
    if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, identifier);
    cell->setSelectionStyle(pf::ui::TableViewCellSelectionStyle::None);
    const std::shared_ptr<pf::ui::TextField>& field = userName ? userNameTextField_ : passwordTextField_;
    if (field->superview() != cell->contentView().get()) {
        field->removeFromSuperview();
        cell->contentView()->addSubview(field);
    }
    const double width = std::max(0.0, view()->frame().width() - 2 * kSideMargin);
    field->setFrame({kSideMargin, (kRowHeight - kFieldHeight) / 2, width, kFieldHeight});
    // Shown as the account holds it, unless the user is typing in it.
    if (!field->isFirstResponder()) field->setText(userName ? account_->username : account_->password);
    return cell;
}

void EditGVAccountViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell,
                                                  const pf::ui::IndexPath&) {
    cell.setBackgroundColor(Color::white());
}

void EditGVAccountViewController::textFieldDidEndEditing(pf::ui::TextField& field) {
    if (!account_) return;
    std::string& value = &field == userNameTextField_.get() ? account_->username : account_->password;
    if (field.text() == value) return;
    isModified_ = true;
    value = field.text();
    // No reload: the fields show what they hold, and rebuilding the rows
    // would take the keyboard from the field the user just tapped.
}

// --- Done, Cancel, Delete ------------------------------------------------------------

void EditGVAccountViewController::cancelAction() { leave(); }

void EditGVAccountViewController::doneAction() {
    if (HUD_ || !account_) return;  // a verification is under way
    view()->endEditing(true);
    if (!isNewAccount_ && !isModified_) {
        leave();
        return;
    }
    account_->username = userNameTextField_->text();
    account_->password = passwordTextField_->text();

    pf::ui::NavigationController* nav = navigationController();
    std::shared_ptr<pf::ui::View> cover = nav ? nav->view() : view();
    HUD_ = POProgressHUD::create(cover);
    cover->addSubview(HUD_);
    HUD_->setMode(POProgressHUD::kModeDeterminate);
    HUD_->setDelegate(std::dynamic_pointer_cast<POProgressHUDDelegate>(shared_from_this()));
    HUD_->setLabelText(tr("Verifying Account"));

    // The worker gets its own copies of the login and a place for the
    // answer; it touches nothing of the screen.
    auto verification = std::make_shared<Verification>();
    verification_ = verification;
    HUD_->showWhileExecuting(
        [verification, user = account_->username, password = account_->password] {
            GVnator gv(user, password);
            gv.verifyAccountWithCompletionHandler([&](const pf::Value& reply, const pf::Error& error) {
                pf::log(pf::LogLevel::Info, pf::format("%@", reply));
                pf::log(pf::LogLevel::Info, pf::format("%@", error.localizedDescription));
                verification->error = error;
                if (!error) verification->fromNumber = gv.fromNumber();
            });
        },
        true);
}

void EditGVAccountViewController::hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) {
    if (hud) hud->removeFromSuperview();
    HUD_.reset();
    std::shared_ptr<Verification> verification = std::move(verification_);
    if (!verification) return;
    operationCompleted_ = true;
    canConnectError_ = verification->error;
    canConnectSuccess_ = !verification->error;
    if (!canConnectSuccess_) {
        // The store and the keychain are as they were; the typed values stay.
        showAlert(canConnectError_.localizedDescription);
        return;
    }
    if (keepVerifiedAccount(verification->fromNumber)) leave();
}

bool EditGVAccountViewController::keepVerifiedAccount(const std::string& fromNumber) {
    VTSMSServiceAccounts& store = VTSMSServiceAccounts::shared();
    account_->fromNumber = fromNumber;
    pf::Error error;
    if (isNewAccount_ || !original_) {
        store.addAccountWithAccount(account_);
        if (store.save(&error)) return true;
        // Not kept: the store forgets it (and, at its next save, any
        // password it may already have written).
        store.deleteAccountWithId(account_->accountId);
        account_->accountId.clear();
    } else {
        std::shared_ptr<GVServiceAccount> before = copyOf(*original_);
        store.updateAccount(account_);
        if (store.save(&error)) return true;
        // The store's account as it was; saving it again puts its password
        // back in the keychain when only the file failed.
        original_->copyFrom(*before);
        store.updateAccount(original_);
        pf::Error ignored;
        (void)store.save(&ignored);
    }
    showAlert(error.localizedDescription);
    return false;
}

void EditGVAccountViewController::clickDeleteButton() {
    auto sheet = std::make_shared<pf::ui::ActionSheet>("", std::dynamic_pointer_cast<pf::ui::ActionSheetDelegate>(
                                                               shared_from_this()),
                                                       tr("Cancel"), tr("Delete Account"));
    sheet->setTag(kDeleteSheetTag);
    sheet->showInView(*view());
}

void EditGVAccountViewController::actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet, int buttonIndex) {
    if (sheet.tag() != kDeleteSheetTag || buttonIndex == sheet.cancelButtonIndex() || !original_) return;
    VTSMSServiceAccounts& store = VTSMSServiceAccounts::shared();
    store.deleteAccountWithId(original_->accountId);
    pf::Error error;
    // The store tries again at its next save.
    leave(store.save(&error) ? std::string() : error.localizedDescription);
}

void EditGVAccountViewController::showAlert(const std::string& message) {
    auto alert = std::make_shared<pf::ui::AlertView>("", message, std::weak_ptr<pf::ui::AlertViewDelegate>(),
                                                     tr("I know"));
    alert->show();
}

void EditGVAccountViewController::leave(const std::string& error) {
    pf::ui::NavigationController* nav = navigationController();
    if (!nav || nav->topViewController().get() != this) return;
    const auto& stack = nav->viewControllers();
    std::shared_ptr<pf::ui::ViewController> beneath = stack.size() >= 2 ? stack[stack.size() - 2] : nullptr;
    nav->popViewController(true);
    if (error.empty()) return;
    if (auto screen = std::dynamic_pointer_cast<VTBaseViewController>(beneath)) screen->NotifyWithErrorMessage(error);
}
