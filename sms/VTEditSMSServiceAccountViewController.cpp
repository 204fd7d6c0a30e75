/*
 * Implements the editor shared by every service's For subclass. viewDidLoad puts a copy of the
 * store's account, or a new one, into account_, and builds one text field per section title plus a
 * footer holding the note and the delete button. The table shows one field per section, and
 * finished typing is written back into account_. Done starts the service's check on the progress
 * overlay's worker, which waits on a shared Check for the verdict or the time limit. hudWasHidden
 * then reads the verdict, and either shows the error or saves through keepVerifiedAccount. Every
 * way out of the screen goes through leave.
 */
#include "sms/VTEditSMSServiceAccountViewController.h"

#include <algorithm>
#include <mutex>

#include "core/util/Translate.h"
#include "http/HCError.h"
#include "http/HCHTTPRequest.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextMetrics.h"
#include "shell/ui/POProgressHUD.h"
#include "sms/VTSMSServiceAccount.h"
#include "sms/VTSMSServiceAccounts.h"

using pf::ui::Color;
using pf::ui::Font;
using pf::ui::Rect;

namespace {

// Section indexes are also indexes into the labels' title keys; section 2, the sender number,
// exists only when the labels have three titles.
constexpr int kUserNameSection = 0;
constexpr int kPasswordSection = 1;
constexpr int kFromNumberSection = 2;
constexpr double kNoteTop = 10;
// This inset is the left edge of the fields, the note and the button, so each spans the view's
// width less 40; a 320-wide view gives 280.
constexpr double kSideMargin = 20;
constexpr double kFieldHeight = 20;
constexpr double kButtonGap = 10;

// Both arrays have three keys, so editors using either label set get a sender-number field.
constexpr const char* kAccountSIDTitleKeys[] = {trKey("SID"), trKey("Auth Token"), trKey("From Number")};
constexpr const char* kAPIKeyTitleKeys[] = {trKey("Key"), trKey("Secret"), trKey("From Number")};

}  // namespace

// The footer view is made this tall whatever height the note measures.
const VTEditSMSServiceAccountViewController::Labels VTEditSMSServiceAccountViewController::kAccountSIDLabels = {
    kAccountSIDTitleKeys, trKey("Tabulink store your account's Auth Token securely in your device\u2019s Keychain."),
    kFooterHeight};
const VTEditSMSServiceAccountViewController::Labels VTEditSMSServiceAccountViewController::kAPIKeyLabels = {
    kAPIKeyTitleKeys, trKey("Tabulink store your account's Secret securely in your device\u2019s Keychain."),
    kFooterHeight};

struct VTEditSMSServiceAccountViewController::Check {
    std::mutex mutex;
    pf::Condition ended;
    bool done = false;  // guarded by mutex
    pf::Error error;    // guarded by mutex; set before done
    std::optional<std::string> fromNumber;  // guarded by mutex; set before done

    // The first verdict counts: a late answer after the time limit is dropped.
    void finish(const pf::Error& verdict, const std::optional<std::string>& number = std::nullopt) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // A second finish (a time-out after the verdict, or the verdict after a time-out)
            // returns here, so error and fromNumber keep the first values.
            if (done) return;
            done = true;
            error = verdict;
            fromNumber = number;
        }
        // The notify happens after the lock is released, so the woken worker does not at once
        // block on a mutex still held here.
        ended.notifyAll();
    }
};

// --- Life cycle ----------------------------------------------------------------------

