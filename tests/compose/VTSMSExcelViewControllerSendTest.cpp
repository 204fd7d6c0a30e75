// The spreadsheet message screen's hand-over: which send screen takes the
// ticked rows, with which inputs, the "SendGroupSMS" notification, the group
// iMessage warning, and the preview.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compose/VTSMSExcelViewController.h"
#include "compose/VTSMSPreviewViewController.h"
#include "compose/VTSMSSendBatch.h"
#include "compose/VTSMSSendGroupViewController.h"
#include "compose/VTSMSSendIndividualViewController.h"
#include "compose/VTSMSSendRecords.h"
#include "core/model/VTGroupMessage.h"
#include "core/model/VTGroupMessages.h"
#include "core/model/VTGroupRecipient.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "shell/ui/NTNotifyHUD.h"
#include "sms/ChooseSMSServiceAccountViewController.h"
#include "sms/VTSMSServiceAccount.h"
#include "tests/compose/ExcelScreenTestSupport.h"

namespace {

using Texts = std::vector<std::string>;

// Bob's number is Ann's written another way.
const char* const kCommonBody =
    "Message,Hello all\n"
    "To\n"
    "Name,Mobile\n"
    "Ann,555-0101\n"
    "Bob,(555) 0101\n"
    "Cy,\"555-0103\n555-0104\n555-0105\"\n";

const char* const kPersonalBodies =
    "Message,Hi {Name}\n"
    "To\n"
    "Name,Mobile\n"
    "Ann,555-0101\n"
    "Bob,555-0102\n";

// Fixture for the hand-over cases. It records the "type" entry of each SendGroupSMS notification
// in `types`, in the order posted. It also records the navigation top at the moment of posting, so
// a case can check both what was announced and whether the announcement came before any push.
class HandOverTest : public tabulink::test::ExcelScreenTest {
protected:
    void SetUp() override {
        ExcelScreenTest::SetUp();
        // Cleared here as well as in TearDown, so a send stored before this case starts cannot
        // raise its question and change what the case sees.
        clearStoredSend();
        // Whatever a slip lets run, no request leaves the machine.
        setenv("TABULINK_TWILIO_URL", "http://127.0.0.1:9/", 1);
        // Registered after the base SetUp so `nav` already exists. The token is kept so TearDown
        // can remove the observer before the fixture that the lambda captures is destroyed.
        token_ = pf::NotificationCenter::defaultCenter().addObserver(
            VTSMSExcelViewController::kSendGroupSMSNotification, [this](const pf::Notification& n) {
                const auto& info = n.userInfo.dictionaryValue();
                auto type = info.find("type");
                // A notification without a "type" entry is recorded as "(none)". It still appears
                // in `types` and fails the comparisons instead of being skipped.
                types.push_back(type == info.end() ? "(none)" : type->second.stringValue());
                // Compared later with the Excel screen to prove the notification went out before
                // the send screen was pushed.
                topWhenPosted = nav ? nav->topViewController() : nullptr;
            });
    }
    void TearDown() override {
        // Removed first, so nothing posted during the base TearDown reaches this fixture.
        pf::NotificationCenter::defaultCenter().removeObserver(token_);
        clearStoredSend();
        ExcelScreenTest::TearDown();
    }

    // The send screens a case pushes store their sends as they start; none
    // is ended, and a stored send is asked about before the next one.
    static void clearStoredSend() {
        // EXPECT rather than ASSERT, so a failed removal is reported but the rest of set-up or
        // tear-down still runs.
        EXPECT_TRUE(VTSMSSendRecords::removeAll());
        EXPECT_TRUE(VTSMSSendBatch::remove());
    }

    static std::shared_ptr<pf::ui::AlertView> topAlert() {
        // Null both when no panel is up and when the top panel is not an AlertView.
        return std::dynamic_pointer_cast<pf::ui::AlertView>(pf::ui::AlertStack::shared().top());
    }

