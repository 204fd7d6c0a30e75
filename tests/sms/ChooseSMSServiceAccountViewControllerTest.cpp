// The account chooser in its two uses, driven as a user drives it: "How to
// Send" (Local and the accounts, the choice to the delegate, the warning
// before Local) and Settings' "Accounts" (no Local, edit mode leading to the
// editors).
#include "sms/ChooseSMSServiceAccountViewController.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/VTGroupMessages.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertStack.h"
#include "shell/ShellPlugIns.h"
#include "sms/GVServiceAccount.h"
#include "sms/NexmoServiceAccount.h"
#include "sms/SMSScreens.h"
#include "sms/TwilioServiceAccount.h"
#include "sms/VTSMSAccountEditors.h"
#include "sms/VTSMSServiceAccounts.h"
#include "tests/sms/SmsUiTest.h"

namespace {

using AccountPtr = std::shared_ptr<VTSMSServiceAccount>;

// The screen that asked how to send: records each choice.
class Asker : public pf::ui::ViewController, public VTChooseSMSServiceAccountViewControllerDelegate {
public:
    // Records each account the chooser hands over; Local comes through as nullptr.
    void vtChooseSMSServiceAccountViewController_smsServiceAccount(VTChooseSMSServiceAccountViewController&,
                                                                  const AccountPtr& account) override {
        choices.push_back(account);
    }
    std::vector<AccountPtr> choices;
};

// An editor as the chooser opens it, remembering what it was given.
class StubEditor : public VTBaseViewController {
public:
    // Holds the account it was made for: nullptr when opened by Add Account, the store's object
    // when opened from edit mode.
    explicit StubEditor(AccountPtr account) : account(std::move(account)) {}
    AccountPtr account;
};

// Each test starts with an Asker shown in a navigation stack, so nav is ready for choosers to be
// pushed. ShellPlugIns is reset in TearDown because openAccounts and the last test make choosers
// through it.
class ChooserTest : public tabulink::test::SmsUiTest {
protected:
    void SetUp() override {
        SmsUiTest::SetUp();
        asker = std::make_shared<Asker>();
        showInNavigation(asker);
    }
    void TearDown() override {
        ShellPlugIns::reset();
        SmsUiTest::TearDown();
    }

    // "How to Send", as the compose screens set it up.
    std::shared_ptr<ChooseSMSServiceAccountViewController> openHowToSend(AccountPtr current = nullptr) {
        // These are the options the compose screens use: Local listed, no edit mode, services
        // without accounts left out, and the given account, if any, marked.
        auto chooser = ChooseSMSServiceAccountViewController::create();
        chooser->setDelegate(std::static_pointer_cast<VTChooseSMSServiceAccountViewControllerDelegate>(asker));
        chooser->setExcludeLocal(false);
        chooser->setAllowEdit(false);
        chooser->setExcludeEmpty(true);
        chooser->setCurrentAccount(std::move(current));
        chooser->setNavTitle("How to Send");
        nav->pushViewController(chooser, false);
        // The chooser is pushed without animation and spun once, so screen() and act() see it at
        // once.
        spin();
        return chooser;
    }

    // "Accounts", as the Settings tab opens it through the registration.
    std::shared_ptr<ChooseSMSServiceAccountViewController> openAccounts() {
        // The editors are set after registerSMSScreens, so each server in stubbed or withoutEditor
        // ends with the editor set here.
        registerSMSScreens();
        // The case's own stand-ins, in place of the program's editors.
        for (const std::string& server : stubbed) registerStub(server);
        // A null editor makes the chooser open a placeholder screen, as
        // AServiceWithoutAnEditorGetsAPlaceholder shows.
        for (const std::string& server : withoutEditor) VTSMSAccountEditors::setEditor(server, nullptr);
        ShellPlugIns::AccountChooserOptions options;
        options.navTitle = "Accounts";
        options.excludeLocal = true;
        options.allowEdit = true;
        options.excludeEmpty = false;
        auto screen = ShellPlugIns::makeChooseSMSServiceAccountViewController(options);
        // The factory returns a base-type screen. If it is another type the cast gives null and
        // the expectation fails, yet the screen is still pushed.
        auto chooser = std::dynamic_pointer_cast<ChooseSMSServiceAccountViewController>(screen);
        EXPECT_TRUE(chooser);
        nav->pushViewController(screen, false);
        spin();
        return chooser;
    }

