// The Twilio, Nexmo and Telapi account editors against the fake services,
// driven as a user drives them: a verified Done keeps the account and its
// secret, a refused one changes nothing, Cancel changes nothing, an
// unchanged Done leaves at once, Delete asks first, and the check on the
// overlay fills its bar and ends at its limit.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/EncryptedFileStore.h"
#include "platform/security/Keychain.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "shell/ui/POProgressHUD.h"
#include "sms/ChooseSMSServiceAccountViewController.h"
#include "sms/EditNexmoAccountViewController.h"
#include "sms/EditTelapiAccountViewController.h"
#include "sms/EditTwilioAccountViewController.h"
#include "sms/SMSScreens.h"
#include "sms/VTSMSServiceAccounts.h"
#include "tests/sms/SmsServiceTestSupport.h"
#include "tests/sms/SmsUiTest.h"
#include "tests/support/net/TestCertificateAuthority.h"

using namespace tabulink::test;
using EditorPtr = std::shared_ptr<VTEditSMSServiceAccountViewController>;
using AccountPtr = std::shared_ptr<VTSMSServiceAccount>;

namespace {

// The default sender number for stored and typed accounts; fields and the file are compared
// against it.
constexpr const char* kFrom = "+15550000000";

// One service's editor, for a table of cases over the three.
struct EditorKind {
    // Also the value expected in a saved account's server field.
    const char* name;
    // Builds this service's fake; useService installs it.
    std::function<std::unique_ptr<SmsServiceFake>()> makeFake;
    // The editor of `account` (the store's), or of a new account (null).
    std::function<EditorPtr(const AccountPtr& account)> makeEditor;
    std::function<AccountPtr(const std::string& user, const std::string& secret, const std::string& from)>
        makeAccount;
    const char* titles;  // the three section headers as the screen shows them
    // The exact text of the editor's note.
    const char* note;
};

// A stored account is cast to the service's account type before setAccount. A null account makes
// an editor for a new account instead.
template <class Editor, class Account>
EditorPtr editorFor(const AccountPtr& account) {
    auto editor = Editor::create();
    if (account)
        editor->setAccount(std::dynamic_pointer_cast<Account>(account));
    else
        editor->setIsNewAccount(true);
    return editor;
}

// Built once, as a function-local static, and shared by every test. Index 0 is Twilio, 1 is Nexmo
// and 2 is Telapi; the case tables pick a kind by this index.
const std::vector<EditorKind>& editorKinds() {
    static const std::vector<EditorKind> kinds = {
        {"Twilio", [] { return std::make_unique<TwilioFake>(); },
         editorFor<EditTwilioAccountViewController, TwilioServiceAccount>,
         [](const std::string& u, const std::string& s, const std::string& f) {
             // The id argument is left empty, as in the GV fixture; these makers only feed
             // addAccount.
             return std::make_shared<TwilioServiceAccount>("", u, s, f);
         },
         "-- SID --|-- Auth Token --|-- From Number --",
         "Tabulink store your account's Auth Token securely in your device\u2019s Keychain."},
        {"Nexmo", [] { return std::make_unique<NexmoFake>(); },
         editorFor<EditNexmoAccountViewController, NexmoServiceAccount>,
         [](const std::string& u, const std::string& s, const std::string& f) {
             return std::make_shared<NexmoServiceAccount>("", u, s, f);
         },
         "-- Key --|-- Secret --|-- From Number --",
         "Tabulink store your account's Secret securely in your device\u2019s Keychain."},
        {"Telapi", [] { return std::make_unique<TelapiFake>(); },
         editorFor<EditTelapiAccountViewController, TelapiServiceAccount>,
         [](const std::string& u, const std::string& s, const std::string& f) {
             return std::make_shared<TelapiServiceAccount>("", u, s, f);
         },
         "-- SID --|-- Auth Token --|-- From Number --",
         "Tabulink store your account's Auth Token securely in your device\u2019s Keychain."},
    };
    return kinds;
}

// Fixture for the three service editors. Each test installs one fake service at a time and reads
// the results from the shared store, the test keychain and the fake.
class EditServiceAccountTest : public SmsUiTest {
protected:
    void SetUp() override {
        SmsUiTest::SetUp();
        // The service network is prepared before the root is shown, and cleanServiceNetwork in
        // TearDown undoes it.
        prepareServiceNetwork();
        showInNavigation(std::make_shared<VTBaseViewController>());
    }
    void TearDown() override {
        // The fake's server runs on a thread of its own: it goes before the
        // base waits for the case's threads.
        service.reset();
        cleanServiceNetwork();
        SmsUiTest::TearDown();
    }