    // Notification "type" values, in the order posted; compared whole, so an extra or missing post
    // fails.
    Texts types;
    std::shared_ptr<pf::ui::ViewController> topWhenPosted;

private:
    // Zero until SetUp registers the observer.
    pf::NotificationCenter::Token token_ = 0;
};

// With one common body and no service account, Send first raises the group iMessage warning.
// Nothing is posted and nothing is pushed until "OK" (index 1) is chosen.
TEST_F(HandOverTest, OneBodyWithoutAnAccountWarnsThenHandsTheRowsToTheGroupScreen) {
    auto screen = open(writeSheet("common.csv", kCommonBody));
    screen->toolbarSendAction();
    auto alert = topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->tag(), VTSMSExcelViewController::kGroupIMessageAlertTag);
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->message(),
              "If all of the recipients have iMessage, the message will be sent as a \u201cGroup iMessage\u201d and "
              "recipients will be able to see other recipients and their replies. To avoid this issue, please turn "
              "off iMessage.");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Don't Remind Me");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "OK");
    EXPECT_TRUE(types.empty());
    EXPECT_EQ(nav->topViewController(), screen);

    screen->alertViewClickedButtonAtIndex(*alert, 1);
    EXPECT_EQ(types, (Texts{"excel_group_sms"}));
    EXPECT_EQ(topWhenPosted, screen);  // posted before the send screen exists
    auto sender = std::dynamic_pointer_cast<VTSMSSendGroupViewController>(nav->topViewController());
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->navTitle(), std::optional<std::string>("Sending"));
    // Cy's cell holds three numbers on separate lines. The first is his send number and the other
    // two become his cc list, which gives the cc lists {}, {}, {"555-0104", "555-0105"}. The
    // numbers keep their written form.
    EXPECT_EQ(sender->smsPhonenumbers(), (Texts{"555-0101", "(555) 0101", "555-0103"}));
    EXPECT_EQ(sender->smsccPhonenumbers(), (std::vector<Texts>{{}, {}, {"555-0104", "555-0105"}}));
    EXPECT_FALSE(sender->smsBodies().has_value());
    EXPECT_EQ(sender->smsBody(), "Hello all");
    // "(555) 0101" matches "555-0101" once written the same way. Only the later row, Bob's, is
    // flagged; Ann's stays unflagged.
    EXPECT_EQ(sender->smsDuplicates(), (std::vector<bool>{false, true, false}));
    // Contact ids follow sheet order from 1.
    EXPECT_EQ(sender->smsContactIds(), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(sender->smsServiceAccount(), nullptr);
    // The same shared object, not a copy, so edits the send screen makes show on the Excel screen.
    EXPECT_EQ(sender->groupMessages(), screen->groupMessages());
    EXPECT_EQ(sender->sourceFilePath(), screen->importFilePath());
    EXPECT_EQ(sender->delegate().get(), static_cast<VTSMSSendViewControllerDelegate*>(screen.get()));
    // "OK" asks again next time.
    EXPECT_FALSE(pf::UserDefaults::standard().boolForKey(VTSMSExcelViewController::kIMessageOffRemindMeKey));
}

