// The Google Voice account editor against the fake service, driven as a
// user drives it: a verified Done keeps the account and its password, a
// refused one changes nothing, Cancel changes nothing, an unchanged Done
// leaves at once, and Delete asks first.
#include "sms/EditGVAccountViewController.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/TextField.h"
#include "shell/ui/POProgressHUD.h"
#include "shell/ui/ShadedButton.h"
#include "sms/GVServiceAccount.h"
#include "sms/VTSMSServiceAccounts.h"
#include "tests/sms/SmsUiTest.h"

using tabulink::test::GVoiceFake;

namespace {

using GVEditorPtr = std::shared_ptr<EditGVAccountViewController>;

class EditGVAccountTest : public tabulink::test::SmsUiTest {
protected:
    void SetUp() override {
        SmsUiTest::SetUp();
        // A plain root controller sits under every editor. After Done or Cancel pops the editor,
        // the root is on top again, and that is how onTop tells that the editor has left.
        showInNavigation(std::make_shared<VTBaseViewController>());
    }

    // Pushes an editor for a new account without animation, then spins once so the editor is on
    // screen before the test reads it.
    GVEditorPtr openNew() {
        auto editor = EditGVAccountViewController::create();
        editor->setNavTitle("New Account");
        editor->setIsNewAccount(true);
        nav->pushViewController(editor, false);
        spin();
        return editor;
    }
    // Opens the editor on the store's own account object. Later steps compare that object by
    // pointer to show whether the store's instance changed.
    GVEditorPtr openExisting(const std::shared_ptr<GVServiceAccount>& account) {
        auto editor = EditGVAccountViewController::create();
        editor->setNavTitle("Edit Account");
        editor->setAccount(account);
        nav->pushViewController(editor, false);
        spin();
        return editor;
    }
    // Puts an account straight into the store without going through the editor. addAccount is what
    // puts the password in the keychain, as the existing-account test asserts before it edits
    // anything.
    std::shared_ptr<GVServiceAccount> stored(const std::string& user, const std::string& password,
                                             const std::string& from = "") {
        auto account = std::make_shared<GVServiceAccount>("", user, password);
        account->fromNumber = from;
        addAccount(account);
        return account;
    }

    // Types into the field of `section`, replacing what it holds.
    void typeInto(int section, const std::string& text) {
        // The row is addressed as section then row, and the row is always 0 because each section
        // of the editor holds one field. The tap focuses the field and clear empties it.
        act("tap \"\" row " + std::to_string(section) + " 0");
        act("clear");
        // Empty text sends no type action, so typing "" leaves the field cleared.
        if (!text.empty()) act("type \"" + text + "\"");
    }
    // Done, then the verification to its end.
    void done(const GVEditorPtr& editor) {
        // The progress overlay exists only while the check runs, so its disappearance marks the
        // end of the check. The EXPECT fails if it outlasts runUntil's limit of 300. The spin
        // after it lets the pop or the alert that follows appear.
        act("tap \"Done\"");
        EXPECT_TRUE(runUntil([&] { return !editor->HUD(); }, 300));
        spin(1);
    }
    std::string alertMessage() {
        auto alert = pf::ui::AlertStack::shared().top();
        // "(no alert)" gives failure messages something readable and is a value tests can compare
        // against.
        return alert ? alert->message() : std::string("(no alert)");
    }
    // Compares by pointer. A Done that succeeds, or a Cancel, pops the editor, so this turns
    // false.
    bool onTop(const GVEditorPtr& editor) { return nav->topViewController() == editor; }
    // Counts the shared store in memory, not the file.
    static std::size_t storedCount() { return VTSMSServiceAccounts::shared().getAllAccounts().size(); }
    // The accounts file as a fresh store reads it.
    static std::vector<std::shared_ptr<VTSMSServiceAccount>> onDisk() {
        // A second store built on its own reads the accounts file afresh. It therefore shows what
        // save wrote rather than what the shared store holds in memory.
        VTSMSServiceAccounts reloaded;
        return reloaded.getAllAccounts();
    }
};

}  // namespace

