/*
 * Holds the fixture bodies for the account-screen UI cases. SetUp moves the process into the
 * shared SMS home, swaps in the case's keychain, empties the shared account store and starts the
 * fake service. TearDown unwinds the screens, the fake server, the store and the keychain. The
 * account store is a process-wide singleton, so the helpers empty and fill it through its own
 * methods and save it, rather than replacing it.
 */
#include "tests/sms/SmsUiTest.h"

#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "platform/ui/Driver.h"
#include "shell/ui/ShellUiNibs.h"
#include "sms/ChooseSMSServiceAccountViewController.h"
#include "sms/SMSAccountClasses.h"
#include "sms/VTSMSAccountEditors.h"
#include "sms/VTSMSServiceAccounts.h"

namespace tabulink::test {

namespace {

// Ids are collected before any delete, so no delete runs while the account list is being walked.
void emptyAccountStore() {
    VTSMSServiceAccounts& store = VTSMSServiceAccounts::shared();
    std::vector<std::string> ids;
    for (const auto& a : store.getAllAccounts()) ids.push_back(a->accountId);
    for (const auto& id : ids) store.deleteAccountWithId(id);
    // Marked modified, so the file is written even when it was empty.
    store.updateAccount(nullptr);
    EXPECT_TRUE(store.save());
}

}  // namespace

// A function-local static, made on the first call and removed when the process ends, so every case
// shares one folder.
const std::filesystem::path& smsHome() {
    static TempDir home;
    return home.path();
}

void SmsUiTest::SetUp() {
    UiTest::SetUp();
    // Must come before the store is first reached, because the store keeps the folder it was first
    // made in.
    ASSERT_TRUE(pf::Sandbox::setHome(smsHome()));
    pf::security::Keychain::setStore(keychain);
    // Emptied at the start as well as the end, so a case that stopped midway leaves no accounts
    // for the next one.
    emptyAccountStore();
    pf::UserDefaults::standard().removeObjectForKey(ChooseSMSServiceAccountViewController::kRemindMeKey);
    VTSMSAccountEditors::reset();
    pf::Device::shared().setLanguage("en");
    registerShellUiNibs();
    registerSMSAccountClasses();  // as the program does at start
    prepareNetwork();
    fake = std::make_unique<GVoiceFake>();
    fake->useServiceAddress();
}

void SmsUiTest::TearDown() {
    // The screens go first, so nothing still shown holds the navigation stack or the window.
    nav.reset();
    window.reset();
    // The fake's server runs on a thread of its own: it goes before the
    // base waits for the case's threads.
    fake.reset();
    UiTest::TearDown();
    emptyAccountStore();
    VTSMSAccountEditors::reset();
    // Unset only after the store is emptied, because saving the emptied store can remove passwords
    // through this keychain.
    pf::security::Keychain::setStore(nullptr);
    cleanNetwork();
}

std::shared_ptr<pf::ui::NavigationController> SmsUiTest::showInNavigation(std::shared_ptr<pf::ui::ViewController> root) {
    nav = std::make_shared<pf::ui::NavigationController>(std::move(root));
    window = show(nav);
    return nav;
}

// A fresh Driver runs each command; the output is returned even on failure, after the failure is
// recorded with the command and its output.
std::string SmsUiTest::act(const std::string& command) {
    pf::ui::Driver driver;
    pf::ui::Driver::Result r = driver.execute(command);
    EXPECT_TRUE(r.ok) << command << ": " << r.output;
    return r.output;
}

// The store assigns the account its id on adding; saving writes both the file and the password.
std::shared_ptr<VTSMSServiceAccount> SmsUiTest::addAccount(std::shared_ptr<VTSMSServiceAccount> account) {
    VTSMSServiceAccounts& store = VTSMSServiceAccounts::shared();
    store.addAccountWithAccount(account);
    EXPECT_TRUE(store.save());
    return account;
}

}  // namespace tabulink::test