    SmsServiceFake& useService(const EditorKind& kind) {
        // Assigning replaces, and so destroys, the previous fake, so each case has exactly one.
        service = kind.makeFake();
        service->useServiceAddress();
        // Clears the request session between fakes.
        HCHTTPRequest::clearSession();
        return *service;
    }
    // The title follows whether an account was given.
    EditorPtr open(const EditorKind& kind, const AccountPtr& account = nullptr) {
        EditorPtr editor = kind.makeEditor(account);
        editor->setNavTitle(account ? "Edit Account" : "New Account");
        nav->pushViewController(editor, false);
        spin();
        return editor;
    }
    AccountPtr stored(const EditorKind& kind, const std::string& user, const std::string& secret,
                      const std::string& from = kFrom) {
        // addAccount hands back the account it stored, which the tests keep to compare later.
        return addAccount(kind.makeAccount(user, secret, from));
    }

    // Types into the field of `section`, replacing what it holds.
    void typeInto(int section, const std::string& text) {
        act("tap \"\" row " + std::to_string(section) + " 0");
        act("clear");
        if (!text.empty()) act("type \"" + text + "\"");
    }
    // Fills the three sections in order: user, secret, then sender, with the sender defaulting to
    // kFrom.
    void typeLogin(const std::string& user, const std::string& secret, const std::string& from = kFrom) {
        typeInto(0, user);
        typeInto(1, secret);
        typeInto(2, from);
    }
    // Done, then the check to its end.
    void done(const EditorPtr& editor) {
        act("tap \"Done\"");
        // Waits, as in the GV fixture, for the HUD to go, with a limit of 300.
        EXPECT_TRUE(runUntil([&] { return !editor->HUD(); }, 300));
        spin(1);
    }
    std::string alertMessage() {
        auto alert = pf::ui::AlertStack::shared().top();
        return alert ? alert->message() : std::string("(no alert)");
    }
    bool onTop(const EditorPtr& editor) { return nav->topViewController() == editor; }
    static std::size_t storedCount() { return VTSMSServiceAccounts::shared().getAllAccounts().size(); }
    // The accounts file as a fresh store reads it (secrets from the keychain).
    static std::vector<AccountPtr> onDisk() {
        // A store built on its own reads the file afresh, so it shows what save wrote.
        VTSMSServiceAccounts reloaded;
        return reloaded.getAllAccounts();
    }

    // The installed fake; it stays null until useService.
    std::unique_ptr<SmsServiceFake> service;
};

}  // namespace

TEST_F(EditServiceAccountTest, TheEditorShowsItsServicesFieldsAndNote) {
    for (const EditorKind& kind : editorKinds()) {
        SCOPED_TRACE(kind.name);
        auto editor = open(kind);
        const std::string s = screen();
        EXPECT_TRUE(shows(s, "Navigation: [Cancel] New Account [Done]")) << s;
        // Splits the table's titles on "|" into the three section headers.
        for (const std::string& title : pf::split(kind.titles, "|")) EXPECT_TRUE(shows(s, title)) << s;
        EXPECT_TRUE(shows(s, kind.note)) << s;
        EXPECT_FALSE(shows(s, "Delete Account")) << s;
        EXPECT_TRUE(editor->deleteButton()->isHidden());
        // The footer is 240 high for a new account.
        EXPECT_EQ(editor->myTableView()->tableFooterView()->frame().height(), 240);
        // The note is inset 20 from the left and 10 from the top, and its width leaves 20 on each
        // side.
        EXPECT_EQ(editor->noteLabel()->frame().minX(), 20);
        EXPECT_EQ(editor->noteLabel()->frame().minY(), 10);
        EXPECT_EQ(editor->noteLabel()->frame().width(), editor->view()->frame().width() - 40);
        // Only the secret field is secure; the user and from fields are plain, with
        // autocorrection, spell-checking and capitalisation off.
        EXPECT_TRUE(editor->passwordTextField()->inputTraits().secureTextEntry);
        for (const auto& field : {editor->userNameTextField(), editor->fromNumberTextField()}) {
            EXPECT_FALSE(field->inputTraits().secureTextEntry);
            EXPECT_EQ(field->inputTraits().autocorrectionType, pf::ui::AutocorrectionType::No);
            EXPECT_EQ(field->inputTraits().spellCheckingType, pf::ui::SpellCheckingType::No);
            EXPECT_EQ(field->inputTraits().autocapitalizationType, pf::ui::AutocapitalizationType::None);
        }
        // Cancel pops the editor, and onTop confirms it.
        act("tap \"Cancel\"");
        spin(1);
        EXPECT_FALSE(onTop(editor));
    }
}