    // Registers a stub editor for `server`, recording what it made.
    void registerStub(const std::string& server) {
        // A server is listed once however often registerStub runs, and openAccounts installs each
        // recording editor again after registration.
        if (std::find(stubbed.begin(), stubbed.end(), server) == stubbed.end()) stubbed.push_back(server);
        // The lambda captures this, so every editor made is appended to made, in order.
        VTSMSAccountEditors::setEditor(server, [this](const AccountPtr& account) {
            auto editor = std::make_shared<StubEditor>(account);
            made.push_back(editor);
            return std::static_pointer_cast<VTBaseViewController>(editor);
        });
    }

    // Adds an account to the shared store through addAccount and returns what it gives back; the
    // token comes from the sid, so accounts differ.
    static AccountPtr twilio(const std::string& from, const std::string& sid) {
        return addAccount(std::make_shared<TwilioServiceAccount>("", sid, "token-" + sid, from));
    }
    // The same for the key-based service, whose secret comes from the key.
    static AccountPtr nexmo(const std::string& from, const std::string& key) {
        return addAccount(std::make_shared<NexmoServiceAccount>("", key, "secret-" + key, from));
    }

    std::shared_ptr<Asker> asker;
    std::vector<std::shared_ptr<StubEditor>> made;
    std::vector<std::string> stubbed;        // servers with a stub editor
    std::vector<std::string> withoutEditor;  // servers whose editor openAccounts removes
};

}  // namespace

// With excludeEmpty off, both services show in two sections with only their Add Account rows, and
// Local is left out.
TEST_F(ChooserTest, AccountsWithAnEmptyStoreListsEachServiceWithOnlyItsAddRow) {
    auto chooser = openAccounts();
    const std::string s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [< Back] Accounts [Edit]")) << s;
    EXPECT_TRUE(shows(s, "-- Twilio --\n  [0.0] Add Account >\n  -- Nexmo --\n  [1.0] Add Account >")) << s;
    EXPECT_FALSE(shows(s, "Local")) << s;
    EXPECT_EQ(chooser->myTableView()->numberOfSections(), 2);
    EXPECT_EQ(chooser->getTotalAccounts(), 0);
}

TEST_F(ChooserTest, HowToSendShowsLocalAndOnlyTheServicesWithAccounts) {
    auto key = nexmo("+15551112222", "nexmo-key");
    auto chooser = openHowToSend();
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [< Back] How to Send\n")) << s;
    EXPECT_TRUE(shows(s, "-- Local --\n  [0.0] Local | Send messages from your phone \u2713\n"
                         "  -- Nexmo --\n  [1.0] +15551112222 | nexmo-key\n  [1.1] Add Account >"))
        << s;
    EXPECT_FALSE(shows(s, "Twilio")) << s;
    EXPECT_EQ(chooser->sectionServices(), (std::vector<std::string>{"Nexmo"}));
    // An account row is 56 high and an Add Account row 48.
    EXPECT_EQ(chooser->myTableView()->rectForRow({1, 0}).height(), 56);
    EXPECT_EQ(chooser->myTableView()->rectForRow({1, 1}).height(), 48);

    // With no store account at all, only Local is left.
    VTSMSServiceAccounts::shared().deleteAccountWithId(key->accountId);
    ASSERT_TRUE(VTSMSServiceAccounts::shared().save());
    // The chooser is popped and a new one opened, so the emptied store is read afresh.
    act("back");
    openHowToSend();
    s = screen();
    EXPECT_TRUE(shows(s, "[0.0] Local")) << s;
    // With no service section left there is neither a second section nor an Add Account row.
    EXPECT_FALSE(shows(s, "[1.0]")) << s;
    EXPECT_FALSE(shows(s, "Add Account")) << s;
}

TEST_F(ChooserTest, TheCurrentAccountCarriesTheCheckmarkByItsId) {
    auto first = twilio("+15550000001", "AC1");
    auto second = twilio("+15550000002", "AC2");
    // The caller holds a copy of the store's object, as a resumed send does.
    auto copy = std::make_shared<TwilioServiceAccount>(second->accountId, "AC2", "x", "+15550000002");
    // The checkmark goes to the stored row whose accountId matches the copy's, and Local loses its
    // mark.
    openHowToSend(copy);
    const std::string s = screen();
    EXPECT_TRUE(shows(s, "[0.0] Local | Send messages from your phone\n")) << s;
    EXPECT_TRUE(shows(s, "[1.0] +15550000001 | AC1\n")) << s;
    EXPECT_TRUE(shows(s, "[1.1] +15550000002 | AC2 \u2713\n")) << s;
}