// The report counts a block's message, "To" and heading rows plus one per recipient. So 65533
// recipients make 65536 rows and pass, while 65534 make 65537 and are refused.
TEST_F(HandOverTest, ASheetWhoseReportCouldNotHoldItIsRefusedBeforeAnythingIsSent) {
    // One block: its message, "To" and heading rows, then the recipients.
    const struct {
        const char* name;
        int recipients;
        bool refused;
    } cases[] = {{"a report of 65,536 rows", 65533, false}, {"one row more", 65534, true}, {"far more", 70000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each iteration starts with no alert and no recorded posts, since the accepted case
        // leaves the warning up.
        pf::ui::AlertStack::shared().reset();
        types.clear();
        auto screen = open(writeSheet("common.csv", kCommonBody));
        auto& block = screen->groupMessages()->groupMessages.front();
        // The first contact is the template. Each copy gets its own id and a distinct number (i =
        // 0 gives "+15551000000"), so no row is a duplicate.
        const auto model = block->contacts.front();
        block->contacts.clear();
        for (int i = 0; i < c.recipients; ++i) {
            auto r = model->copiedContact();
            r->contactId = i + 1;
            r->mobile = "+1555" + std::to_string(1000000 + i);
            block->contacts.push_back(r);
        }
        screen->toolbarSendAction();
        // In both outcomes nothing is posted or pushed here. A refusal shows only the HUD, while
        // an accepted sheet stops at the warning.
        EXPECT_TRUE(types.empty());
        EXPECT_EQ(nav->topViewController(), screen);
        if (c.refused) {
            EXPECT_EQ(topAlert(), nullptr);
            ASSERT_TRUE(screen->notifyHUD());
            // For example, 65534 recipients give "This sheet has 65537 rows".
            EXPECT_EQ(screen->notifyHUD()->text(),
                      "This sheet has " + std::to_string(c.recipients + 3) +
                          " rows, but a delivery report holds at most 65536. Split it into sheets of at most 65536 "
                          "rows and send each one.");
        } else {
            // On its way: the warning before the group screen.
            ASSERT_NE(topAlert(), nullptr);
            EXPECT_EQ(topAlert()->tag(), VTSMSExcelViewController::kGroupIMessageAlertTag);
        }
        // Back to the root so the next iteration's open starts from the same stack.
        nav->popToRootViewController(false);
    }
}

// "Don't Remind Me" (index 0) stores the string "True" under the reminder key and still goes on to
// the group screen, as "OK" does.
TEST_F(HandOverTest, DontRemindMeIsKeptAndTheWarningNotShownAgain) {
    auto screen = open(writeSheet("common.csv", kCommonBody));
    screen->sendGroupSMS();
    auto alert = topAlert();
    ASSERT_NE(alert, nullptr);
    screen->alertViewClickedButtonAtIndex(*alert, 0);
    EXPECT_EQ(pf::UserDefaults::standard().stringForKey(VTSMSExcelViewController::kIMessageOffRemindMeKey), "True");
    EXPECT_NE(std::dynamic_pointer_cast<VTSMSSendGroupViewController>(nav->topViewController()), nullptr);

    // Second round: alerts are dropped, the screen is back on top, and the stored send is cleared
    // so the group screen's own question does not interfere.
    pf::ui::AlertStack::shared().reset();
    nav->popToViewController(screen.get(), false);
    clearStoredSend();
    screen->sendGroupSMS();
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(types, (Texts{"excel_group_sms", "excel_group_sms"}));
    EXPECT_NE(std::dynamic_pointer_cast<VTSMSSendGroupViewController>(nav->topViewController()), nullptr);

    // Another alert's answer is not the warning's.
    pf::ui::AlertView other("", "x", {}, "No", {"Yes"});
    other.setTag(7);
    screen->alertViewClickedButtonAtIndex(other, 1);
    // The handler ignores an alert whose tag is not the warning's, so no third post.
    EXPECT_EQ(types.size(), 2u);
}

// "{Name}" gives each row its own text ("Hi Ann", "Hi Bob"). Per-row bodies skip the warning and
// go straight to the individual screen, with smsBody left empty.
TEST_F(HandOverTest, PerRowBodiesGoToTheIndividualScreenWithoutWarning) {
    auto screen = open(writeSheet("personal.csv", kPersonalBodies));
    screen->toolbarSendAction();
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(types, (Texts{"excel_individual_sms"}));
    auto sender = std::dynamic_pointer_cast<VTSMSSendIndividualViewController>(nav->topViewController());
    ASSERT_NE(sender, nullptr);
    ASSERT_TRUE(sender->smsBodies().has_value());
    EXPECT_EQ(*sender->smsBodies(), (Texts{"Hi Ann", "Hi Bob"}));
    EXPECT_EQ(sender->smsBody(), "");
    EXPECT_EQ(sender->smsDuplicates(), (std::vector<bool>{false, false}));
    EXPECT_EQ(sender->smsServiceAccount(), nullptr);
}

// With an account set, even a single common body goes to the individual screen without the
// warning. The posted type is "excel_" followed by the account's "Twilio" argument.
TEST_F(HandOverTest, AnAccountTakesEvenOneBodyToTheIndividualScreen) {
    auto screen = open(writeSheet("common.csv", kCommonBody));
    auto account = std::make_shared<VTSMSServiceAccount>("7", "Twilio", "AC1", "", "+15550100");
    screen->setSmsServiceAccount(account);
    screen->sendGroupSMS();
    // The send screen's own question may be up; the warning is not.
    for (const auto& panel : pf::ui::AlertStack::shared().panels())
        EXPECT_NE(panel->tag(), VTSMSExcelViewController::kGroupIMessageAlertTag) << panel->message();
    EXPECT_EQ(types, (Texts{"excel_Twilio"}));
    auto sender = std::dynamic_pointer_cast<VTSMSSendIndividualViewController>(nav->topViewController());
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->smsServiceAccount(), account);
    EXPECT_FALSE(sender->smsBodies().has_value());
    EXPECT_EQ(sender->smsBody(), "Hello all");
    EXPECT_EQ(sender->smsDuplicates(), (std::vector<bool>{false, true, false}));
}

