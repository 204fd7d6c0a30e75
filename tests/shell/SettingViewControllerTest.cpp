// The Settings tab: its rows, edits through the one-value editor, and what
// an edit changes in the parameters file and the class-wide settings.
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/app/AppTest.h"
#include "core/model/VTGroupMessages.h"
#include "core/storage/ParamsObject.h"
#include "platform/ui/NavigationController.h"
#include "shell/AppGlobals.h"
#include "shell/SettingViewController.h"
#include "shell/ShellPlugIns.h"

using tabulink::test::AppTest;

namespace {

// A marker value for the class-wide settings, 99 seconds or 99 recipients, that no case below
// types, so a setting still at 99 after an edit shows that the edit did not hand it on.
constexpr float kUntouched = 99;

// The checks match fragments of a dumped screen, not whole screens, so rows or text elsewhere on
// the screen do not break them.
bool contains(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

class SettingViewControllerTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The launch ends on a navigation stack whose first screen is taken as the Settings
        // screen; the cast is not checked, so the launch must put that screen at the front.
        settings = std::static_pointer_cast<SettingViewController>(launchToSettings()->viewControllers().front());
    }
    void TearDown() override {
        // Dropped before the base tear-down, so this reference does not keep the screen past the
        // app that the base class ends.
        settings.reset();
        AppTest::TearDown();
    }
    // Sets the class-wide settings to a value no edit gives, to see which
    // ones an edit hands on.
    static void markSettingsUntouched() {
        VTGroupMessages::setMessageSendInterval(kUntouched);
        VTGroupMessages::setMessageGroupInterval(kUntouched);
        VTGroupMessages::setMaxRecipientsPerMessage(int(kUntouched));
        VTGroupMessages::setDefaultMapURLType("untouched");
    }
    // The old text is cleared before typing, so the typed text replaces the value instead of
    // adding to it; the last tap chooses Save or Cancel.
    void edit(const std::string& row, const std::string& typed, const char* button = "Save") {
        act("tap-row \"" + row + "\"");
        act("clear");
        act("type \"" + typed + "\"");
        act(std::string("tap \"") + button + "\"");
    }

    std::shared_ptr<SettingViewController> settings;
};

TEST_F(SettingViewControllerTest, TheRowsShowTheStoredParameters) {
    AppGlobals::params()->setAParam("SMS_MaxCountPerMessage", "40");
    AppGlobals::params()->setAParam("MAP_URL_LINK", "APPLE");
    act("tap-row \"About\"");
    act("back");  // the rows are read again as the screen shows
    const std::string screen = act("dump");
    // Fragments joined by a newline also check the order of neighbouring rows and section heads.
    // Send Interval and Group Send Interval show the starting values, while 40 and Apple come from
    // the two parameters set above. The Mobile Title fragment ends at the newline, so nothing may
    // follow Mobile on that row.
    const char* lines[] = {
        "Navigation: Settings",
        "-- Help --\n  [0.0] About >\n  [0.1] FAQ >\n  -- Send SMS --",
        "[1.0] Send Interval | 3 seconds >",
        "[1.1] Recipients per message | 40 >",
        "[1.2] Group Send Interval | 15 seconds >",
        "[1.3] Email Addresses [switch off]",
        "(Send text to iMessage email accounts or your mobile carrier supports sending texts to email addresses.)",
        "[2.0] Map URL | Apple >\n  [2.1] Templates >\n  [2.2] SMS Service Accounts >\n  -- Import SMS --",
        "[3.0] Mobile Title | Mobile\n",
        "Tabs: Files Contacts *Settings*",
    };
    // Each fragment is checked on its own, and a failure prints that fragment with the whole
    // screen.
    for (const char* line : lines) EXPECT_TRUE(contains(screen, line)) << line << "\n" << screen;
}