void VTEditSMSServiceAccountViewController::viewDidLoad() {
    VTBaseViewController::viewDidLoad();
    // An existing account is edited through copyOf's copy, so Cancel needs no undo: the store's
    // object is not touched until keepVerifiedAccount.
    account_ = editsExistingAccount() ? copyOf(*original_) : makeAccount();
    isModified_ = false;

    // The bar buttons and the delete button's target take this editor as a shared pointer, which
    // needs the editor to be owned by one, as For::create does.
    auto self = std::static_pointer_cast<VTEditSMSServiceAccountViewController>(shared_from_this());
    // With the back button hidden, Cancel and Done are the only ways off this screen from the bar.
    navigationItem().hidesBackButton = true;
    navigationItem().leftBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Cancel, self, &VTEditSMSServiceAccountViewController::cancelAction);
    navigationItem().rightBarButtonItem = pf::ui::BarButtonItem::create(
        pf::ui::BarButtonSystemItem::Done, self, &VTEditSMSServiceAccountViewController::doneAction);

    userNameTextField_ = makeField(false);
    passwordTextField_ = makeField(true);
    userNameTextField_->setText(account_->username);
    passwordTextField_->setText(account_->password);
    // With only two titles, fromNumberTextField_ stays null; doneAction checks for it, and
    // cellForRow never asks for section 2.
    if (fieldCount() > kFromNumberSection) {
        fromNumberTextField_ = makeField(false);
        fromNumberTextField_->setText(account_->fromNumber);
    }

    // The footer is as wide as the view; layOutFooter later places the note and the button inside
    // it.
    auto footer = std::make_shared<pf::ui::View>(Rect{0, 0, view()->frame().width(), labels().footerHeight});
    noteLabel_ = std::make_shared<pf::ui::Label>();
    noteLabel_->setFont(Font::named("Helvetica", 15));
    noteLabel_->setNumberOfLines(0);
    noteLabel_->setBackgroundColor(Color::clear());
    noteLabel_->setText(tr(labels().noteKey));
    footer->addSubview(noteLabel_);

    deleteButton_ = makeDeleteButton();
    deleteButton_->setTitle(tr("Delete Account"));
    deleteButton_->titleLabel()->setFont(Font::boldSystem(19));
    deleteButton_->addTarget(self, &VTEditSMSServiceAccountViewController::clickDeleteButton,
                             pf::ui::ControlEvents::TouchUpInside);
    footer->addSubview(deleteButton_);
    if (myTableView()) myTableView()->setTableFooterView(footer);
    // Lays out the footer now that noteLabel_ and deleteButton_ exist.
    refreshView();
}

std::shared_ptr<pf::ui::Button> VTEditSMSServiceAccountViewController::makeDeleteButton() const {
    return std::make_shared<pf::ui::Button>(pf::ui::ButtonType::System);
}

std::shared_ptr<pf::ui::TextField> VTEditSMSServiceAccountViewController::makeField(bool secure) {
    // The editor is its own text-field delegate, so textFieldDidEndEditing hears when typing in
    // each field ends.
    return makeAccountEditorField(secure, std::dynamic_pointer_cast<pf::ui::TextFieldDelegate>(shared_from_this()));
}

std::shared_ptr<pf::ui::TextField> makeAccountEditorField(bool secure,
                                                          std::shared_ptr<pf::ui::TextFieldDelegate> delegate) {
    auto field = std::make_shared<pf::ui::TextField>();
    field->setFont(Font::named("Helvetica", 17));
    field->setBorderStyle(pf::ui::TextBorderStyle::None);
    field->setClearButtonMode(pf::ui::TextFieldViewMode::WhileEditing);
    field->setPlaceholder("");
    pf::ui::TextInputTraits& traits = field->inputTraits();
    if (secure) {
        traits.secureTextEntry = true;
    } else {
        // Ids and numbers: nothing may change what is typed.
        traits.spellCheckingType = pf::ui::SpellCheckingType::No;
        traits.autocorrectionType = pf::ui::AutocorrectionType::No;
        traits.autocapitalizationType = pf::ui::AutocapitalizationType::None;
    }
    field->setDelegate(std::move(delegate));
    return field;
}

// --- Layout --------------------------------------------------------------------------

void VTEditSMSServiceAccountViewController::refreshView() {
    VTBaseViewController::refreshView();
    // Before the view loads there is no frame to measure, so only the base refresh runs.
    if (isViewLoaded()) layOutFooter();
}

void VTEditSMSServiceAccountViewController::layOutFooter() {
    // Does nothing before viewDidLoad has made both views.
    if (!noteLabel_ || !deleteButton_) return;
    // Clamped at zero, so a view narrower than 40 gives a zero width rather than a negative one.
    const double width = std::max(0.0, view()->frame().width() - 2 * kSideMargin);
    // A bound of 9999 leaves the height open, so the note gets the full height of its wrapped
    // text.
    const pf::ui::Size note = pf::ui::TextMetrics::boundingSize(noteLabel_->text(), noteLabel_->font(), {width, 9999},
                                                                pf::ui::LineBreakMode::WordWrap);
    noteLabel_->setFrame({kSideMargin, kNoteTop, width, note.height});
    // The button follows the note after the gap: with note.height 60 it starts at 10 + 60 + 10 =
    // 80 and ends at 116.
    deleteButton_->setFrame({kSideMargin, kNoteTop + note.height + kButtonGap, width, kDeleteButtonHeight});
    // A new account has nothing in the store to delete, so the button is hidden; this is set again
    // at each layout.
    deleteButton_->setHidden(!editsExistingAccount());
}