TEST_F(EditServiceAccountTest, AVerifiedNewAccountIsAddedSavedAndItsSecretKept) {
    for (const EditorKind& kind : editorKinds()) {
        SCOPED_TRACE(kind.name);
        // A fresh fake for each kind.
        SmsServiceFake& fake = useService(kind);
        auto editor = open(kind);
        typeLogin(fake.user(), fake.secret());
        EXPECT_FALSE(shows(screen(), fake.secret()));  // the secret is not shown
        EXPECT_EQ(storedCount(), 0u);
        done(editor);

        EXPECT_FALSE(pf::ui::AlertStack::shared().top()) << alertMessage();
        EXPECT_FALSE(onTop(editor));
        // After a check that passes, both the completion flag and the success flag are set.
        EXPECT_TRUE(editor->operationCompleted());
        EXPECT_TRUE(editor->canConnectSuccess());
        // The check asked the service once and sent no message.
        EXPECT_EQ(fake.verifications(), 1);
        EXPECT_TRUE(fake.messages().empty());
        ASSERT_EQ(storedCount(), 1u);
        const AccountPtr kept = VTSMSServiceAccounts::shared().getAllAccounts()[0];
        // The saved account's server value is the kind's name.
        EXPECT_EQ(kept->server, kind.name);
        EXPECT_EQ(kept->accountId, "1");
        EXPECT_EQ(kept->username, fake.user());
        EXPECT_EQ(kept->fromNumber, kFrom);
        EXPECT_EQ(keychain->secret(kept->keychainIdentifier()), std::optional<std::string>(fake.secret()));
        const auto disk = onDisk();
        ASSERT_EQ(disk.size(), 1u);
        // The reloaded account has the same archive class, so the file keeps the service type.
        EXPECT_EQ(disk[0]->archiveClassName(), kept->archiveClassName());
        EXPECT_EQ(disk[0]->password, fake.secret());  // from the keychain
        EXPECT_TRUE(filesHolding(smsHome(), fake.secret()).empty());

        // The next one gets the next id.
        editor = open(kind);
        // A second account with another sender.
        typeLogin(fake.user(), fake.secret(), "+15550000001");
        done(editor);
        ASSERT_EQ(storedCount(), 2u);
        // Ids follow the order of adding: the second account gets "2".
        EXPECT_EQ(VTSMSServiceAccounts::shared().getAllAccounts()[1]->accountId, "2");
        // Both accounts are deleted and saved, so the next kind starts from an empty store and
        // file and again expects id "1".
        VTSMSServiceAccounts::shared().deleteAccountWithId("1");
        VTSMSServiceAccounts::shared().deleteAccountWithId("2");
        ASSERT_TRUE(VTSMSServiceAccounts::shared().save());
    }
}