TEST_F(SettingViewControllerTest, AnEditIsStoredAndHandedOnAsANumber) {
    enum class Setting { SendInterval, GroupInterval, Recipients, None };
    struct Case {
        const char* row;
        const char* typed;
        const char* key;
        const char* stored;
        const char* shown;
        Setting setting;
        // For Setting::None this field is never read.
        double handedOn;  // kUntouched: the edit changed nothing
    };
    // Typing "3" into Send Interval, which already holds 3, leaves the class-wide value at 99, so
    // an unchanged value is not handed on. Typing "0" stores "0" but hands on 0.5, while 0 for
    // Group Send Interval is handed on as 0. An empty Mobile Title shows the row with no value
    // after its name.
    const Case cases[] = {
        {"Send Interval", "5", "SMS_SEND_INTERVAL", "5", "Send Interval | 5 seconds", Setting::SendInterval, 5},
        {"Send Interval", "3.5", "SMS_SEND_INTERVAL", "3.5", "Send Interval | 3.5 seconds", Setting::SendInterval, 3.5},
        {"Send Interval", "3", "SMS_SEND_INTERVAL", "3", "Send Interval | 3 seconds", Setting::SendInterval, kUntouched},
        {"Send Interval", "0", "SMS_SEND_INTERVAL", "0", "Send Interval | 0 seconds", Setting::SendInterval, 0.5},
        {"Group Send Interval", "2.5", "SMS_GROUP_INTERVAL", "2.5", "Group Send Interval | 2.5 seconds",
         Setting::GroupInterval, 2.5},
        {"Group Send Interval", "0", "SMS_GROUP_INTERVAL", "0", "Group Send Interval | 0 seconds",
         Setting::GroupInterval, 0},
        {"Group Send Interval", "15", "SMS_GROUP_INTERVAL", "15", "Group Send Interval | 15 seconds",
         Setting::GroupInterval, kUntouched},
        {"Recipients per message", "25", "SMS_MaxCountPerMessage", "25", "Recipients per message | 25",
         Setting::Recipients, 25},
        {"Mobile Title", "Cell phone", "SMS_COLUMN_TITLE_MOBILE", "Cell phone", "Mobile Title | Cell phone",
         Setting::None, 0},
        {"Mobile Title", "", "SMS_COLUMN_TITLE_MOBILE", "", "[3.0] Mobile Title\n", Setting::None, 0},
    };
    // These are the stored values each case starts from.
    const std::vector<std::pair<std::string, std::string>> initial = {
        {"SMS_SEND_INTERVAL", "3"}, {"SMS_GROUP_INTERVAL", "15"}, {"SMS_MaxCountPerMessage", "50"},
        {"SMS_COLUMN_TITLE_MOBILE", "Mobile"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " <- \"" + c.typed + "\"");
        // Restored before every case because the previous case saved its own value. Without this,
        // the "3" case would follow the "3.5" case, change the value and be handed on.
        for (const auto& [key, value] : initial) AppGlobals::params()->setAParam(key, value);
        markSettingsUntouched();

        edit(c.row, c.typed);
        EXPECT_EQ(storedParam(c.key), c.stored);
        // The screen is dumped again for the message, so a failure shows the screen as it is now.
        EXPECT_TRUE(contains(act("dump"), c.shown)) << act("dump");
        switch (c.setting) {
        case Setting::SendInterval: EXPECT_FLOAT_EQ(VTGroupMessages::getMessageSendInterval(), c.handedOn); break;
        case Setting::GroupInterval: EXPECT_FLOAT_EQ(VTGroupMessages::getMessageGroupInterval(), c.handedOn); break;
        case Setting::Recipients: EXPECT_EQ(VTGroupMessages::getMaxRecipientsPerMessage(), int(c.handedOn)); break;
        case Setting::None: break;
        }
        // After each save the editor's field is back at number 0.
        EXPECT_EQ(settings->aField()->fieldNo, 0);
    }
}