// All rows start ticked, so the Select All action clears them. With nothing ticked, send and
// preview leave the stack, the alerts and the posts untouched.
TEST_F(HandOverTest, NothingTickedSendsAndPreviewsNothing) {
    auto screen = open(writeSheet("common.csv", kCommonBody));
    screen->toolbarSelectAllAction();  // clears
    screen->sendGroupSMS();
    screen->toolbarPreviewAction();
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_TRUE(types.empty());
    EXPECT_EQ(nav->topViewController(), screen);

    // A ticked row without a number counts for the buttons, not for a send.
    screen->groupMessages()->getGroupMessages()[0]->contacts[0]->mobile = "";
    screen->selectContact(1);
    EXPECT_EQ(screen->selectedCount(), 1);
    EXPECT_TRUE(screen->sendButton()->isEnabled());
    screen->sendGroupSMS();
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(nav->topViewController(), screen);
}

// Preview takes the same numbers, body and duplicate flags as the group send, but it posts nothing
// and raises no warning.
TEST_F(HandOverTest, ThePreviewShowsWhatTheSendWouldTake) {
    auto screen = open(writeSheet("common.csv", kCommonBody));
    screen->toolbarPreviewAction();
    auto preview = std::dynamic_pointer_cast<VTSMSPreviewViewController>(nav->topViewController());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->navTitle(), std::optional<std::string>("Preview"));
    EXPECT_EQ(preview->smsPhonenumbers(), (Texts{"555-0101", "(555) 0101", "555-0103"}));
    EXPECT_FALSE(preview->smsBodies().has_value());
    EXPECT_EQ(preview->smsBody(), "Hello all");
    EXPECT_EQ(preview->smsDuplicates(), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(types.empty());
}

// Mimics the send screen at the end of a run by unticking the first row and storing result 1. The
// completion callback recounts, giving 1 of 2. After returning, the list shows "1/2" and Ann's row
// shows "OK".
TEST_F(HandOverTest, TheEndOfARunRecountsTheTicks) {
    auto screen = open(writeSheet("personal.csv", kPersonalBodies));
    screen->sendGroupSMS();
    auto sender = std::dynamic_pointer_cast<VTSMSSendViewController>(nav->topViewController());
    ASSERT_NE(sender, nullptr);
    // The send screen clears the ticks of what it sent and records results.
    auto first = screen->groupMessages()->getGroupMessages()[0]->contacts[0];
    first->selected = false;
    first->sendResult = 1;
    screen->vtSMSSendViewControllerDidComplete(*sender);
    EXPECT_EQ(screen->selectedCount(), 1);
    nav->popToViewController(screen.get(), false);
    spin(1);
    std::string s = dump();
    EXPECT_TRUE(shows(s, "1/2")) << s;
    EXPECT_TRUE(shows(s, "555-0101 | Name : Ann | OK")) << s;
}