TEST_F(EditServiceAccountTest, ARefusedCheckShowsTheErrorAndChangesNothing) {
    using Mode = SmsServiceFake::Mode;
    const struct {
        // Fields a case leaves out keep these defaults: no wrong secret and no redirect.
        const char* name = {};
        std::size_t kind = {};  // in editorKinds()
        bool wrongSecret = {};
        Mode verifyMode = {};
        const char* message = {};  // "" : not compared
        const char* redirectTo = "";  // with Mode::Redirect: "http" (this host, in the clear) or "elsewhere"
    } cases[] = {
        // Wrong credentials are named as the send names them.
        {.name = "Twilio, a wrong token", .kind = 0, .wrongSecret = true, .verifyMode = Mode::Accept,
         .message = "The service did not accept the account's login (HTTP status 401). Authenticate."},
        {.name = "Twilio, the service refuses", .kind = 0, .verifyMode = Mode::Refuse,
         .message = "The requested resource was not found"},
        {.name = "Twilio, a reset", .kind = 0, .verifyMode = Mode::Reset, .message = ""},
        {.name = "Nexmo, a wrong secret", .kind = 1, .wrongSecret = true, .verifyMode = Mode::Accept,
         .message = "The service did not accept the account's login (HTTP status 401)."},
        // A check follows no redirect: the login (in Nexmo's path, in
        // Twilio's credentials) goes nowhere else, and the answer of another
        // place never verifies the account.
        {.name = "Nexmo, a 307 to the same path over http", .kind = 1, .verifyMode = Mode::Redirect,
         .message = "", .redirectTo = "http"},
        {.name = "Nexmo, a 307 to another origin", .kind = 1, .verifyMode = Mode::Redirect, .message = "",
         .redirectTo = "elsewhere"},
        {.name = "Twilio, a 307 to another origin", .kind = 0, .verifyMode = Mode::Redirect, .message = "",
         .redirectTo = "elsewhere"},
        // An answer without a transport error is no proof: the service said no.
        {.name = "Nexmo, the service refuses", .kind = 1, .verifyMode = Mode::Refuse,
         .message = "authentication failed"},
        {.name = "Nexmo, an HTML 500 page", .kind = 1, .verifyMode = Mode::Html500,
         .message = "The service did not accept the account (HTTP status 500)."},
        {.name = "Telapi, the service refuses", .kind = 2, .verifyMode = Mode::Refuse,
         .message = "No account & no resource here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EditorKind& kind = editorKinds()[c.kind];
        // A fresh fake for each case, so its counts start at zero.
        SmsServiceFake& fake = useService(kind);
        fake.setVerifyMode(c.verifyMode);
        // Where a redirect points: the same place in the clear, or a server
        // that would answer as the service does.
        const TestCertificateAuthority::Issued issued = TestCertificateAuthority::shared().valid();
        TestServer elsewhere(TestServer::Options{issued.certificateFile, issued.privateKeyFile});
        // Every path on the other server answers 200 with a JSON body, so following the redirect
        // would look like success; its request count shows that it was never asked.
        elsewhere.onRequestBelow("/", [](const RecordedRequest&) { return TestReply::text(200, R"({"value":1})"); });
        std::string place;
        // A non-empty redirectTo marks a redirect case.
        if (*c.redirectTo) {
            const std::string path = fake.verifyPath();
            place = std::string(c.redirectTo) == "http" ? "http://127.0.0.1:" + std::to_string(fake.server().port())
                                                        : elsewhere.baseURL();
            // The fake answers the check with a 307 pointing at that place.
            fake.setRedirect(307, place + path);
        }
        auto editor = open(kind);
        // A wrong secret is typed only in the cases that ask for one.
        const std::string secret = c.wrongSecret ? "wrong" : fake.secret();
        typeLogin(fake.user(), secret);
        done(editor);
        // An empty message skips the exact comparison.
        if (*c.message) {
            EXPECT_EQ(alertMessage(), c.message);
        }
        if (*c.redirectTo) {
            // The redirect alert names the full target and the status.
            EXPECT_EQ(alertMessage(), "The service sent the request on to " + place +
                                          " (HTTP status 307) instead of taking it.");
            EXPECT_EQ(elsewhere.requestCount(), 0u);
            EXPECT_EQ(fake.verifications(), 1);  // asked once, nowhere else
        }
        auto alert = pf::ui::AlertStack::shared().top();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "");
        EXPECT_EQ(alert->numberOfButtons(), 1);
        act("alert \"I know\"");
        EXPECT_TRUE(onTop(editor));
        // The check finished without success and left an error on the editor.
        EXPECT_TRUE(editor->operationCompleted());
        EXPECT_FALSE(editor->canConnectSuccess());
        EXPECT_TRUE(editor->canConnectError());
        // What was typed stays for another try.
        EXPECT_EQ(editor->userNameTextField()->text(), fake.user());
        EXPECT_EQ(editor->passwordTextField()->text(), secret);
        EXPECT_EQ(editor->fromNumberTextField()->text(), kFrom);
        EXPECT_EQ(storedCount(), 0u);
        // No case wrote to the keychain.
        EXPECT_TRUE(keychain->items.empty());
        act("tap \"Cancel\"");
        spin(1);
    }
    // After all the cases the file holds no account.
    EXPECT_TRUE(onDisk().empty());
}

