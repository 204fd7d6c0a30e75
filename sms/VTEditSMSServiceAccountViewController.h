#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "http/HCFormDataRequest.h"
#include "platform/foundation/Error.h"
#include "platform/ui/ActionSheetDelegate.h"
#include "platform/ui/TextFieldDelegate.h"
#include "shell/ui/POProgressHUDDelegate.h"
#include "shell/ui/VTBaseViewController.h"
#include "sms/VTSMSServiceAccount.h"

namespace pf::ui {
class Button;
class Label;
class TextField;
}  // namespace pf::ui
class HCHTTPRequest;
class POProgressHUD;

// The editor of a service account, each service's a thin class over
// For<itself, its account class, its labels> (they differ only in the
// account class, the check of a login, and their labels): a field for each
// of the login's two halves and, where the user gives it, the sender number;
// Cancel and Done, a note on where the secret is kept, and "Delete Account".
//
// An editor works on a copy of the account it is given: typing changes only
// the copy. Done on an unchanged existing account leaves at once. Otherwise
// Done has the service check the login under the progress overlay (the
// overlay's worker waits, filling the bar in 20 one-second steps and starting
// over, for at most kVerificationTimeLimit); when the check fails the error
// is shown ("I know") and the editor stays with what was typed, the store and
// the keychain untouched. When it succeeds the account takes the sender
// number the service gave, if it gave one, and joins the store (new) or its
// login goes into the store's account (existing), the store is saved
// (the secret into the keychain) and the editor leaves; a save that fails is
// shown, and the store's account is put back as it was. Cancel leaves the
// store as it was. "Delete Account" asks first, then removes the account
// from the store, with its secret, and saves.
//
// Thread safety: main thread only (the check runs on the overlay's worker
// with values copied for it, and reports on the main thread).
class VTEditSMSServiceAccountViewController : public VTBaseViewController,
                                              public pf::ui::TextFieldDelegate,
                                              public pf::ui::ActionSheetDelegate,
                                              public POProgressHUDDelegate {
public:
    // What an editor shows: the English keys of the fields' section titles
    // (2: the login; 3: and the sender number) and of the note, and the
    // footer's height.
    struct Labels {
        std::span<const char* const> sectionTitleKeys;
        const char* noteKey;
        double footerHeight;
    };
    // Those of a login of account SID and auth token (Twilio, Telapi), and
    // of API key and secret (Nexmo).
    static const Labels kAccountSIDLabels;
    static const Labels kAPIKeyLabels;

    template <class Editor, class Account, const Labels& kLabels>
    class For;
    struct Token {};  // lets make_shared reach the editors' constructors, nobody else

    static constexpr int kDeleteSheetTag = 11;
    static constexpr double kRowHeight = 44;
    static constexpr double kFooterHeight = 240;
    static constexpr double kDeleteButtonHeight = 36;
    // The overlay's bar: this many steps of this many seconds, then again.
    static constexpr int kVerificationSteps = 20;
    static constexpr double kVerificationStepSeconds = 1;
    // A check still running after this long is stopped and fails with a
    // time-out, so a service that trickles its answer cannot hold the
    // overlay up for ever.
    static constexpr double kVerificationTimeLimit = 60;

    void cancelAction();
    void doneAction();
    void viewDidLoad() override;
    void refreshView() override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation, double duration) override;
    int numberOfSectionsInTableView(pf::ui::TableView&) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    std::string titleForHeaderInSection(pf::ui::TableView&, int section) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    void willDisplayCell(pf::ui::TableView&, pf::ui::TableViewCell& cell, const pf::ui::IndexPath& indexPath) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView& table,
                                                      const pf::ui::IndexPath& indexPath) override;
    void actionSheetDidDismissWithButtonIndex(pf::ui::ActionSheet& sheet, int buttonIndex) override;
    void clickDeleteButton();
    void textFieldDidEndEditing(pf::ui::TextField& field) override;
    void hudWasHidden(const std::shared_ptr<POProgressHUD>& hud) override;

    // Before the view loads: YES for "Add Account".
    bool isNewAccount() const { return isNewAccount_; }
    void setIsNewAccount(bool isNew) { isNewAccount_ = isNew; }
    // A field was changed since the view loaded.
    bool isModified() const { return isModified_; }
    // The last check: it ended, and whether the login works.
    bool operationCompleted() const { return operationCompleted_; }
    bool canConnectSuccess() const { return canConnectSuccess_; }
    const pf::Error& canConnectError() const { return canConnectError_; }

    const std::shared_ptr<pf::ui::TextField>& userNameTextField() const { return userNameTextField_; }
    const std::shared_ptr<pf::ui::TextField>& passwordTextField() const { return passwordTextField_; }
    // Null where the service gives the sender number.
    const std::shared_ptr<pf::ui::TextField>& fromNumberTextField() const { return fromNumberTextField_; }
    const std::shared_ptr<pf::ui::Button>& deleteButton() const { return deleteButton_; }
    const std::shared_ptr<pf::ui::Label>& noteLabel() const { return noteLabel_; }
    // The verification overlay while it is shown.
    const std::shared_ptr<POProgressHUD>& HUD() const { return HUD_; }