// The number rows take only numbers in range: what else is typed is refused
// in the editor, and nothing is stored or handed on.
TEST_F(SettingViewControllerTest, TheEditorRefusesWhatIsNoNumberInRange) {
    // "1e999" parses past the largest double and "nan" is not a number, so both fall outside 0 to
    // 86400. The recipients row takes only whole numbers of 1 or more.
    const struct {
        const char* row;
        const char* typed;
        const char* message;
    } cases[] = {
        {"Send Interval", "-1", "Please enter a number from 0 to 86400."},
        {"Send Interval", "1e999", "Please enter a number from 0 to 86400."},
        {"Send Interval", "soon", "Please enter a number from 0 to 86400."},
        {"Group Send Interval", "-0.5", "Please enter a number from 0 to 86400."},
        {"Group Send Interval", "nan", "Please enter a number from 0 to 86400."},
        {"Recipients per message", "0", "Please enter a whole number of 1 or more."},
        {"Recipients per message", "2.5", "Please enter a whole number of 1 or more."},
        {"Recipients per message", "-10", "Please enter a whole number of 1 or more."},
    };
    // The whole parameter set is kept, so every check compares every key and not only the one
    // edited.
    const auto before = AppGlobals::params()->params();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " <- \"" + c.typed + "\"");
        markSettingsUntouched();
        edit(c.row, c.typed);
        const std::string screen = act("dump");
        EXPECT_TRUE(contains(screen, c.message)) << screen;
        // The alert is dismissed and the editor is cancelled, so the next case starts again from
        // the Settings list.
        act("alert \"OK\"");
        act("tap \"Cancel\"");
        EXPECT_EQ(AppGlobals::params()->params(), before);
        EXPECT_FLOAT_EQ(VTGroupMessages::getMessageSendInterval(), kUntouched);
        EXPECT_FLOAT_EQ(VTGroupMessages::getMessageGroupInterval(), kUntouched);
        EXPECT_EQ(VTGroupMessages::getMaxRecipientsPerMessage(), int(kUntouched));
    }
}

// A change that cannot be written would be gone at the next start: the user
// is told at once.
TEST_F(SettingViewControllerTest, ASettingThatCannotBeSavedIsToldToTheUser) {
    const std::filesystem::path folder = documents() / ".param";
    // A plain file now stands where the parameters folder would be, so the parameters file cannot
    // be written inside it.
    std::filesystem::remove_all(folder);
    tabulink::test::writeFileBytes(folder, "in the way");

    edit("Send Interval", "8");
    std::string screen = act("dump");
    EXPECT_TRUE(contains(screen, "The setting could not be saved: ")) << screen;
    // The message names the full path of the file that could not be written.
    EXPECT_TRUE(contains(screen, (folder / "globalparams.plist").string())) << screen;
    act("alert \"OK\"");
    // What was there before stands, on screen and in use.
    EXPECT_TRUE(contains(act("dump"), "Send Interval | 3 seconds")) << act("dump");
    EXPECT_FLOAT_EQ(VTGroupMessages::getMessageSendInterval(), 3);

    // A switch row saves at once, with no editor, and is refused in the same way.
    act("switch \"Email Addresses\" on");
    EXPECT_TRUE(contains(act("dump"), "The setting could not be saved: "));
}