TEST_F(EditServiceAccountTest, EditsOfAnExistingAccountReachTheStoreOnlyThroughAVerifiedDone) {
    for (const EditorKind& kind : editorKinds()) {
        SCOPED_TRACE(kind.name);
        SmsServiceFake& fake = useService(kind);
        // Stored under an old login that the service no longer knows.
        auto account = stored(kind, "old-user", "old secret");
        // A sent count of 5 is saved with the account; the verified Done below must not lose a
        // later count.
        account->sentCount = 5;
        ASSERT_TRUE(VTSMSServiceAccounts::shared().save());
        // Taken before any edit: after the login changes, this identifier must be empty.
        const std::string oldIdentifier = account->keychainIdentifier();
        ASSERT_EQ(keychain->secret(oldIdentifier), std::optional<std::string>("old secret"));

        // A refused Done: the store's account and the keychain are as they were.
        auto editor = open(kind, account);
        // An existing account shows a visible Delete button.
        EXPECT_TRUE(shows(screen(), "Delete Account"));
        EXPECT_FALSE(editor->deleteButton()->isHidden());
        EXPECT_EQ(editor->userNameTextField()->text(), "old-user");
        EXPECT_EQ(editor->passwordTextField()->text(), "old secret");
        // Only the secret changes, so the old user's check still fails.
        typeInto(1, "still wrong");
        done(editor);
        // Any refusal will do here; the messages differ by service.
        EXPECT_NE(alertMessage(), "(no alert)");
        act("alert \"I know\"");
        EXPECT_EQ(account->password, "old secret");
        EXPECT_EQ(keychain->secret(oldIdentifier), std::optional<std::string>("old secret"));

        // Cancel after ended edits: nothing reaches the store, now or later.
        typeInto(2, "+15559999999");
        act("tap \"\" row 0 0");  // ends the edit of the sender
        // The editor reports a change.
        EXPECT_TRUE(editor->isModified());
        act("tap \"Cancel\"");
        spin(1);
        EXPECT_FALSE(onTop(editor));
        // The store's sender is still kFrom after the Cancel.
        EXPECT_EQ(account->fromNumber, kFrom);
        EXPECT_EQ(account->password, "old secret");
        EXPECT_FALSE(VTSMSServiceAccounts::shared().isModified());

        // A verified Done with the service's login: the store's own object
        // takes it, the secret moves to the new name, the count stays.
        editor = open(kind, account);
        account->sentCount = 9;  // sent meanwhile, elsewhere
        // All three fields change to the service's login and a new sender.
        typeLogin(fake.user(), fake.secret(), "+15551112222");
        done(editor);
        EXPECT_FALSE(pf::ui::AlertStack::shared().top()) << alertMessage();
        EXPECT_FALSE(onTop(editor));
        ASSERT_EQ(storedCount(), 1u);
        // Same pointer: the store's object is updated in place.
        EXPECT_EQ(VTSMSServiceAccounts::shared().getAllAccounts()[0], account);
        EXPECT_EQ(account->username, fake.user());
        EXPECT_EQ(account->password, fake.secret());
        EXPECT_EQ(account->fromNumber, "+15551112222");
        // The count set after the editor opened survives: the Done writes back no older count.
        EXPECT_EQ(account->sentCount, 9);
        EXPECT_EQ(keychain->secret(account->keychainIdentifier()), std::optional<std::string>(fake.secret()));
        // The secret left the old identifier.
        EXPECT_FALSE(keychain->secret(oldIdentifier));
        const auto disk = onDisk();
        ASSERT_EQ(disk.size(), 1u);
        EXPECT_EQ(disk[0]->fromNumber, "+15551112222");
        EXPECT_EQ(disk[0]->password, fake.secret());

        // Cleared and saved so the next kind starts empty.
        VTSMSServiceAccounts::shared().deleteAccountWithId(account->accountId);
        ASSERT_TRUE(VTSMSServiceAccounts::shared().save());
    }
}