// With service accounts supported and a chooser factory registered, Send opens the chooser instead
// of the warning. The chooser hides "Local" from nothing and disallows editing and empty accounts.
TEST_F(HandOverTest, TheChooserAsksHowToSendAndItsAnswerStartsTheSend) {
    VTGroupMessages::setSMSServiceSupported(true);
    VTGroupMessages::setChooseSMSServiceAccountViewControllerClass(
        [] { return std::static_pointer_cast<pf::ui::ViewController>(ChooseSMSServiceAccountViewController::create()); });
    auto screen = open(writeSheet("common.csv", kCommonBody));
    screen->toolbarSendAction();
    auto chooser = std::dynamic_pointer_cast<VTChooseSMSServiceAccountViewController>(nav->topViewController());
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->navTitle(), std::optional<std::string>("How to Send"));
    EXPECT_FALSE(chooser->excludeLocal());
    EXPECT_FALSE(chooser->allowEdit());
    EXPECT_TRUE(chooser->excludeEmpty());
    EXPECT_EQ(chooser->currentAccount(), nullptr);
    EXPECT_EQ(chooser->delegate().get(), static_cast<VTChooseSMSServiceAccountViewControllerDelegate*>(screen.get()));
    // Lets the push finish before the chooser's answer is given.
    spin(1);

    // An account: no warning, the individual screen in the chooser's place.
    auto account = std::make_shared<VTSMSServiceAccount>("7", "Twilio", "AC1", "", "+15550100");
    // An account answer hides the chooser's back button and leaves the stack as host, Excel
    // screen, individual send screen.
    screen->vtChooseSMSServiceAccountViewController_smsServiceAccount(*chooser, account);
    EXPECT_TRUE(chooser->navigationItem().hidesBackButton);
    EXPECT_EQ(types, (Texts{"excel_Twilio"}));
    ASSERT_EQ(nav->viewControllers().size(), 3u);
    EXPECT_EQ(nav->viewControllers()[1], screen);
    EXPECT_NE(std::dynamic_pointer_cast<VTSMSSendIndividualViewController>(nav->viewControllers()[2]), nullptr);
    EXPECT_EQ(screen->smsServiceAccount(), account);

    // The account stays preset for the next opening; "Local" clears it.
    pf::ui::AlertStack::shared().reset();
    nav->popToViewController(screen.get(), false);
    spin(1);
    screen->toolbarSendAction();
    chooser = std::dynamic_pointer_cast<VTChooseSMSServiceAccountViewController>(nav->topViewController());
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->currentAccount(), account);
    // A null answer ("Local") clears the preset account and pops the chooser. The common body then
    // brings up the warning, and "OK" leads to the group screen.
    screen->vtChooseSMSServiceAccountViewController_smsServiceAccount(*chooser, nullptr);
    EXPECT_EQ(screen->smsServiceAccount(), nullptr);
    ASSERT_EQ(nav->viewControllers().size(), 2u);  // the warning first
    EXPECT_EQ(nav->topViewController(), screen);
    auto alert = topAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->tag(), VTSMSExcelViewController::kGroupIMessageAlertTag);
    screen->alertViewClickedButtonAtIndex(*alert, 1);
    EXPECT_EQ(types, (Texts{"excel_Twilio", "excel_group_sms"}));
    EXPECT_NE(std::dynamic_pointer_cast<VTSMSSendGroupViewController>(nav->topViewController()), nullptr);
}

// The registered factory makes a plain view controller, so no chooser can be shown and the send
// goes ahead with no account. The per-row bodies therefore reach the individual screen as
// "excel_individual_sms".
TEST_F(HandOverTest, WithoutAChooserTheDefaultAccountIsTaken) {
    // Service accounts supported, but what is registered is no chooser.
    VTGroupMessages::setSMSServiceSupported(true);
    VTGroupMessages::setChooseSMSServiceAccountViewControllerClass(
        [] { return std::make_shared<pf::ui::ViewController>(); });
    auto screen = open(writeSheet("personal.csv", kPersonalBodies));
    screen->toolbarSendAction();
    EXPECT_EQ(types, (Texts{"excel_individual_sms"}));
    EXPECT_NE(std::dynamic_pointer_cast<VTSMSSendIndividualViewController>(nav->topViewController()), nullptr);
}

}  // namespace
