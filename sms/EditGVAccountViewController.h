#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/ui/ActionSheetDelegate.h"
#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/TextFieldDelegate.h"
#include "shell/ui/POProgressHUDDelegate.h"
#include "shell/ui/VTBaseViewController.h"

namespace pf::ui {
class Label;
class TextField;
}  // namespace pf::ui
class GVServiceAccount;
class POProgressHUD;
class ShadedButton;

// The editor of a Google Voice account: its user name and password, checked
// by logging in to the service before anything is kept. No screen of the
// program opens it.
//
// It works on a copy of the account it is given: typing changes only the
// copy. Done on an unchanged existing account leaves at once. Otherwise Done
// logs in under the progress overlay (on the overlay's worker thread); when
// that fails the error is shown ("I know") and the editor stays with what
// was typed, the store untouched. When it succeeds the account takes the
// service's primary number as its sender number and joins the store (new)
// or its values go into the store's account (existing), the store is saved
// (password to the keychain) and the editor leaves; a save that fails is
// shown, and the store's account is put back as it was. Cancel leaves the
// store as it was. "Delete Account" asks first, then removes the account
// from the store and saves.
//
// Thread safety: main thread only (the login runs on the overlay's worker
// with values copied for it).
class EditGVAccountViewController : public VTBaseViewController,
                                    public pf::ui::TextFieldDelegate,
                                    public pf::ui::ActionSheetDelegate,
                                    public POProgressHUDDelegate {
public:
    static constexpr int kDeleteSheetTag = 11;
    static constexpr double kRowHeight = 44;
    static constexpr double kFooterHeight = 480;
    static constexpr double kDeleteButtonHeight = 36;

    static std::shared_ptr<EditGVAccountViewController> create();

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

    // Before the view loads: a new account, or the store's account to edit.
    bool isNewAccount() const { return isNewAccount_; }
    void setIsNewAccount(bool isNew) { isNewAccount_ = isNew; }
    void setAccount(std::shared_ptr<GVServiceAccount> account) { original_ = std::move(account); }
    // The account being edited: the copy (or the new account) once the view
    // has loaded.
    const std::shared_ptr<GVServiceAccount>& account() const { return account_; }
    // A field was changed since the view loaded.
    bool isModified() const { return isModified_; }
    // The last verification: it ended, and whether the login worked.
    bool operationCompleted() const { return operationCompleted_; }
    bool canConnectSuccess() const { return canConnectSuccess_; }
    const pf::Error& canConnectError() const { return canConnectError_; }

    const std::shared_ptr<pf::ui::TextField>& userNameTextField() const { return userNameTextField_; }
    const std::shared_ptr<pf::ui::TextField>& passwordTextField() const { return passwordTextField_; }
    const std::shared_ptr<ShadedButton>& deleteButton() const { return deleteButton_; }
    const std::shared_ptr<pf::ui::Label>& noteLabel() const { return noteLabel_; }
    // The verification overlay while it is shown.
    const std::shared_ptr<POProgressHUD>& HUD() const { return HUD_; }

    struct Token {};  // lets make_shared reach the constructor, nobody else
    explicit EditGVAccountViewController(Token) {}

private:
    // What the worker found; handed to the main thread when the task ends.
    struct Verification {
        pf::Error error;
        std::string fromNumber;
    };

    std::shared_ptr<pf::ui::TextField> makeField(bool secure);
    void layOutFooter();
    // Keeps the verified account; false (with the error shown) when the
    // store could not be saved.
    bool keepVerifiedAccount(const std::string& fromNumber);
    void showAlert(const std::string& message);
    // Pops this screen; `error` (when not empty) is then shown on the screen
    // beneath.
    void leave(const std::string& error = {});

    bool isNewAccount_ = false;
    bool isModified_ = false;
    bool canConnectSuccess_ = false;
    bool operationCompleted_ = false;
    std::shared_ptr<GVServiceAccount> original_;  // the store's account, when editing one
    std::shared_ptr<GVServiceAccount> account_;   // what the fields change
    std::shared_ptr<pf::ui::TextField> userNameTextField_;
    std::shared_ptr<pf::ui::TextField> passwordTextField_;
    std::shared_ptr<ShadedButton> deleteButton_;
    std::shared_ptr<POProgressHUD> HUD_;
    pf::Error canConnectError_;
    std::shared_ptr<pf::ui::Label> noteLabel_;
    std::shared_ptr<Verification> verification_;  // written by the worker until its task ends
};