TEST_F(EditServiceAccountTest, AnUnchangedDoneLeavesAtOnceAndANewEmptyOneIsChecked) {
    for (const EditorKind& kind : editorKinds()) {
        SCOPED_TRACE(kind.name);
        SmsServiceFake& fake = useService(kind);
        // Stored with a login the fake accepts.
        auto account = stored(kind, fake.user(), fake.secret());
        auto editor = open(kind, account);
        // Without done(): nothing changed, so Done leaves with no HUD and no request.
        act("tap \"Done\"");
        EXPECT_FALSE(editor->HUD());
        spin(1);
        EXPECT_FALSE(onTop(editor));
        EXPECT_TRUE(fake.requests().empty());

        // A new account is checked even with every field empty.
        auto fresh = open(kind);
        done(fresh);
        // A request is made even though every field is empty.
        EXPECT_FALSE(fake.requests().empty());
        EXPECT_NE(alertMessage(), "(no alert)");
        act("alert \"I know\"");
        // Only the account stored at the start remains.
        EXPECT_EQ(storedCount(), 1u);
        // The new editor is cancelled and the stored account removed, so the next kind starts
        // clean.
        act("tap \"Cancel\"");
        spin(1);
        VTSMSServiceAccounts::shared().deleteAccountWithId(account->accountId);
        ASSERT_TRUE(VTSMSServiceAccounts::shared().save());
    }
}

TEST_F(EditServiceAccountTest, DeleteAsksFirstThenRemovesTheAccountAndItsSecret) {
    for (const EditorKind& kind : editorKinds()) {
        SCOPED_TRACE(kind.name);
        // A second account shows that deleting touches only the edited one.
        auto other = stored(kind, "other", "other's secret");
        auto account = stored(kind, "mine", "my secret");
        auto editor = open(kind, account);
        act("tap \"Delete Account\"");
        auto sheet = pf::ui::AlertStack::shared().top();
        ASSERT_TRUE(sheet);
        // The tag comes from the shared base controller, so it is the same for every service.
        EXPECT_EQ(sheet->tag(), VTEditSMSServiceAccountViewController::kDeleteSheetTag);
        EXPECT_EQ(sheet->title(), "");
        // Cancelling on the sheet keeps the editor open and both accounts stored.
        act("alert \"Cancel\"");
        EXPECT_TRUE(onTop(editor));
        EXPECT_EQ(storedCount(), 2u);

        act("tap \"Delete Account\"");
        // Confirming deletes the edited account.
        act("alert \"Delete Account\"");
        spin(1);
        EXPECT_FALSE(onTop(editor));
        ASSERT_EQ(storedCount(), 1u);
        EXPECT_EQ(VTSMSServiceAccounts::shared().getAllAccounts()[0], other);
        EXPECT_FALSE(keychain->secret(account->keychainIdentifier()));
        // The other account's secret is untouched.
        EXPECT_EQ(keychain->secret(other->keychainIdentifier()), std::optional<std::string>("other's secret"));
        ASSERT_EQ(onDisk().size(), 1u);
        EXPECT_EQ(onDisk()[0]->username, "other");
        // Cleared and saved so the next kind starts empty.
        VTSMSServiceAccounts::shared().deleteAccountWithId(other->accountId);
        ASSERT_TRUE(VTSMSServiceAccounts::shared().save());
    }
}