TEST_F(EditGVAccountTest, AVerifiedNewAccountIsAddedSavedAndItsPasswordKeptInTheKeychain) {
    auto editor = openNew();
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [Cancel] New Account [Done]")) << s;
    EXPECT_TRUE(shows(s, "-- Account Name --")) << s;
    EXPECT_TRUE(shows(s, "-- Password --")) << s;
    EXPECT_TRUE(shows(s, "Tabulink store your account's password securely in your device\u2019s Keychain.")) << s;
    // A new account has no Delete button.
    EXPECT_FALSE(shows(s, "Delete Account")) << s;

    typeInto(0, GVoiceFake::kUser);
    typeInto(1, GVoiceFake::kPassword);
    EXPECT_TRUE(shows(screen(), "\u2022\u2022\u2022\u2022"));  // the password is not shown
    // Typing alone never reaches the store; only the Done below does.
    EXPECT_EQ(storedCount(), 0u);
    done(editor);

    // An alert here would mean the check or the save failed; its message goes into the failure
    // output.
    EXPECT_FALSE(pf::ui::AlertStack::shared().top()) << alertMessage();
    EXPECT_FALSE(onTop(editor));
    ASSERT_EQ(storedCount(), 1u);
    auto kept = std::dynamic_pointer_cast<GVServiceAccount>(VTSMSServiceAccounts::shared().getAllAccounts()[0]);
    ASSERT_TRUE(kept);
    // The first account added to an empty store gets id "1".
    EXPECT_EQ(kept->accountId, "1");
    EXPECT_EQ(kept->username, GVoiceFake::kUser);
    // The from number was never typed: it comes from the service during the check.
    EXPECT_EQ(kept->fromNumber, GVoiceFake::kPrimaryNumber);
    // The password is kept under the account's keychain identifier.
    EXPECT_EQ(keychain->secret(kept->keychainIdentifier()), std::optional<std::string>(GVoiceFake::kPassword));
    const auto disk = onDisk();
    ASSERT_EQ(disk.size(), 1u);
    EXPECT_EQ(disk[0]->username, GVoiceFake::kUser);
    EXPECT_EQ(disk[0]->password, GVoiceFake::kPassword);  // from the keychain
    // No file under the SMS home holds the password as plain text, although the reloaded account
    // above still has it.
    EXPECT_TRUE(tabulink::test::filesHolding(tabulink::test::smsHome(), GVoiceFake::kPassword).empty());
    // One Done made exactly one login to the fake.
    EXPECT_EQ(fake->logins().size(), 1u);
}

TEST_F(EditGVAccountTest, ARefusedVerificationShowsTheErrorAndChangesNothing) {
    // Each case sets how the fake answers the login and the main page, types a user and a
    // password, and expects this exact alert text.
    const struct {
        const char* name;
        GVoiceFake::Login login;
        GVoiceFake::Page page;
        const char* password;
        const char* message;
    } cases[] = {
        {"a wrong password", GVoiceFake::Login::Account, GVoiceFake::Page::WithToken, "wrong",
         "Wrong username or password."},
        {"a CAPTCHA demand", GVoiceFake::Login::CaptchaRequired, GVoiceFake::Page::WithToken, GVoiceFake::kPassword,
         "A CAPTCHA is required. (A response with this error code will also contain an image URL and a CAPTCHA "
         "token.)"},
        {"no page token", GVoiceFake::Login::Account, GVoiceFake::Page::WithoutToken, GVoiceFake::kPassword,
         "The Google Voice page carries no page token, so no message can be sent."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake's answers are set before the editor opens, so they are in place for this case's
        // Done.
        fake->setLogin(c.login);
        fake->setMainPage(c.page);
        auto editor = openNew();
        typeInto(0, GVoiceFake::kUser);
        typeInto(1, c.password);
        done(editor);
        EXPECT_EQ(alertMessage(), c.message);
        auto alert = pf::ui::AlertStack::shared().top();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "");
        EXPECT_EQ(alert->numberOfButtons(), 1);
        // Dismisses the alert with its only button.
        act("alert \"I know\"");
        EXPECT_TRUE(onTop(editor));
        // The editor keeps the check's outcome: no success, and an error whose domain is the
        // Google Voice one.
        EXPECT_FALSE(editor->canConnectSuccess());
        EXPECT_EQ(editor->canConnectError().domain, "GoogleVoiceError");
        // What was typed stays for another try.
        EXPECT_EQ(editor->userNameTextField()->text(), GVoiceFake::kUser);
        EXPECT_EQ(editor->passwordTextField()->text(), c.password);
        EXPECT_EQ(storedCount(), 0u);
        // No case wrote anything to the keychain.
        EXPECT_TRUE(keychain->items.empty());
        // Cancel pops the editor, so the next case opens a fresh one on the same root.
        act("tap \"Cancel\"");
        spin(1);
    }
    // After all the cases the file holds no account, and the checks sent no text message.
    EXPECT_TRUE(onDisk().empty());
    EXPECT_TRUE(fake->sentTexts().empty());
}