void VTEditSMSServiceAccountViewController::willAnimateRotationToInterfaceOrientation(
    pf::ui::InterfaceOrientation orientation, double duration) {
    VTBaseViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    // The width changes with rotation, so the note is measured again and the button moved.
    refreshView();
}

// --- Table ---------------------------------------------------------------------------

int VTEditSMSServiceAccountViewController::fieldCount() const {
    // Two or three, from the labels; gives the section count and the upper bound for clamping
    // section indexes.
    return static_cast<int>(labels().sectionTitleKeys.size());
}

int VTEditSMSServiceAccountViewController::numberOfSectionsInTableView(pf::ui::TableView&) { return fieldCount(); }

int VTEditSMSServiceAccountViewController::numberOfRowsInSection(pf::ui::TableView&, int) { return 1; }

std::string VTEditSMSServiceAccountViewController::titleForHeaderInSection(pf::ui::TableView&, int section) {
    // Clamping keeps an index past the last title reading the last key instead of running off the
    // span; with three titles, section 5 reads "From Number".
    return tr(labels().sectionTitleKeys[std::clamp(section, kUserNameSection, fieldCount() - 1)]);
}

double VTEditSMSServiceAccountViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) {
    return kRowHeight;
}

// Any section other than 0 and 1 maps to the sender-number field.
std::shared_ptr<pf::ui::TextField> VTEditSMSServiceAccountViewController::fieldOfSection(int section) const {
    switch (section) {
    case kUserNameSection: return userNameTextField_;
    case kPasswordSection: return passwordTextField_;
    default: return fromNumberTextField_;
    }
}

// Matches fields by address, so any field that is neither of the first two maps to fromNumber. The
// reference lets callers write straight into account_, which must not be null.
std::string& VTEditSMSServiceAccountViewController::valueOfField(const pf::ui::TextField& field) {
    if (&field == userNameTextField_.get()) return account_->username;
    if (&field == passwordTextField_.get()) return account_->password;
    return account_->fromNumber;
}

std::shared_ptr<pf::ui::TableViewCell> VTEditSMSServiceAccountViewController::cellForRow(
    pf::ui::TableView& table, const pf::ui::IndexPath& indexPath) {
    // One cell per field, so a field never moves between rows.
    const int section = std::clamp(indexPath.section, kUserNameSection, fieldCount() - 1);
    // Each section has its own identifier, for example "FieldCell2", so the table reuses a cell
    // only for the same section.
    const std::string identifier = "FieldCell" + std::to_string(section);
    auto cell = table.dequeueReusableCell(identifier);
    if (!cell) cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::TableViewCellStyle::Default, identifier);
    cell->setSelectionStyle(pf::ui::TableViewCellSelectionStyle::None);
    std::shared_ptr<pf::ui::TextField> field = fieldOfSection(section);
    // A field is moved only when it sits in another view; it is removed first, so it never has two
    // parents.
    if (field->superview() != cell->contentView().get()) {
        field->removeFromSuperview();
        cell->contentView()->addSubview(field);
    }
    const double width = std::max(0.0, view()->frame().width() - 2 * kSideMargin);
    // Centred in the row: (44 - 20) / 2 = 12 from the top.
    field->setFrame({kSideMargin, (kRowHeight - kFieldHeight) / 2, width, kFieldHeight});
    // Shown as the account holds it, unless the user is typing in it.
    if (!field->isFirstResponder()) field->setText(valueOfField(*field));
    return cell;
}

void VTEditSMSServiceAccountViewController::willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell,
                                                            const pf::ui::IndexPath&) {
    cell.setBackgroundColor(Color::white());
}

void VTEditSMSServiceAccountViewController::textFieldDidEndEditing(pf::ui::TextField& field) {
    // Without an account there is nothing to write into.
    if (!account_) return;
    std::string& value = valueOfField(field);
    // Unchanged text is not a change: tapping into a field and out again leaves isModified_ false,
    // so Done on an existing account leaves without a check.
    if (field.text() == value) return;
    isModified_ = true;
    value = field.text();
    // No reload: the fields show what they hold, and rebuilding the rows
    // would take the keyboard from the field the user just tapped.
}

// --- Done, Cancel, Delete ------------------------------------------------------------

void VTEditSMSServiceAccountViewController::cancelAction() { leave(); }