TEST_F(EditServiceAccountTest, TheBarFillsInTwentySecondsThenStartsOver) {
    const EditorKind& kind = editorKinds()[1];  // Nexmo: no challenge before the answer
    SmsServiceFake& fake = useService(kind);
    // The balance, trickled over more than twenty seconds and well under the
    // check's limit, never idle long enough for the request's own time-out.
    TestReply slow;
    slow.body = "{\"value\":1}";
    slow.headers = {{"Content-Type", "application/json"}};
    slow.trickleBytes = 6;
    slow.trickleInterval = 2;
    // The verify path answers with this one slow reply.
    fake.server().onSequence(fake.verifyPath(), {slow});

    auto editor = open(kind);
    typeLogin(fake.user(), fake.secret());
    // The times below are measured from this start.
    const double start = now();
    act("tap \"Done\"");
    // The HUD exists as soon as Done is tapped, before any spin, in determinate mode with this
    // label.
    ASSERT_TRUE(editor->HUD());
    EXPECT_EQ(editor->HUD()->mode(), POProgressHUD::kModeDeterminate);
    EXPECT_EQ(editor->HUD()->labelText(), std::optional<std::string>("Verifying Account"));
    // Spinning to a time after start, rather than for a fixed span, keeps the checkpoints at 0.5,
    // 9.5, 19.5 and 20.5 s even though the actions take time.
    spin(start + 0.5 - now());
    // The expected values fit a bar that gains 0.05 per second, with the first step at once: 0.05
    // at 0.5 s, 0.5 at 9.5 s (10 steps), 1.0 at 19.5 s (20 steps), and back to 0.05 past 20 s.
    EXPECT_FLOAT_EQ(editor->HUD()->progress(), 0.05f);
    spin(start + 9.5 - now());
    EXPECT_FLOAT_EQ(editor->HUD()->progress(), 0.5f);
    spin(start + 19.5 - now());
    EXPECT_FLOAT_EQ(editor->HUD()->progress(), 1.0f);
    spin(start + 20.5 - now());
    // The check is still running after the bar has wrapped.
    ASSERT_TRUE(editor->HUD());
    EXPECT_FLOAT_EQ(editor->HUD()->progress(), 0.05f);

    // The trickled reply then completes and the check succeeds.
    EXPECT_TRUE(runUntil([&] { return !editor->HUD(); }, 60));
    spin(1);
    EXPECT_TRUE(editor->canConnectSuccess()) << editor->canConnectError().localizedDescription;
    // More than 21 s went by, so the check outlived one full bar.
    EXPECT_GT(now() - start, 21);
    // The account was stored.
    EXPECT_EQ(storedCount(), 1u);
}

TEST_F(EditServiceAccountTest, ACheckThatNeverEndsIsStoppedAtItsLimit) {
    const EditorKind& kind = editorKinds()[1];
    SmsServiceFake& fake = useService(kind);
    // In this mode the fake's answer never completes.
    fake.setVerifyMode(SmsServiceFake::Mode::Trickle);
    auto editor = open(kind);
    typeLogin(fake.user(), fake.secret());
    const double start = now();
    // done() waits until the editor gives up and removes the HUD.
    done(editor);
    // The elapsed time lies between the limit and five seconds past it.
    EXPECT_GE(now() - start, VTEditSMSServiceAccountViewController::kVerificationTimeLimit);
    EXPECT_LT(now() - start, VTEditSMSServiceAccountViewController::kVerificationTimeLimit + 5);
    EXPECT_EQ(alertMessage(), "The request timed out");
    act("alert \"I know\"");
    EXPECT_TRUE(onTop(editor));
    // A check that timed out stores nothing and writes nothing to the keychain.
    EXPECT_EQ(storedCount(), 0u);
    EXPECT_TRUE(keychain->items.empty());
    // The stopped request lets its connection go.
    EXPECT_TRUE(runUntil([&] { return fake.server().openConnectionCount() == 0; }, 30));
}

TEST_F(EditServiceAccountTest, TheAccountChooserOpensTheTwilioAndNexmoEditors) {
    // Registers the SMS screens before the chooser is used.
    registerSMSScreens();
    auto nexmo = stored(editorKinds()[1], "key9", "secret9", "+15550000009");
    auto chooser = ChooseSMSServiceAccountViewController::create();
    chooser->setExcludeLocal(true);
    chooser->setAllowEdit(true);
    chooser->setNavTitle("Accounts");
    nav->pushViewController(chooser, false);
    spin();

    act("tap-row 0 0");  // Add Account under Twilio
    auto twilio = std::dynamic_pointer_cast<EditTwilioAccountViewController>(nav->topViewController());
    ASSERT_TRUE(twilio);
    // The first row opens an editor for a new Twilio account.
    EXPECT_TRUE(twilio->isNewAccount());
    EXPECT_TRUE(shows(screen(), "Navigation: [Cancel] New Account [Done]"));
    act("tap \"Cancel\"");
    spin(1);

    // Edit, then the stored Nexmo account is tapped by its from number.
    act("tap \"Edit\"");
    act("tap-row \"+15550000009\"");
    auto editor = std::dynamic_pointer_cast<EditNexmoAccountViewController>(nav->topViewController());
    ASSERT_TRUE(editor);
    EXPECT_FALSE(editor->isNewAccount());
    EXPECT_TRUE(shows(screen(), "Navigation: [Cancel] Edit Account [Done]"));
    // A copy of the store's account: typing never touches the store's.
    EXPECT_NE(editor->account(), nexmo);
    EXPECT_EQ(editor->account()->username, "key9");
    // The secret field shows the stored secret.
    EXPECT_EQ(editor->passwordTextField()->text(), "secret9");
    act("tap \"Cancel\"");
    spin(1);
    // Cancel returns to the chooser.
    EXPECT_EQ(nav->topViewController(), chooser);
}