TEST_F(EditGVAccountTest, EditsOfAnExistingAccountReachTheStoreOnlyThroughAVerifiedDone) {
    // Stored with a password the fake refuses.
    auto account = stored(GVoiceFake::kUser, "old password");
    const std::string identifier = account->keychainIdentifier();
    // addAccount has already written the old password to the keychain.
    ASSERT_EQ(keychain->secret(identifier), std::optional<std::string>("old password"));

    // A refused Done: the store's account and the keychain are as they were.
    auto editor = openExisting(account);
    // An existing account shows the Delete button.
    EXPECT_TRUE(shows(screen(), "[Delete Account]"));
    // Only the password changes; the user name field still holds the stored user.
    typeInto(1, "still wrong");
    done(editor);
    EXPECT_EQ(alertMessage(), "Wrong username or password.");
    act("alert \"I know\"");
    // The refused check left the store's object and its keychain entry exactly as they were.
    EXPECT_EQ(account->password, "old password");
    EXPECT_EQ(keychain->secret(identifier), std::optional<std::string>("old password"));

    // Cancel after an ended edit: nothing reaches the store, now or later.
    typeInto(0, "someone@example.com");
    // Tapping the password row moves the focus, which ends the user-name edit and copies it into
    // the editor's account.
    act("tap \"\" row 1 0");  // ends the edit of the user name
    // The editor's account already holds the new name while the store's object, checked below,
    // does not: the editor edits an object of its own.
    EXPECT_EQ(editor->account()->username, "someone@example.com");
    act("tap \"Cancel\"");
    spin(1);
    EXPECT_FALSE(onTop(editor));
    EXPECT_EQ(account->username, GVoiceFake::kUser);
    EXPECT_EQ(account->password, "old password");
    // The store has no pending change to save.
    EXPECT_FALSE(VTSMSServiceAccounts::shared().isModified());

    // A verified Done: the store's own object takes the values and the
    // service's primary number, the account had none.
    editor = openExisting(account);
    // A new editor starts from the stored values, so only the password differs, and the fake
    // accepts it.
    typeInto(1, GVoiceFake::kPassword);
    done(editor);
    EXPECT_FALSE(pf::ui::AlertStack::shared().top()) << alertMessage();
    EXPECT_FALSE(onTop(editor));
    ASSERT_EQ(storedCount(), 1u);
    // Same pointer: the store's instance is updated in place, not replaced.
    EXPECT_EQ(VTSMSServiceAccounts::shared().getAllAccounts()[0], account);
    EXPECT_EQ(account->password, GVoiceFake::kPassword);
    // The account had an empty from number, so it takes the service's primary number from the
    // check.
    EXPECT_EQ(account->fromNumber, GVoiceFake::kPrimaryNumber);
    EXPECT_EQ(keychain->secret(identifier), std::optional<std::string>(GVoiceFake::kPassword));
    // A fresh store reads the same number, so the change was saved to the file.
    ASSERT_EQ(onDisk().size(), 1u);
    EXPECT_EQ(onDisk()[0]->fromNumber, GVoiceFake::kPrimaryNumber);
}