// A change the disk does not take is told, and from then on every screen
// shows and uses what is stored: the row, the editor opened again, and the
// class-wide settings the send screens read.
TEST_F(SettingViewControllerTest, AChangeThatWasNotSavedIsShownNowhere) {
    const struct {
        const char* name;
        std::vector<std::string> commands;  // run while no file can be written
        const char* key;
        const char* stored;
        const char* shown;
        const char* editorRow;  // "" for a switch
    } cases[] = {
        {"Send Interval", {"tap-row \"Send Interval\"", "clear", "type \"7\"", "tap \"Save\""},
         "SMS_SEND_INTERVAL", "3", "Send Interval | 3 seconds", "Send Interval"},
        {"Recipients per message",
         {"tap-row \"Recipients per message\"", "clear", "type \"25\"", "tap \"Save\""},
         "SMS_MaxCountPerMessage", "50", "Recipients per message | 50", "Recipients per message"},
        {"Group Send Interval", {"tap-row \"Group Send Interval\"", "clear", "type \"2.5\"", "tap \"Save\""},
         "SMS_GROUP_INTERVAL", "15", "Group Send Interval | 15 seconds", "Group Send Interval"},
        {"Mobile Title", {"tap-row \"Mobile Title\"", "clear", "type \"Cell\"", "tap \"Save\""},
         "SMS_COLUMN_TITLE_MOBILE", "Mobile", "Mobile Title | Mobile", "Mobile Title"},
        {"Map URL", {"tap-row \"Map URL\"", "tap-row \"Apple\"", "tap \"Save\""}, "MAP_URL_LINK", "google",
         "Map URL | Google", "Map URL"},
        {"Email Addresses", {"switch \"Email Addresses\" on"}, "Allow_EmailAddress", "No",
         "Email Addresses [switch off]", ""},
    };
    const std::vector<std::pair<std::string, std::string>> initial = {
        {"SMS_SEND_INTERVAL", "3"}, {"SMS_GROUP_INTERVAL", "15"}, {"SMS_MaxCountPerMessage", "50"},
        {"SMS_COLUMN_TITLE_MOBILE", "Mobile"}, {"MAP_URL_LINK", "google"}, {"Allow_EmailAddress", "No"}};
    // Set once, outside the loop, because a failed save leaves every one of these values as it
    // was.
    for (const auto& [key, value] : initial) ASSERT_EQ(AppGlobals::params()->setAParam(key, value), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        markSettingsUntouched();
        // Starts each case from off, so the email switch turned on under the cap must stay off.
        VTGroupMessages::setAllowEmailAddress(false);
        {
            // The commands run only while this cap is in scope; ok() confirms that it took hold.
            // The scope ends before the alert is dismissed, so the later dumps and reads run
            // without it.
            tabulink::test::FileSizeCap full(16);
            ASSERT_TRUE(full.ok());
            for (const std::string& command : c.commands) act(command);
        }
        std::string screen = act("dump");
        EXPECT_TRUE(contains(screen, "The setting could not be saved: ")) << screen;
        act("alert \"OK\"");
        screen = act("dump");
        EXPECT_TRUE(contains(screen, c.shown)) << screen;
        EXPECT_EQ(storedParam(c.key), c.stored);
        // Both the file and the parameters in memory must still hold the old value.
        EXPECT_EQ(AppGlobals::params()->getAParam(c.key), c.stored);
        EXPECT_FLOAT_EQ(VTGroupMessages::getMessageSendInterval(), kUntouched);
        EXPECT_FLOAT_EQ(VTGroupMessages::getMessageGroupInterval(), kUntouched);
        EXPECT_EQ(VTGroupMessages::getMaxRecipientsPerMessage(), int(kUntouched));
        EXPECT_EQ(VTGroupMessages::getDefaultMapURLType(), "untouched");
        EXPECT_FALSE(VTGroupMessages::getAllowEmailAddress());
        // Only rows with an editor are opened again; the switch case has none.
        if (*c.editorRow) {
            // The editor opened again starts from the stored value.
            act(std::string("tap-row \"") + c.editorRow + "\"");
            EXPECT_EQ(settings->aField()->stringValue, c.stored);
            act("tap \"Cancel\"");
        }
    }
}

TEST_F(SettingViewControllerTest, CancelChangesNothing) {
    const char* rows[] = {"Send Interval", "Recipients per message", "Group Send Interval", "Mobile Title"};
    const auto before = AppGlobals::params()->params();
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        markSettingsUntouched();
        // "7" is typed and then discarded, a value that differs from every stored one.
        edit(row, "7", "Cancel");
        EXPECT_EQ(AppGlobals::params()->params(), before);
        EXPECT_FLOAT_EQ(VTGroupMessages::getMessageSendInterval(), kUntouched);
        EXPECT_FLOAT_EQ(VTGroupMessages::getMessageGroupInterval(), kUntouched);
        EXPECT_EQ(VTGroupMessages::getMaxRecipientsPerMessage(), int(kUntouched));
    }
    // The file on disk still holds the starting Send Interval.
    EXPECT_EQ(storedParam("SMS_SEND_INTERVAL"), "3");
}