void VTEditSMSServiceAccountViewController::doneAction() {
    if (HUD_ || !account_) return;  // a check is under way
    // Editing must end first, so that textFieldDidEndEditing records the field being typed in and
    // isModified_ is up to date for the test below.
    view()->endEditing(true);
    // A new account is always checked, even if untouched; an existing one only when a field
    // changed.
    if (!isNewAccount_ && !isModified_) {
        leave();
        return;
    }
    // The fields are read again, so the check gets exactly what is shown.
    account_->username = userNameTextField_->text();
    account_->password = passwordTextField_->text();
    if (fromNumberTextField_) account_->fromNumber = fromNumberTextField_->text();

    pf::ui::NavigationController* nav = navigationController();
    // With a navigation controller the overlay covers its whole view, bars included, so Cancel and
    // Done cannot be pressed during the check.
    std::shared_ptr<pf::ui::View> cover = nav ? nav->view() : view();
    HUD_ = POProgressHUD::create(cover);
    cover->addSubview(HUD_);
    HUD_->setMode(POProgressHUD::kModeDeterminate);
    // The editor becomes the overlay's delegate so that hudWasHidden is called, and the verdict is
    // read there.
    HUD_->setDelegate(std::dynamic_pointer_cast<POProgressHUDDelegate>(shared_from_this()));
    HUD_->setLabelText(tr("Verifying Account"));

    // The worker gets the check with its own copies of the login, and a
    // place for the verdict; it touches nothing of the screen.
    auto check = std::make_shared<Check>();
    // check_ keeps the Check for hudWasHidden; the worker holds its own shared pointer to it.
    check_ = check;
    const pf::Error timedOut = hcError(HCErrorTimedOut, tr("The request timed out"));
    // Copied out so the worker's log line never reads account_.
    const std::string server = account_->server;
    HUD_->showWhileExecuting(
        [check, timedOut, server, hud = HUD_.get(),
         verify = verifier(account_->username, account_->password, account_->fromNumber)] {
            // The request is kept so that a time-out can cancel it; it may be null, so it is
            // checked before cancel.
            std::shared_ptr<HCHTTPRequest> request = verify([check, server](const pf::Error& verdict,
                                                                             const std::optional<std::string>& from) {
                // The reply itself is not logged: it may describe the account.
                pf::log(pf::LogLevel::Info,
                        verdict ? pf::format("The %@ account check failed: %@", server, verdict.localizedDescription)
                                : pf::format("The %@ account check passed", server));
                // The verdict may come before the worker starts waiting; done is then already true
                // and the loop below never waits.
                check->finish(verdict, from);
            });
            // For example, a check started at t = 100 times out at t = 160, however many cycles
            // the bar has made.
            const double deadline = pf::Clock::now() + kVerificationTimeLimit;
            // The lock is held while done is tested; waitUntil releases it for the length of each
            // wait.
            std::unique_lock<std::mutex> lock(check->mutex);
            while (!check->done) {
                // Each step sets the bar to k/20 (step 5 shows 0.25); after step 20 the outer loop
                // starts the bar again at step 1.
                for (int k = 1; k <= kVerificationSteps && !check->done; ++k) {
                    hud->setProgress(static_cast<float>(k) / kVerificationSteps);
                    // A step lasts at most one second and never runs past the deadline, so the
                    // last step can be shorter.
                    const double until = std::min(pf::Clock::now() + kVerificationStepSeconds, deadline);
                    // True once done is set; breaking out of the step loop then also ends the
                    // outer loop, whose test sees done.
                    if (check->ended.waitUntil(lock, until, [&] { return check->done; })) break;
                    if (pf::Clock::now() >= deadline) {
                        // Unlocked first because finish takes the same non-recursive mutex;
                        // calling it with the lock still held would deadlock.
                        lock.unlock();
                        // If the real verdict arrived just before this, finish drops the time-out.
                        check->finish(timedOut);
                        if (request) request->cancel();
                        return;
                    }
                }
            }
        },
        true);
}

