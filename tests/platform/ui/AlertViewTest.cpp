/*
 * Checks alert views and action sheets: the order of their buttons, the delegate calls an answer
 * produces and when they arrive, and how AlertStack keeps several panels with only the newest
 * reachable. It also checks the text fields each alert style adds. Answerer records each delegate
 * call as "<what> <tag>:<index>", and alert() builds a tagged alert that answers to it. Cases show
 * panels, tap buttons through tapButton, and advance the clock with spin, because did-dismiss
 * calls arrive only after the fade.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"

using namespace pf::ui;
using tabulink::test::Log;
using tabulink::test::UiTest;

namespace {

// Answers alerts and sheets the way screens do: by tag.
class Answerer : public AlertViewDelegate, public ActionSheetDelegate {
public:
    void alertViewClickedButtonAtIndex(AlertView& a, int i) override { note("click", a.tag(), i); }
    void alertViewWillDismissWithButtonIndex(AlertView& a, int i) override { note("will", a.tag(), i); }
    void alertViewDidDismissWithButtonIndex(AlertView& a, int i) override { note("did", a.tag(), i); }
    void actionSheetClickedButtonAtIndex(ActionSheet& s, int i) override { note("sheet-click", s.tag(), i); }
    void actionSheetDidDismissWithButtonIndex(ActionSheet& s, int i) override { note("sheet-did", s.tag(), i); }

    // For example, a click on button 1 of the alert tagged 20 is logged as "click 20:1".
    void note(const std::string& what, int tag, int index) {
        log.push_back(what + " " + std::to_string(tag) + ":" + std::to_string(index));
    }
    Log log;
};

// The message carries the tag ("Question 20"), so each alert is told apart in the log by its tag
// alone.
std::shared_ptr<AlertView> alert(const std::shared_ptr<Answerer>& to, int tag, const std::string& cancel = "No",
                                 std::vector<std::string> others = {"Yes"}) {
    auto a = std::make_shared<AlertView>("", "Question " + std::to_string(tag), to, cancel, others);
    a->setTag(tag);
    return a;
}

class AlertViewTest : public UiTest {
protected:
    // The fixture holds the answerer for the whole case, so it is still there when late
    // did-dismiss calls come in.
    std::shared_ptr<Answerer> answerer = std::make_shared<Answerer>();
};

}  // namespace

TEST_F(AlertViewTest, ButtonIndicesFollowThePlatformOrder) {
    struct Case {
        const char* name;
        std::shared_ptr<AlertPanel> panel;
        std::vector<std::string> titles;
        int cancel;
        int destructive;
        int firstOther;
    };
    // Built with cancel "Cancel", destructive "Delete" and other "Photos". Buttons added later go
    // before Cancel, so the order is Delete 0, Photos 1, Later 2, Cancel 3.
    auto sheet = std::make_shared<ActionSheet>("", std::weak_ptr<ActionSheetDelegate>{}, "Cancel", "Delete",
                                               std::vector<std::string>{"Photos"});
    sheet->addButtonWithTitle("Later");  // goes before Cancel
    // Alerts put cancel first and others after it. With an empty cancel title there is no cancel
    // button, so the cancel index is -1 and OK takes index 0.
    const Case cases[] = {
        {"alert: cancel first", alert(answerer, 1, "Don't Remind Me", {"OK"}), {"Don't Remind Me", "OK"}, 0, -1, 1},
        {"alert without cancel", alert(answerer, 1, "", {"OK"}), {"OK"}, -1, -1, 0},
        {"sheet: destructive first, cancel last", sheet, {"Delete", "Photos", "Later", "Cancel"}, 3, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> titles;
        for (int i = 0; i < c.panel->numberOfButtons(); ++i) titles.push_back(c.panel->buttonTitleAtIndex(i));
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(c.panel->cancelButtonIndex(), c.cancel);
        EXPECT_EQ(c.panel->destructiveButtonIndex(), c.destructive);
        EXPECT_EQ(c.panel->firstOtherButtonIndex(), c.firstOther);
        // An index past the last button gives an empty title rather than failing.
        EXPECT_EQ(c.panel->buttonTitleAtIndex(9), "");
    }
}

// Each tap logs click and will at once. The did calls wait for the clock and then come in the
// order the alerts were tapped: 20 before 10.
TEST_F(AlertViewTest, AnswersReachTheDelegateWithTheAlertsTag) {
    auto retry = alert(answerer, 20);
    auto goOn = alert(answerer, 10);
    retry->show();
    ASSERT_TRUE(retry->tapButton(1));
    goOn->show();
    ASSERT_TRUE(goOn->tapButton(0));
    spin(1);
    EXPECT_EQ(answerer->log, (Log{"click 20:1", "will 20:1", "click 10:0", "will 10:0", "did 20:1", "did 10:0"}));
}

// With no window in the application yet, AlertStack makes its own window at alert level and adds
// it to the application's windows. It hides that window once its only alert is answered.
TEST_F(AlertViewTest, AnAlertGoesUpBeforeAnyWindowExists) {
    ASSERT_EQ(Application::shared().keyWindow(), nullptr);
    auto a = alert(answerer, 2, "Cancel", {"OK"});
    a->show();
    spin();
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(a->isShownOnScreen());
    Window* w = AlertStack::shared().window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowLevel(), Window::kLevelAlert);
    auto windows = Application::shared().windows();
    EXPECT_NE(std::find(windows.begin(), windows.end(), w), windows.end());
    EXPECT_TRUE(a->tapButton(1));
    EXPECT_EQ(answerer->log.front(), "click 2:1");
    EXPECT_TRUE(w->isHidden());  // nothing left to show
}

// The fade lasts kDismissSeconds. Half of it is not enough for did-dismiss, while a further full
// kDismissSeconds (1.5 in all) is.
TEST_F(AlertViewTest, DismissalComesInOrderAndEndsOnTheClock) {
    auto a = alert(answerer, 30);
    a->show();
    ASSERT_TRUE(a->tapButton(1));
    // Clicked, will dismiss, off the screen at once; did dismiss after the fade.
    EXPECT_EQ(answerer->log, (Log{"click 30:1", "will 30:1"}));
    EXPECT_FALSE(a->isVisible());
    // A tapped alert leaves the screen at once, so further taps return false.
    EXPECT_FALSE(a->tapButton(1));  // a second tap finds nothing
    spin(AlertPanel::kDismissSeconds / 2);
    EXPECT_EQ(answerer->log.size(), 2u);
    spin(AlertPanel::kDismissSeconds);
    EXPECT_EQ(answerer->log.back(), "did 30:1");

    // Dismissed in code: no click.
    answerer->log.clear();
    auto b = alert(answerer, 40);
    b->show();
    // Dismissed without animation: will and did come at once with the given index, and there is no
    // click call.
    b->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(answerer->log, (Log{"will 40:0", "did 40:0"}));
}

// Only the top panel takes taps. Answering it brings the one below back on screen. No did calls
// are logged because the clock never runs.
TEST_F(AlertViewTest, ANewerAlertCoversTheOlderUntilAnswered) {
    auto first = alert(answerer, 1);
    auto second = alert(answerer, 2);
    first->show();
    second->show();
    // Showing a panel already on the stack leaves the count at 2.
    first->show();  // already up: no second copy
    EXPECT_EQ(AlertStack::shared().panels().size(), 2u);
    EXPECT_EQ(AlertStack::shared().top(), second);
    EXPECT_FALSE(first->isShownOnScreen());
    EXPECT_FALSE(first->tapButton(1));  // the user cannot reach it
    ASSERT_TRUE(second->tapButton(0));
    EXPECT_EQ(AlertStack::shared().top(), first);
    EXPECT_TRUE(first->isShownOnScreen());
    EXPECT_TRUE(first->tapButton(1));
    EXPECT_EQ(answerer->log, (Log{"click 2:0", "will 2:0", "click 1:1", "will 1:1"}));
}

// A panel shown from the click call goes on the stack as top, and the tapped one still leaves, so
// only one remains.
TEST_F(AlertViewTest, AnAlertShownFromTheClickCallStaysUp) {
    class Chain : public AlertViewDelegate {
    public:
        void alertViewClickedButtonAtIndex(AlertView&, int) override {
            next = std::make_shared<AlertView>("", "Do you want to continue?", std::weak_ptr<AlertViewDelegate>{},
                                               "No", std::vector<std::string>{"Yes"});
            next->show();
        }
        std::shared_ptr<AlertView> next;
    };
    auto chain = std::make_shared<Chain>();
    auto a = std::make_shared<AlertView>("", "Retry?", chain, "No", std::vector<std::string>{"Yes"});
    a->show();
    ASSERT_TRUE(a->tapButton(0));
    EXPECT_EQ(AlertStack::shared().top(), chain->next);
    EXPECT_EQ(AlertStack::shared().panels().size(), 1u);
}

// Each style adds a set number of fields with set secure flags, and any index past them gives
// null. Showing the alert makes the first field first responder; dismissing it gives that up.
TEST_F(AlertViewTest, TextFieldStylesGiveTheirFieldsAndTheKeyboard) {
    struct Case {
        const char* name;
        AlertViewStyle style;
        std::vector<bool> secure;
    };
    const Case cases[] = {
        {"default", AlertViewStyle::Default, {}},
        {"plain", AlertViewStyle::PlainTextInput, {false}},
        {"secure", AlertViewStyle::SecureTextInput, {true}},
        {"login and password", AlertViewStyle::LoginAndPasswordInput, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = alert(answerer, 5);
        a->setAlertViewStyle(c.style);
        ASSERT_EQ(a->textFields().size(), c.secure.size());
        for (std::size_t i = 0; i < c.secure.size(); ++i)
            EXPECT_EQ(a->textFieldAtIndex(static_cast<int>(i))->inputTraits().secureTextEntry, c.secure[i]);
        EXPECT_EQ(a->textFieldAtIndex(static_cast<int>(c.secure.size())), nullptr);
        a->show();
        if (!c.secure.empty()) {
            EXPECT_TRUE(a->textFieldAtIndex(0)->isFirstResponder());
            EXPECT_TRUE(a->textFieldAtIndex(0)->insertText("ann"));
            EXPECT_EQ(a->textFieldAtIndex(0)->text(), "ann");
        }
        a->dismissWithClickedButtonIndex(0, false);
        if (!c.secure.empty()) {
            EXPECT_FALSE(a->textFieldAtIndex(0)->isFirstResponder());
        }
    }
}

// Delete Account is the destructive button, so it takes index 0, as the log's ":0" shows.
TEST_F(AlertViewTest, ActionSheetAnswersByTagAndSurvivesItsDelegate) {
    auto sheet = std::make_shared<ActionSheet>("", answerer, "Cancel", "Delete Account");
    sheet->setTag(11);
    View screen;
    sheet->showInView(screen);
    ASSERT_TRUE(sheet->tapButton(sheet->destructiveButtonIndex()));
    spin(1);
    EXPECT_EQ(answerer->log, (Log{"sheet-click 11:0", "sheet-did 11:0"}));

    // The delegate's only owner is a temporary, so the sheet has none by the time it is shown;
    // tapping must still work.
    auto orphan = std::make_shared<ActionSheet>("", std::make_shared<Answerer>(), "Cancel");
    orphan->show();  // its delegate is gone already
    EXPECT_TRUE(orphan->tapButton(0));
    spin(1);
}