TEST_F(EditServiceAccountTest, NoSecretReachesAFileTheDefaultsOrTheLog) {
    // The encrypted file of the home as the keychain, as on a desktop
    // without a Secret Service.
    const std::filesystem::path keychainFile = pf::security::EncryptedFileStore::defaultPath(pf::Sandbox::library());
    pf::security::Keychain::setStore(std::make_shared<pf::security::EncryptedFileStore>(
        keychainFile, [](bool) { return pf::security::EncryptedFileStore::PassphraseAnswer{"test passphrase", ""}; },
        "given by the test", pf::security::EncryptedFileStore::kMinCostLog2));
    // The threshold is lowered to Debug and stderr captured for the whole loop, so even debug
    // lines are searched.
    pf::setLogThreshold(pf::LogLevel::Debug);
    testing::internal::CaptureStderr();

    // Each kind's secret is collected for the searches at the end.
    std::vector<std::string> secrets;
    for (const EditorKind& kind : editorKinds()) {
        SCOPED_TRACE(kind.name);
        SmsServiceFake& fake = useService(kind);
        secrets.push_back(fake.secret());
        // Added through the editor: checked, saved.
        auto editor = open(kind);
        typeLogin(fake.user(), fake.secret());
        done(editor);
        ASSERT_EQ(storedCount(), 1u) << alertMessage();
        AccountPtr account = VTSMSServiceAccounts::shared().getAllAccounts()[0];
        // Sent through, one number accepted and one refused; the count saved.
        fake.setModeForNumber("+15551110002", SmsServiceFake::Mode::Refuse);
        // Both numbers reach the fake, the refused one included.
        account->sendTextMessage("Hello", {"+15551110001", "+15551110002"}, nullptr);
        EXPECT_EQ(fake.messages().size(), 2u);
        // updateAccount followed by save writes the new sent count.
        VTSMSServiceAccounts::shared().updateAccount(account);
        ASSERT_TRUE(VTSMSServiceAccounts::shared().save());
        // Checked again, with a wrong secret first.
        editor = open(kind, account);
        // A wrong secret first, so a refused check is also covered.
        typeInto(1, "wrong");
        done(editor);
        act("alert \"I know\"");
        typeInto(1, fake.secret());
        typeInto(2, "+15553334444");
        done(editor);
        EXPECT_FALSE(onTop(editor)) << alertMessage();
        // The account in the file gets its secret back from the encrypted keychain file.
        EXPECT_EQ(onDisk().at(0)->password, fake.secret());

        VTSMSServiceAccounts::shared().deleteAccountWithId(account->accountId);
        ASSERT_TRUE(VTSMSServiceAccounts::shared().save());
    }
    // Defaults are flushed before they are read.
    ASSERT_TRUE(pf::UserDefaults::standard().synchronize());
    const std::string log = testing::internal::GetCapturedStderr();
    // The capture ends and the threshold goes back to Warning.
    pf::setLogThreshold(pf::LogLevel::Warning);
    // The whole defaults dictionary as one JSON text, to search.
    const std::string defaults =
        pf::Json::textFromValue(pf::Value(pf::UserDefaults::standard().dictionaryRepresentation())).value_or("");
    // The secrets went to the encrypted keychain file.
    EXPECT_TRUE(std::filesystem::exists(keychainFile));
    for (const std::string& secret : secrets) {
        SCOPED_TRACE(secret);
        // No file under the SMS home holds the secret.
        EXPECT_EQ(filesHolding(smsHome(), secret), std::vector<std::string>{});
        // Each form that leakedForms gives for a secret must be absent from both the log and the
        // defaults.
        for (const std::string& form : leakedForms(secret)) {
            EXPECT_EQ(log.find(form), std::string::npos) << form << " in the log:\n" << log;
            EXPECT_EQ(defaults.find(form), std::string::npos) << form;
        }
    }
    // The keychain file is removed after the checks.
    std::filesystem::remove(keychainFile);
}