void VTEditSMSServiceAccountViewController::hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) {
    if (hud) hud->removeFromSuperview();
    // With HUD_ cleared, doneAction accepts a new press once the alert is up.
    HUD_.reset();
    // Moving check_ out means a second call finds it null and returns.
    std::shared_ptr<Check> check = std::move(check_);
    if (!check) return;
    pf::Error verdict;
    std::optional<std::string> fromNumber;
    {
        // The values are read under the mutex that finish wrote them under.
        std::lock_guard<std::mutex> lock(check->mutex);
        verdict = check->error;
        fromNumber = check->fromNumber;
    }
    // These three are set on every verdict, so they describe the most recent check.
    operationCompleted_ = true;
    canConnectError_ = verdict;
    canConnectSuccess_ = !verdict;
    if (!canConnectSuccess_) {
        // The store and the keychain are as they were; the typed values stay.
        showAlert(canConnectError_.localizedDescription);
        return;
    }
    // The editor leaves only when the store kept the account; otherwise keepVerifiedAccount has
    // already shown the save error.
    if (keepVerifiedAccount(fromNumber)) leave();
}

bool VTEditSMSServiceAccountViewController::keepVerifiedAccount(const std::optional<std::string>& fromNumber) {
    VTSMSServiceAccounts& store = VTSMSServiceAccounts::shared();
    // A sender number from the service replaces the typed one; with nullopt, as For's verifier
    // always passes, the typed one stays.
    if (fromNumber) account_->fromNumber = *fromNumber;
    pf::Error error;
    if (!editsExistingAccount()) {
        store.addAccountWithAccount(account_);
        if (store.save(&error)) return true;
        // Not kept: the store forgets it (and, at its next save, any secret
        // it may already have written).
        store.deleteAccountWithId(account_->accountId);
        // Reset to the empty id that makeAccount gives, so the next Done adds the account again.
        account_->accountId.clear();
    } else {
        // Only the login comes from the editor: what was sent through the
        // account since the editor opened stays counted.
        account_->sentCount = original_->sentCount;
        account_->expiry = original_->expiry;
        // Taken before updateAccount, so the old values can be restored even if the update changes
        // original_ itself.
        std::shared_ptr<VTSMSServiceAccount> before = copyOf(*original_);
        store.updateAccount(account_);
        if (store.save(&error)) return true;
        // The store's account as it was; saving it again puts its secret
        // back in the keychain when only the file failed.
        original_->copyFrom(*before);
        store.updateAccount(original_);
        // A failure of this second save goes unreported; the first error is the one shown.
        pf::Error ignored;
        (void)store.save(&ignored);
    }
    showAlert(error.localizedDescription);
    return false;
}

void VTEditSMSServiceAccountViewController::clickDeleteButton() {
    auto sheet = std::make_shared<pf::ui::ActionSheet>(
        "", std::dynamic_pointer_cast<pf::ui::ActionSheetDelegate>(shared_from_this()), tr("Cancel"),
        tr("Delete Account"));
    // The tag lets actionSheetDidDismissWithButtonIndex act on this sheet alone.
    sheet->setTag(kDeleteSheetTag);
    sheet->showInView(*view());
}

void VTEditSMSServiceAccountViewController::actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet,
                                                                                 int buttonIndex) {
    // The sheet has only Cancel and Delete Account, so any other index means delete; a new account
    // has no original_ to delete.
    if (sheet.tag() != kDeleteSheetTag || buttonIndex == sheet.cancelButtonIndex() || !original_) return;
    VTSMSServiceAccounts& store = VTSMSServiceAccounts::shared();
    store.deleteAccountWithId(original_->accountId);
    // The deletion stands even if the save fails; the error then goes to the screen beneath,
    // because this one is popped.
    pf::Error error;
    // The store tries again at its next save.
    leave(store.save(&error) ? std::string() : error.localizedDescription);
}

void VTEditSMSServiceAccountViewController::showAlert(const std::string& message) {
    auto alert =
        std::make_shared<pf::ui::AlertView>("", message, std::weak_ptr<pf::ui::AlertViewDelegate>(), tr("I know"));
    alert->show();
}

void VTEditSMSServiceAccountViewController::leave(const std::string& error) {
    pf::ui::NavigationController* nav = navigationController();
    // The editor pops only when it is on top, so a repeated call pops nothing else.
    if (!nav || nav->topViewController().get() != this) return;
    const auto& stack = nav->viewControllers();
    // The screen beneath is taken before the pop, while the stack still holds this editor: with
    // the stack [list, editor] it is list.
    std::shared_ptr<pf::ui::ViewController> beneath = stack.size() >= 2 ? stack[stack.size() - 2] : nullptr;
    nav->popViewController(true);
    if (error.empty()) return;
    // Only a VTBaseViewController beneath can show the message; any other screen gets nothing.
    if (auto screen = std::dynamic_pointer_cast<VTBaseViewController>(beneath)) screen->NotifyWithErrorMessage(error);
}
