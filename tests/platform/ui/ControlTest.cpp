/*
 * Checks how controls send their actions: a target object's member functions are registered per
 * event mask, tap() drives the touch and value-change events, and each call writes into the
 * target's Log so the tests can compare what was sent and in what order. Covers Button, Switch,
 * DatePicker, BarButtonItem and SearchBar. Also covers what is refused: disabled, hidden or
 * untouchable controls, targets already destroyed, senders of the wrong class, and changes made in
 * code rather than by a touch.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Switch.h"

using namespace pf::ui;
using tabulink::test::Log;
using tabulink::test::UiTest;

namespace {

// A screen's action methods, each writing what it received.
class Target {
public:
    // The sender's tag tells which control fired; the button test sets tag 7.
    void tapped(Control& sender) { log.push_back("tapped " + std::to_string(sender.tag())); }
    void switched(Switch& sender) { log.push_back(sender.isOn() ? "on" : "off"); }
    // std::to_string on a double prints six decimals, which is why the expected entries read
    // "200.000000".
    void picked(DatePicker& sender) { log.push_back("picked " + std::to_string(sender.date().secondsSince1970)); }
    void plain() { log.push_back("plain"); }
    void item(BarButtonItem& sender) { log.push_back("item " + sender.displayTitle()); }
    Log log;
};

class SearchWatcher : public SearchBarDelegate {
public:
    void searchBarTextDidChange(SearchBar&, const std::string& text) override { log.push_back("text " + text); }
    void searchBarCancelButtonClicked(SearchBar&) override { log.push_back("cancel"); }
    Log log;
};

}  // namespace

TEST(Control, TapSendsTheTouchEventsAndValueChangesToTheirTargetsInOrder) {
    auto target = std::make_shared<Target>();
    auto button = std::make_shared<Button>(ButtonType::System);
    button->setTag(7);
    button->addTarget(target, &Target::plain, ControlEvents::TouchDown);
    button->addTarget(target, &Target::tapped, ControlEvents::TouchUpInside);
    // TouchUpOutside and ValueChanged are registered too, but a tap on a button fires neither, so
    // the log holds only TouchDown and then TouchUpInside.
    button->addTarget(target, &Target::tapped, ControlEvents::TouchUpOutside | ControlEvents::ValueChanged);
    EXPECT_TRUE(button->tap());
    EXPECT_EQ(target->log, (Log{"plain", "tapped 7"}));
    // The tap does not leave the button highlighted.
    EXPECT_FALSE(button->isHighlighted());

    target->log.clear();
    auto sw = std::make_shared<Switch>();
    sw->addTarget(target, &Target::switched, ControlEvents::ValueChanged);
    sw->setOn(true);  // in code: no action
    EXPECT_TRUE(target->log.empty());
    // Each tap flips the switch and sends ValueChanged. It was set on in code, so the first tap
    // logs "off" and the second "on".
    sw->tap();
    sw->tap();
    EXPECT_EQ(target->log, (Log{"off", "on"}));
}

TEST(Control, NothingHappensForDisabledHiddenOrUntouchableControls) {
    // Each case turns off exactly one of enabled, visible or user interaction, so any one of them
    // alone is shown to block a tap.
    const struct {
        const char* name;
        bool enabled, hidden, interaction;
    } cases[] = {
        {"disabled", false, false, true},
        {"hidden", true, true, true},
        {"no touches", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = std::make_shared<Target>();
        auto sw = std::make_shared<Switch>();
        sw->addTarget(target, &Target::switched, ControlEvents::ValueChanged);
        sw->setEnabled(c.enabled);
        sw->setHidden(c.hidden);
        sw->setUserInteractionEnabled(c.interaction);
        // A blocked tap returns false and the switch's state does not change.
        EXPECT_FALSE(sw->tap());
        EXPECT_FALSE(sw->isOn());
        EXPECT_TRUE(target->log.empty());
    }
}

TEST(Control, ATargetThatHasGoneIsNotCalledAndASenderOfTheWrongClassIsRefused) {
    auto button = std::make_shared<Button>();
    auto target = std::make_shared<Target>();
    button->addTarget(target, &Target::plain, ControlEvents::TouchUpInside);
    EXPECT_EQ(button->actionCount(ControlEvents::TouchUpInside), 1u);
    target.reset();  // the button does not keep its screen alive
    // actionCount leaves out entries whose target is gone, so it falls to 0 once the last
    // shared_ptr is released.
    EXPECT_EQ(button->actionCount(ControlEvents::TouchUpInside), 0u);
    // The tap still succeeds even though no one receives it.
    EXPECT_TRUE(button->tap());

    auto other = std::make_shared<Target>();
    // The button is not a Switch, so this action is skipped rather than called with the wrong
    // sender type.
    button->addTarget(other, &Target::switched, ControlEvents::TouchUpInside);  // takes a Switch
    button->tap();
    EXPECT_TRUE(other->log.empty());
}

TEST(Control, ButtonStatesFallBackToTheNormalState) {
    Button button(ButtonType::Custom);
    button.setTitle("Send");
    button.setTitle("Sending", ControlState::Highlighted);
    button.setImage(Image::named("vt_sendIcon.png"));
    // Only the normal title was set at first, so the label shows "Send" until the button is
    // highlighted.
    EXPECT_EQ(button.currentTitle(), "Send");
    EXPECT_EQ(button.titleLabel()->text(), "Send");
    button.setHighlighted(true);
    EXPECT_EQ(button.currentTitle(), "Sending");
    EXPECT_EQ(button.titleLabel()->text(), "Sending");
    button.setHighlighted(false);
    button.setEnabled(false);
    EXPECT_EQ(button.currentTitle(), "Send");  // no disabled title set
    // The image was set for the normal state only, and it is still returned while the button is
    // disabled.
    EXPECT_EQ(button.currentImage().name, "vt_sendIcon.png");
}

TEST(Control, DatePickerSendsTheUsersPickWithinItsLimits) {
    auto target = std::make_shared<Target>();
    auto picker = std::make_shared<DatePicker>();
    picker->setMinimumDate(pf::Date{100});
    picker->setMaximumDate(pf::Date{200});
    picker->addTarget(target, &Target::picked, ControlEvents::ValueChanged);
    picker->setDate(pf::Date{150});  // in code: no action
    // pick keeps the date within the limits: 500 is above the maximum of 200 and is sent as 200,
    // while 120 is inside the range and is sent unchanged.
    picker->pick(pf::Date{500});
    picker->pick(pf::Date{120});
    EXPECT_EQ(target->log, (Log{"picked 200.000000", "picked 120.000000"}));
}

TEST(BarButtonItem, TapRunsTheActionUnlessDisabledOrASpace) {
    auto target = std::make_shared<Target>();
    // Bar items take a target and a member function, as controls do; the item's own title reaches
    // Target::item.
    auto done = BarButtonItem::create(BarButtonSystemItem::Done, target, &Target::item);
    auto space = BarButtonItem::create(BarButtonSystemItem::FlexibleSpace);
    auto titled = BarButtonItem::create("WiFi", BarButtonItemStyle::Plain, target, &Target::plain);
    EXPECT_TRUE(done->tap());
    EXPECT_TRUE(titled->tap());
    // A flexible space has no action, and its tap returns false.
    EXPECT_FALSE(space->tap());
    done->setEnabled(false);
    EXPECT_FALSE(done->tap());
    EXPECT_EQ(target->log, (Log{"item Done", "plain"}));
    // An item created without a target still gets a display title from its system kind.
    EXPECT_EQ(BarButtonItem::create(BarButtonSystemItem::Refresh)->displayTitle(), "Refresh");
}

class SearchBarTest : public UiTest {};

TEST_F(SearchBarTest, TypingAndCancelReachTheDelegateButChangesInCodeDoNot) {
    auto watcher = std::make_shared<SearchWatcher>();
    auto screen = std::make_shared<ViewController>();
    auto window = show(screen);
    auto bar = std::make_shared<SearchBar>(Rect{0, 0, 375, 44});
    bar->setDelegate(watcher);
    screen->view()->addSubview(bar);

    // Setting the text in code, including clearing it, sends the delegate nothing.
    bar->setText("in code");
    bar->setText("");
    // The bar passes first-responder status on to its inner search field.
    EXPECT_TRUE(bar->becomeFirstResponder());
    EXPECT_TRUE(bar->searchField()->isFirstResponder());
    // Inserting and deleting each report the whole text that results: "ab" and then "a".
    bar->searchField()->insertText("ab");
    bar->searchField()->deleteBackward();
    bar->setShowsCancelButton(true);
    bar->cancelButton()->tap();
    EXPECT_EQ(watcher->log, (Log{"text ab", "text a", "cancel"}));
}