protected:
    // The service's verdict on a login: empty when it works; with the
    // account's sender number when the service gives it.
    using Verdict = std::function<void(const pf::Error& error, const std::optional<std::string>& fromNumber)>;
    // Starts the service's check of a login (values copied in) and returns
    // the request, so that it can be stopped; the verdict comes on the main
    // thread. Called on the overlay's worker.
    using Verifier = std::function<std::shared_ptr<HCHTTPRequest>(Verdict verdict)>;

    // A new account of the service with "" for id, login and sender.
    virtual std::shared_ptr<VTSMSServiceAccount> makeAccount() const = 0;
    // A copy of `account` that shares nothing with it, id included.
    virtual std::shared_ptr<VTSMSServiceAccount> copyOf(const VTSMSServiceAccount& account) const = 0;
    // The check of this login, ready to run on another thread.
    virtual Verifier verifier(const std::string& username, const std::string& password,
                              const std::string& fromNumber) const = 0;
    virtual const Labels& labels() const = 0;
    // The delete button, before its title and action are set.
    virtual std::shared_ptr<pf::ui::Button> makeDeleteButton() const;

    // The store's account to edit; null for a new one.
    void setOriginal(std::shared_ptr<VTSMSServiceAccount> account) { original_ = std::move(account); }
    // The account being edited: the copy (or the new account) once the view
    // has loaded.
    const std::shared_ptr<VTSMSServiceAccount>& editedAccount() const { return account_; }

private:
    // Shared by the worker that waits and the verdict that ends the wait.
    struct Check;

    int fieldCount() const;
    std::shared_ptr<pf::ui::TextField> makeField(bool secure);
    std::shared_ptr<pf::ui::TextField> fieldOfSection(int section) const;
    std::string& valueOfField(const pf::ui::TextField& field);
    void layOutFooter();
    bool editsExistingAccount() const { return !isNewAccount_ && original_; }
    // Keeps the verified account; false (with the error shown) when the
    // store could not be saved.
    bool keepVerifiedAccount(const std::optional<std::string>& fromNumber);
    void showAlert(const std::string& message);
    // Pops this screen; `error` (when not empty) is then shown on the screen
    // beneath.
    void leave(const std::string& error = {});

    bool isNewAccount_ = false;
    bool isModified_ = false;
    bool canConnectSuccess_ = false;
    bool operationCompleted_ = false;
    std::shared_ptr<VTSMSServiceAccount> original_;  // the store's account, when editing one
    std::shared_ptr<VTSMSServiceAccount> account_;   // what the fields change
    std::shared_ptr<pf::ui::TextField> userNameTextField_;
    std::shared_ptr<pf::ui::TextField> passwordTextField_;
    std::shared_ptr<pf::ui::TextField> fromNumberTextField_;  // null with two fields
    std::shared_ptr<pf::ui::Button> deleteButton_;
    std::shared_ptr<POProgressHUD> HUD_;
    pf::Error canConnectError_;
    std::shared_ptr<pf::ui::Label> noteLabel_;
    std::shared_ptr<Check> check_;  // the check under way, until the overlay has gone
};

// A login field of the account editors: secrets hidden, ids and numbers kept
// exactly as typed.
std::shared_ptr<pf::ui::TextField> makeAccountEditorField(bool secure,
                                                          std::shared_ptr<pf::ui::TextFieldDelegate> delegate);

// One service's editor. The login is checked by the account's service
// client (Account::ServiceClient); an editor whose account has none brings
// its own verifier.
template <class Editor, class Account, const VTEditSMSServiceAccountViewController::Labels& kLabels>
class VTEditSMSServiceAccountViewController::For : public VTEditSMSServiceAccountViewController {
public:
    explicit For(Token) {}
    static std::shared_ptr<Editor> create() { return std::make_shared<Editor>(Token{}); }

    // Before the view loads: the store's account to edit (otherwise
    // setIsNewAccount).
    void setAccount(std::shared_ptr<Account> account) { setOriginal(std::move(account)); }
    // The account being edited: a copy of the store's (or the new account)
    // once the view has loaded.
    std::shared_ptr<Account> account() const { return std::dynamic_pointer_cast<Account>(editedAccount()); }

protected:
    std::shared_ptr<VTSMSServiceAccount> makeAccount() const override { return std::make_shared<Account>(); }
    std::shared_ptr<VTSMSServiceAccount> copyOf(const VTSMSServiceAccount& account) const override {
        auto copy = std::make_shared<Account>();
        copy->accountId = account.accountId;
        copy->copyFrom(account);
        return copy;
    }
    Verifier verifier(const std::string& username, const std::string& password,
                      const std::string& fromNumber) const override {
        if constexpr (requires { typename Account::ServiceClient; }) {
            using Client = typename Account::ServiceClient;
            return [username, password, fromNumber](Verdict verdict) -> std::shared_ptr<HCHTTPRequest> {
                Client client(username, password, fromNumber);
                return client.verifyAccountWithCompletionHandler(
                    [verdict = std::move(verdict)](const pf::Value& reply, const pf::Error& error, int statusCode) {
                        verdict(Client::judgeVerification(reply, error, statusCode), std::nullopt);
                    });
            };
        } else {
            return nullptr;  // overridden by the editor
        }
    }
    const Labels& labels() const override { return kLabels; }
};