TEST_F(ChooserTest, ATappedAccountGoesToTheDelegateAsTheStoresObject) {
    auto stored = twilio("+15550000001", "AC1");
    nexmo("+15550000009", "key9");
    openHowToSend();
    act("tap-row \"+15550000001\"");
    ASSERT_EQ(asker->choices.size(), 1u);
    // The delegate gets the store's own object, compared by pointer.
    EXPECT_EQ(asker->choices[0], stored);
    // The chooser stays; the caller removes it.
    EXPECT_TRUE(shows(screen(), "How to Send"));
}

TEST_F(ChooserTest, LocalWarnsUntilDontRemindMe) {
    openHowToSend();
    act("tap-row \"Local\"");
    auto alert = pf::ui::AlertStack::shared().top();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), ChooseSMSServiceAccountViewController::kWarningAlertTag);
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->message(),
              "If opening a New Message window is very slow, or the messages are not sending or being received at "
              "all, please reboot the device and try again.");
    ASSERT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Don't Remind Me");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "OK");
    // Nothing reaches the delegate until the alert is answered.
    EXPECT_TRUE(asker->choices.empty());

    // "OK": Local is chosen, and the warning comes again next time.
    act("alert \"OK\"");
    ASSERT_EQ(asker->choices.size(), 1u);
    EXPECT_EQ(asker->choices[0], nullptr);
    // OK stores nothing under the remind-me key, which reads back as an empty value.
    EXPECT_EQ(pf::UserDefaults::standard().objectForKey(ChooseSMSServiceAccountViewController::kRemindMeKey),
              pf::Value());
    act("tap-row \"Local\"");
    ASSERT_TRUE(pf::ui::AlertStack::shared().top());
    // The second tap shows the alert again and adds no choice until it is answered.
    EXPECT_EQ(asker->choices.size(), 1u);

    // "Don't Remind Me": chosen, remembered, and not asked again.
    act("alert \"Don't Remind Me\"");
    ASSERT_EQ(asker->choices.size(), 2u);
    EXPECT_EQ(asker->choices[1], nullptr);
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey(ChooseSMSServiceAccountViewController::kRemindMeKey), "True");
    act("tap-row \"Local\"");
    // With "True" stored, Local is chosen straight away and no alert appears.
    EXPECT_FALSE(pf::ui::AlertStack::shared().top());
    ASSERT_EQ(asker->choices.size(), 3u);
    EXPECT_EQ(asker->choices[2], nullptr);
}

TEST_F(ChooserTest, OnlyTheExactRememberedAnswerSilencesTheWarningAndOldSystemsNeverWarn) {
    const struct {
        const char* name;
        const char* systemVersion;
        std::optional<std::string> stored;
        bool warns;
    } cases[] = {
        {"nothing stored", "15.0", std::nullopt, true},
        {"True stored", "15.0", "True", false},
        {"another value", "15.0", "Yes", true},
        {"system 7.0", "7.0", std::nullopt, true},
        {"system 6.1", "6.1", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pf::Device::shared().setSystemVersion(c.systemVersion);
        // Each case sets or removes the stored answer and clears the choices before reopening, so
        // no case leaks into the next.
        if (c.stored)
            pf::UserDefaults::standard().setString(*c.stored, ChooseSMSServiceAccountViewController::kRemindMeKey);
        else
            pf::UserDefaults::standard().removeObjectForKey(ChooseSMSServiceAccountViewController::kRemindMeKey);
        asker->choices.clear();
        openHowToSend();
        act("tap-row \"Local\"");
        // Only the string "True" silences the warning, and "Yes" still warns. A system version of
        // 6.1 never warns; 7.0 does.
        EXPECT_EQ(pf::ui::AlertStack::shared().top() != nullptr, c.warns);
        if (c.warns) act("alert \"OK\"");
        ASSERT_EQ(asker->choices.size(), 1u);
        EXPECT_EQ(asker->choices[0], nullptr);
        // Backing out pops the chooser, so the next case opens a fresh one.
        act("back");
    }
}

TEST_F(ChooserTest, AddAccountOpensTheEditorOfItsSection) {
    nexmo("+15550000009", "key9");
    registerStub(NexmoServiceAccount::kServer);
    openHowToSend();
    // The only Add Account row here is under the one listed service, so that service's editor
    // opens.
    act("tap-row \"Add Account\"");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->account, nullptr);  // a new account
    EXPECT_EQ(made[0]->navTitle(), std::optional<std::string>("New Account"));
    EXPECT_EQ(nav->topViewController(), made[0]);
    // Adding an account chooses nothing.
    EXPECT_TRUE(asker->choices.empty());
}