TEST_F(SettingViewControllerTest, TheMapLinkTypeIsChosenFromTheOptions) {
    markSettingsUntouched();
    act("tap-row \"Map URL\"");
    const std::string editor = act("dump");
    EXPECT_TRUE(contains(editor, "Apple")) << editor;
    // The tick marks the current choice, Google, before Apple is chosen.
    EXPECT_TRUE(contains(editor, "Google ✓")) << editor;
    EXPECT_TRUE(contains(editor, "(An option to open a map url in Google Maps or Apple maps.)")) << editor;
    act("tap-row \"Apple\"");
    act("tap \"Save\"");
    // The choice is stored and handed on in lower case, while the row shows it capitalised.
    EXPECT_EQ(storedParam("MAP_URL_LINK"), "apple");
    EXPECT_EQ(VTGroupMessages::getDefaultMapURLType(), "apple");
    EXPECT_TRUE(contains(act("dump"), "Map URL | Apple >"));
}

TEST_F(SettingViewControllerTest, TheEmailSwitchTakesEffectAtOnce) {
    // Turning the switch on again after off checks that it works both ways more than once.
    for (const char* state : {"on", "off", "on"}) {
        SCOPED_TRACE(state);
        const bool on = std::string(state) == "on";
        act(std::string("switch \"Email Addresses\" ") + state);
        // The switch is stored as the strings Yes and No, not as a boolean.
        EXPECT_EQ(storedParam("Allow_EmailAddress"), on ? "Yes" : "No");
        EXPECT_EQ(VTGroupMessages::getAllowEmailAddress(), on);
        EXPECT_TRUE(contains(act("dump"), std::string("Email Addresses [switch ") + state + "]"));
    }
}

TEST_F(SettingViewControllerTest, APushedScreenHasTheWholeScreenAndTheTabBarComesBack) {
    const struct {
        const char* row;
        const char* leave;
    } cases[] = {{"About", "back"},
                 {"FAQ", "back"},
                 {"Send Interval", "tap \"Cancel\""},
                 {"Map URL", "tap \"Save\""},
                 {"Templates", "back"},
                 {"SMS Service Accounts", "back"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        act(std::string("tap-row \"") + c.row + "\"");
        // While a screen is pushed, the dump shows no tab bar.
        EXPECT_FALSE(contains(act("dump"), "Tabs:"));
        act(c.leave);
        EXPECT_TRUE(contains(act("dump"), "Tabs: Files Contacts *Settings*"));
    }
}

TEST_F(SettingViewControllerTest, TemplatesAndAccountsOpenTheirScreens) {
    std::optional<ShellPlugIns::AccountChooserOptions> asked;
    // The account chooser is replaced by a stub that records the options it was given and returns
    // a plain screen titled from navTitle, so the navigation bar can be checked below.
    ShellPlugIns::setChooseSMSServiceAccountViewController([&asked](const ShellPlugIns::AccountChooserOptions& o) {
        asked = o;
        auto screen = std::make_shared<pf::ui::ViewController>();
        screen->setTitle(o.navTitle.value_or(""));
        return screen;
    });
    act("tap-row \"SMS Service Accounts\"");
    // Checked as a fatal assertion, because the options are read through the optional right after.
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->navTitle, "Accounts");
    EXPECT_TRUE(asked->excludeLocal);
    EXPECT_TRUE(asked->allowEdit);
    EXPECT_FALSE(asked->excludeEmpty);
    EXPECT_TRUE(contains(act("dump"), "Navigation: [< Settings] Accounts"));
    act("back");

    // With no template list lent to the shell, a placeholder says so.
    act("tap-row \"Templates\"");
    const std::string screen = act("dump");
    EXPECT_TRUE(contains(screen, "Navigation: [< Settings] Templates")) << screen;
    EXPECT_TRUE(contains(screen, "This part of Tabulink is not available yet.")) << screen;
}

}  // namespace