TEST_F(EditGVAccountTest, AnUnchangedDoneLeavesAtOnceAndANewEmptyOneIsVerified) {
    // Stored with a from number already set.
    auto account = stored(GVoiceFake::kUser, GVoiceFake::kPassword, "+15550000000");
    auto editor = openExisting(account);
    // Tapped without done(): with nothing changed, Done pops at once and no HUD is ever created,
    // so there is nothing to wait for.
    act("tap \"Done\"");
    EXPECT_FALSE(editor->HUD());
    spin(1);
    EXPECT_FALSE(onTop(editor));
    // No request reached the fake at all.
    EXPECT_TRUE(fake->requests().empty());
    // The from number was not replaced, since no check ran.
    EXPECT_EQ(account->fromNumber, "+15550000000");

    // A new account is checked even with both fields empty.
    auto fresh = openNew();
    // Both fields are still empty.
    done(fresh);
    EXPECT_EQ(alertMessage(), "Wrong username or password.");
    ASSERT_EQ(fake->logins().size(), 1u);
    // The login went to the fake with an empty user and an empty password rather than being
    // stopped before the request.
    EXPECT_EQ(fake->logins()[0], (std::pair<std::string, std::string>{"", ""}));
    act("alert \"I know\"");
    // Only the account stored at the start remains.
    EXPECT_EQ(storedCount(), 1u);
}

TEST_F(EditGVAccountTest, DeleteAsksFirstThenRemovesTheAccountAndItsPassword) {
    // A second account shows that deleting touches only the edited one.
    auto other = stored("bob@example.com", "bob's");
    auto account = stored(GVoiceFake::kUser, GVoiceFake::kPassword);
    auto editor = openExisting(account);
    act("tap \"Delete Account\"");
    auto sheet = pf::ui::AlertStack::shared().top();
    ASSERT_TRUE(sheet);
    // The sheet carries the controller's delete tag, which sets it apart from the one-button error
    // alerts.
    EXPECT_EQ(sheet->tag(), EditGVAccountViewController::kDeleteSheetTag);
    EXPECT_EQ(sheet->title(), "");
    // Cancelling on the sheet keeps the editor open and both accounts stored.
    act("alert \"Cancel\"");
    EXPECT_TRUE(onTop(editor));
    EXPECT_EQ(storedCount(), 2u);

    act("tap \"Delete Account\"");
    // Tapping Delete again and confirming on the sheet removes the account.
    act("alert \"Delete Account\"");
    spin(1);
    EXPECT_FALSE(onTop(editor));
    ASSERT_EQ(storedCount(), 1u);
    EXPECT_EQ(VTSMSServiceAccounts::shared().getAllAccounts()[0], other);
    // The deleted account's secret is gone from the keychain.
    EXPECT_FALSE(keychain->secret(account->keychainIdentifier()));
    // The other account's secret is untouched.
    EXPECT_EQ(keychain->secret(other->keychainIdentifier()), std::optional<std::string>("bob's"));
    ASSERT_EQ(onDisk().size(), 1u);
    EXPECT_EQ(onDisk()[0]->username, "bob@example.com");
}