TEST_F(ChooserTest, AServiceWithoutAnEditorGetsAPlaceholder) {
    withoutEditor.push_back(TwilioServiceAccount::kServer);
    openAccounts();
    // Row 0 0 is the first service's Add Account row, because the store is empty.
    act("tap-row 0 0");
    const std::string s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [< Back] New Account")) << s;
    EXPECT_TRUE(shows(s, "This part of Tabulink is not available yet.")) << s;
}

TEST_F(ChooserTest, AccountsEditModeLeadsToTheEditorsAndOutsideItTapsDoNothing) {
    auto a1 = twilio("+15550000001", "AC1");
    auto n1 = nexmo("+15550000009", "key9");
    registerStub(TwilioServiceAccount::kServer);
    registerStub(NexmoServiceAccount::kServer);
    auto chooser = openAccounts();
    std::string s = screen();
    EXPECT_TRUE(shows(s, "[0.0] +15550000001 | AC1\n")) << s;

    // No delegate: a tap outside edit mode chooses nothing and opens nothing.
    act("tap-row \"+15550000001\"");
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(nav->topViewController(), chooser);

    // Edit switches the chooser into edit mode: the back button goes, Edit becomes Done, and
    // account rows gain a disclosure mark.
    act("tap \"Edit\"");
    EXPECT_TRUE(chooser->isEditMode());
    s = screen();
    EXPECT_TRUE(shows(s, "Navigation: Accounts [Done]")) << s;
    EXPECT_TRUE(shows(s, "[0.0] +15550000001 | AC1 >")) << s;
    EXPECT_TRUE(shows(s, "[1.0] +15550000009 | key9 >")) << s;

    act("tap-row \"+15550000009\"");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->account, n1);  // the store's own object
    EXPECT_EQ(made[0]->navTitle(), std::optional<std::string>("Edit Account"));
    // Going back from the editor and then tapping Done restores the plain list.
    act("back");

    act("tap \"Done\"");
    EXPECT_FALSE(chooser->isEditMode());
    s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [< Back] Accounts [Edit]")) << s;
    EXPECT_TRUE(shows(s, "[0.0] +15550000001 | AC1\n")) << s;
}

TEST_F(ChooserTest, TheListsAreReadAgainWhenTheChooserAppears) {
    registerStub(TwilioServiceAccount::kServer);
    openAccounts();
    act("tap-row 0 0");  // Add Account under Twilio
    ASSERT_EQ(made.size(), 1u);
    // What an editor's verified Done does.
    twilio("+15550000003", "AC3");
    nav->popViewController(false);
    spin();
    const std::string s = screen();
    // Once the chooser shows again, the new account is listed above the Add Account row.
    EXPECT_TRUE(shows(s, "[0.0] +15550000003 | AC3\n  [0.1] Add Account >")) << s;
}

TEST_F(ChooserTest, OtherKindsOfAccountAreNotListed) {
    addAccount(std::make_shared<GVServiceAccount>("", "ann@example.com", "pw"));
    auto chooser = openAccounts();
    // An account of another kind is neither counted nor shown.
    EXPECT_EQ(chooser->getTotalAccounts(), 0);
    EXPECT_FALSE(shows(screen(), "ann@example.com"));
}

TEST_F(ChooserTest, TheRegisteredChooserIsWhatTheSendScreensMake) {
    registerSMSScreens();
    VTGroupMessages::setChooseSMSServiceAccountViewControllerClass(
        [] { return ShellPlugIns::makeChooseSMSServiceAccountViewController({}); });
    auto made = VTGroupMessages::getChooseSMSServiceAccountViewControllerClass()();
    auto chooser = std::dynamic_pointer_cast<VTChooseSMSServiceAccountViewController>(made);
    ASSERT_TRUE(chooser);
    EXPECT_FALSE(chooser->excludeLocal());
    EXPECT_FALSE(chooser->allowEdit());
    EXPECT_FALSE(chooser->excludeEmpty());
    EXPECT_EQ(chooser->currentAccount(), nullptr);
    // The factory is cleared so that later tests do not make choosers through it.
    VTGroupMessages::setChooseSMSServiceAccountViewControllerClass(nullptr);
}
