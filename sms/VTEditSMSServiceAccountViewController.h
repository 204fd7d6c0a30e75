#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/ui/ActionSheetDelegate.h"
#include "platform/ui/TextFieldDelegate.h"
#include "shell/ui/POProgressHUDDelegate.h"
#include "shell/ui/VTBaseViewController.h"

namespace pf::ui {
class Button;
class Label;
class TextField;
}  // namespace pf::ui
class HCHTTPRequest;
class POProgressHUD;
class VTSMSServiceAccount;

// What the editors of the Twilio, Nexmo and Telapi accounts share (they
// differ only in the account class, the client that checks a login, and
// their labels): three fields (the login's two halves and the sender
// number), Cancel and Done, a note on where the secret is kept, and "Delete
// Account".
//
// An editor works on a copy of the account it is given: typing changes only
// the copy. Done on an unchanged existing account leaves at once. Otherwise
// Done has the service check the login under the progress overlay (the
// overlay's worker waits, filling the bar in 20 one-second steps and starting
// over, for at most kVerificationTimeLimit); when the check fails the error
// is shown ("I know") and the editor stays with what was typed, the store and
// the keychain untouched. When it succeeds the account joins the store (new)
// or its login goes into the store's account (existing), the store is saved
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
    const std::shared_ptr<pf::ui::TextField>& fromNumberTextField() const { return fromNumberTextField_; }
    const std::shared_ptr<pf::ui::Button>& deleteButton() const { return deleteButton_; }
    const std::shared_ptr<pf::ui::Label>& noteLabel() const { return noteLabel_; }
    // The verification overlay while it is shown.
    const std::shared_ptr<POProgressHUD>& HUD() const { return HUD_; }

protected:
    // The service's verdict on a login: empty when it works.
    using Verdict = std::function<void(const pf::Error& error)>;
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
    // English keys: the titles of sections 0, 1 and 2, and the note.
    virtual std::string sectionTitleKey(int section) const = 0;
    virtual std::string noteKey() const = 0;

    // The store's account to edit; null for a new one.
    void setOriginal(std::shared_ptr<VTSMSServiceAccount> account) { original_ = std::move(account); }
    // The account being edited: the copy (or the new account) once the view
    // has loaded.
    const std::shared_ptr<VTSMSServiceAccount>& editedAccount() const { return account_; }

private:
    // Shared by the worker that waits and the verdict that ends the wait.
    struct Check;

    std::shared_ptr<pf::ui::TextField> makeField(bool secure);
    std::shared_ptr<pf::ui::TextField> fieldOfSection(int section) const;
    std::string& valueOfField(const pf::ui::TextField& field);
    void layOutFooter();
    bool editsExistingAccount() const { return !isNewAccount_ && original_; }
    // Keeps the verified account; false (with the error shown) when the
    // store could not be saved.
    bool keepVerifiedAccount();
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
    std::shared_ptr<pf::ui::TextField> fromNumberTextField_;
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