TEST_F(EditGVAccountTest, ASaveThatFailsIsShownAndTheStoreKeepsItsAccounts) {
    // Stored before keychain writes fail, so its secret is already in place.
    auto account = stored(GVoiceFake::kUser, "old password");
    // From here on, every keychain write fails.
    keychain->failWrites = true;

    auto editor = openNew();
    typeInto(0, GVoiceFake::kUser);
    typeInto(1, GVoiceFake::kPassword);
    done(editor);
    // Only the phrase has to appear in the message.
    EXPECT_NE(alertMessage().find("was not saved"), std::string::npos) << alertMessage();
    act("alert \"I know\"");
    // The editor stays open, so the user can try again.
    EXPECT_TRUE(onTop(editor));
    ASSERT_EQ(storedCount(), 1u);
    // The store still holds just the original object.
    EXPECT_EQ(VTSMSServiceAccounts::shared().getAllAccounts()[0], account);
    act("tap \"Cancel\"");
    spin(1);

    // Next, an existing account is edited with a password the fake accepts.
    editor = openExisting(account);
    typeInto(1, GVoiceFake::kPassword);
    done(editor);
    EXPECT_NE(alertMessage().find("was not saved"), std::string::npos) << alertMessage();
    act("alert \"I know\"");
    EXPECT_TRUE(onTop(editor));
    // The check passed but the save failed, so the store's object has neither the new password nor
    // the primary number the check would bring.
    EXPECT_EQ(account->password, "old password");
    EXPECT_EQ(account->fromNumber, "");

    // Once the keychain works again, Done keeps the change.
    keychain->failWrites = false;
    // The fields still hold the typed password, so this Done checks and saves again without
    // retyping.
    done(editor);
    EXPECT_FALSE(onTop(editor));
    EXPECT_EQ(account->password, GVoiceFake::kPassword);
    EXPECT_EQ(keychain->secret(account->keychainIdentifier()), std::optional<std::string>(GVoiceFake::kPassword));
}

TEST_F(EditGVAccountTest, TheDeleteButtonIsShadedForTheSystemAndTheFieldsAreSetUpForLogins) {
    const struct {
        const char* version;
        // Only system version 6.1 expects the red delete style; 7.0 and 15.0 expect the white
        // style.
        bool red;
    } cases[] = {{"15.0", false}, {"7.0", false}, {"6.1", true}};
    // Stored once; each case opens its own editor on it.
    auto account = stored(GVoiceFake::kUser, GVoiceFake::kPassword);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // The system version is set before this case's editor is created.
        pf::Device::shared().setSystemVersion(c.version);
        auto editor = openExisting(account);
        // A default ShadedButton given the expected style serves as the reference for the gradient
        // colours, so the test does not hard-code them.
        ShadedButton expected;
        if (c.red)
            expected.useRedDeleteStyle();
        else
            expected.useWhiteStyle();
        const auto& button = editor->deleteButton();
        ASSERT_TRUE(button);
        EXPECT_FALSE(button->isHidden());
        EXPECT_EQ(button->normalGradientColors(), expected.normalGradientColors());
        EXPECT_EQ(button->title(), "Delete Account");
        EXPECT_EQ(button->titleLabel()->font(), pf::ui::Font::boldSystem(19));
        EXPECT_EQ(button->strokeWeight(), 0);  // made in code: no outline
        EXPECT_EQ(button->frame().height(), 36);
        // The button leaves 20 on each side: in a view 320 wide it is 280.
        EXPECT_EQ(button->frame().width(), editor->view()->frame().width() - 40);
        // The footer is 480 high for an existing account and holds the note with the button below
        // it.
        EXPECT_EQ(editor->myTableView()->tableFooterView()->frame().height(), 480);
        EXPECT_GT(button->frame().minY(), editor->noteLabel()->frame().maxY());

        // The user-name field has autocorrection, spell-checking and capitalisation off, and is
        // not secure, while the password field is secure.
        const auto& user = editor->userNameTextField()->inputTraits();
        EXPECT_EQ(user.autocorrectionType, pf::ui::AutocorrectionType::No);
        EXPECT_EQ(user.spellCheckingType, pf::ui::SpellCheckingType::No);
        EXPECT_EQ(user.autocapitalizationType, pf::ui::AutocapitalizationType::None);
        EXPECT_FALSE(user.secureTextEntry);
        EXPECT_TRUE(editor->passwordTextField()->inputTraits().secureTextEntry);
        // Cancel pops the editor before the next version is tried.
        act("tap \"Cancel\"");
        spin(1);
    }
}
