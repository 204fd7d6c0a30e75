/*
 * Tests a text field and a text view against delegates that answer as their flags say and log what
 * they are asked. A Counter registered for EditingChanged counts the changes that were actually
 * applied. Each case runs in a fixture that shows a screen in a key window and adds a 200 x 30
 * field to it, with the delegate and counter wired in SetUp. The cases cover typing measured in
 * UTF-16 ranges, one refusal per delegate question, forced and removal-driven ends of editing, a
 * field focused before it is in a window, keyboard notifications, and a text view inserting at its
 * selection.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

using namespace pf::ui;
using tabulink::test::Log;
using tabulink::test::UiTest;

namespace {

// Answers as told and writes down what it was asked.
class FieldDelegate : public TextFieldDelegate {
public:
    // Each answer is one of the flags at the end of the class, so a case refuses a question by
    // clearing one flag; the refusal table resets them all by assigning a fresh FieldDelegate.
    bool textFieldShouldBeginEditing(TextField&) override { return allowBegin; }
    void textFieldDidBeginEditing(TextField&) override { log.push_back("didBegin"); }
    bool textFieldShouldEndEditing(TextField&) override { return allowEnd; }
    void textFieldDidEndEditing(TextField&) override { log.push_back("didEnd"); }
    // The log entry has the form "change <location>+<length> '<text>'", with location and length
    // counted in UTF-16 units. Deleting the emoji after "h" therefore logs "change 1+2 ''".
    bool textFieldShouldChangeCharacters(TextField&, TextRange range, const std::string& text) override {
        log.push_back("change " + std::to_string(range.location) + "+" + std::to_string(range.length) + " '" + text +
                      "'");
        return allowChange;
    }
    bool textFieldShouldClear(TextField&) override { return allowClear; }
    bool textFieldShouldReturn(TextField&) override { return allowReturn; }

    bool allowBegin = true, allowEnd = true, allowChange = true, allowClear = true, allowReturn = true;
    Log log;
};

// Target for EditingChanged: the count rises only for changes the field applied, which lets a case
// tell applied typing from refused typing.
class Counter {
public:
    void changed() { ++changes; }
    int changes = 0;
};

class TextFieldTest : public UiTest {
protected:
    // The screen is shown first, so the field is added into a view that already sits in a window.
    // Delegate and target are attached before the field is added.
    void SetUp() override {
        UiTest::SetUp();
        screen = std::make_shared<ViewController>();
        window = show(screen);
        field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
        field->setDelegate(delegate);
        field->addTarget(counter, &Counter::changed, ControlEvents::EditingChanged);
        screen->view()->addSubview(field);
    }

    std::shared_ptr<ViewController> screen;
    std::shared_ptr<Window> window;
    std::shared_ptr<TextField> field;
    // Built before SetUp runs, so setDelegate receives an existing object that the fixture keeps
    // alive for the whole case.
    std::shared_ptr<FieldDelegate> delegate = std::make_shared<FieldDelegate>();
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
};

}  // namespace

TEST_F(TextFieldTest, TypingAsksTheDelegateWithUtf16RangesAndAppliesWhatItAllows) {
    // "h" is one UTF-16 unit and the emoji is two, a surrogate pair. The caret at the end is
    // therefore at 3, not at the 5 bytes of the UTF-8 string.
    field->setText("h\xF0\x9F\x98\x80");  // "h" and an emoji: 3 UTF-16 units
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->insertText("i"));
    // Removes the "i" just inserted, reported as range 3+1.
    EXPECT_TRUE(field->deleteBackward());   // the "i"
    // The emoji is removed whole, as range 1+2; its two halves are never split.
    EXPECT_TRUE(field->deleteBackward());   // both halves of the emoji
    EXPECT_EQ(field->text(), "h");
    EXPECT_EQ(delegate->log,
              (Log{"didBegin", "change 3+0 'i'", "change 3+1 ''", "change 1+2 ''"}));
    // One EditingChanged for each of the three applied changes.
    EXPECT_EQ(counter->changes, 3);

    delegate->allowChange = false;
    // A refused change makes insertText return false, and the counter below stays at 3.
    EXPECT_FALSE(field->insertText("x"));
    EXPECT_EQ(field->text(), "h");
    EXPECT_EQ(counter->changes, 3);  // a refused change sends nothing
}

TEST_F(TextFieldTest, DelegateRefusals) {
    // Each row clears one delegate flag and then tries the action that asks that question. Every
    // row expects the attempt to fail; the row gives whether the field is still editing and the
    // text it should hold afterwards.
    const struct {
        const char* name;
        void (*refuse)(FieldDelegate&);
        bool (*attempt)(TextField&);
        bool editingAfter;
        std::string textAfter;
    } cases[] = {
        {"begin", [](FieldDelegate& d) { d.allowBegin = false; },
         [](TextField& f) { return f.becomeFirstResponder(); }, false, "old"},
        {"typing before editing could begin", [](FieldDelegate& d) { d.allowBegin = false; },
         [](TextField& f) { return f.insertText("x"); }, false, "old"},
        {"end", [](FieldDelegate& d) { d.allowEnd = false; },
         [](TextField& f) { return f.becomeFirstResponder() && f.resignFirstResponder(); }, true, "old"},
        {"clear", [](FieldDelegate& d) { d.allowClear = false; },
         [](TextField& f) { return f.clearText(); }, true, "old"},
        {"return", [](FieldDelegate& d) { d.allowReturn = false; },
         [](TextField& f) { return f.becomeFirstResponder() && f.pressReturn(); }, true, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forcing the end first means each row starts from a field that is not editing, even when
        // the previous row left allowEnd false.
        field->endEditing(true);
        *delegate = FieldDelegate{};
        field->setText("old");
        c.refuse(*delegate);
        // In "typing before editing could begin", insertText on a field that is not editing must
        // first begin editing. Refusing begin therefore refuses the typing too.
        EXPECT_FALSE(c.attempt(*field));
        EXPECT_EQ(field->isEditing(), c.editingAfter);
        // In every row, being first responder must match editing.
        EXPECT_EQ(field->isFirstResponder(), c.editingAfter);
        EXPECT_EQ(field->text(), c.textAfter);
    }
}

TEST_F(TextFieldTest, ForcedEndOfEditingOverridesARefusalAndRemovalEndsEditing) {
    ASSERT_TRUE(field->becomeFirstResponder());
    delegate->allowEnd = false;
    // Asked without force, the superview's endEditing respects the delegate's refusal and returns
    // false. The forced call below ends editing regardless.
    EXPECT_FALSE(screen->view()->endEditing(false));
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(screen->view()->endEditing(true));
    EXPECT_FALSE(field->isEditing());
    // Refusals are not logged, so despite the refused attempt there is exactly one didEnd.
    EXPECT_EQ(delegate->log, (Log{"didBegin", "didEnd"}));

    delegate->allowEnd = true;
    ASSERT_TRUE(field->becomeFirstResponder());
    // Taking an editing field out of its window ends editing and leaves the window with no first
    // responder.
    field->removeFromSuperview();
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(window->firstResponder(), nullptr);
}

TEST_F(TextFieldTest, AFieldAskedBeforeItIsInAWindowBecomesFirstResponderWhenAdded) {
    auto later = std::make_shared<TextField>();
    // Returns true although the field has no window yet; editing starts only once it is added, as
    // the next lines check.
    EXPECT_TRUE(later->becomeFirstResponder());
    EXPECT_FALSE(later->isEditing());
    screen->view()->addSubview(later);
    EXPECT_TRUE(later->isEditing());
    EXPECT_EQ(window->firstResponder(), later.get());
}

TEST_F(TextFieldTest, TheKeyboardIsAnnouncedWhenItComesAndGoesNotWhenFocusMoves) {
    auto log = std::make_shared<Log>();
    auto& center = pf::NotificationCenter::defaultCenter();
    // The handlers capture the log by shared pointer. They are removed at the end so they cannot
    // record notifications from later cases.
    auto shown = center.addObserver(kKeyboardDidShowNotification, [log](const pf::Notification&) {
        log->push_back("shown");
    });
    auto hiding = center.addObserver(kKeyboardWillHideNotification, [log](const pf::Notification&) {
        log->push_back("hiding");
    });
    auto other = std::make_shared<TextField>();
    screen->view()->addSubview(other);

    field->becomeFirstResponder();
    // The keyboard notifications are posted on a later turn of the run loop, so nothing is logged
    // until spin() runs it.
    EXPECT_TRUE(log->empty());  // in the next turn
    spin();
    EXPECT_EQ(*log, (Log{"shown"}));
    EXPECT_TRUE(Application::shared().isKeyboardShown());
    // Focus moves between two fields without a hide and show pair; the keyboard simply stays.
    other->becomeFirstResponder();  // the keyboard stays
    spin();
    // Taking first responder away from the field ended its editing.
    EXPECT_FALSE(field->isEditing());
    other->resignFirstResponder();
    spin();
    EXPECT_EQ(*log, (Log{"shown", "hiding"}));
    EXPECT_FALSE(Application::shared().isKeyboardShown());
    center.removeObserver(shown);
    center.removeObserver(hiding);
}

namespace {

// Logs the view's whole text after each change it reports; allowChange decides whether each change
// is accepted.
class ViewDelegate : public TextViewDelegate {
public:
    bool textViewShouldChangeText(TextView&, TextRange, const std::string&) override { return allowChange; }
    void textViewDidChange(TextView& view) override { log.push_back(view.text()); }
    bool allowChange = true;
    Log log;
};

}  // namespace

TEST_F(TextFieldTest, TextViewInsertsAtTheSelectionAndReportsOnlyTheUsersChanges) {
    auto delegate = std::make_shared<ViewDelegate>();
    auto view = std::make_shared<TextView>(Rect{0, 0, 300, 100});
    view->setDelegate(delegate);
    screen->view()->addSubview(view);
    // Text set from code does not reach textViewDidChange, so the log starts with the first
    // insertion.
    view->setText("Dear , hello");  // in code: not reported
    ASSERT_TRUE(view->becomeFirstResponder());
    view->setSelectedRange({5, 0});
    EXPECT_TRUE(view->insertText("{FirstName}"));
    // The caret ends just after the insertion: 5 + 11 characters of "{FirstName}" = 16.
    EXPECT_EQ(view->selectedRange(), (TextRange{16, 0}));  // just after the insertion
    // In "Dear {FirstName}, hello", "hello" starts at 16 + 2 (the ", ") = 18 and is 5 long.
    view->setSelectedRange({18, 5});                        // "hello"
    EXPECT_TRUE(view->insertText("hi"));
    delegate->allowChange = false;
    // A refused change is not reported, so the log keeps two entries.
    EXPECT_FALSE(view->insertText("!"));
    EXPECT_EQ(delegate->log, (Log{"Dear {FirstName}, hello", "Dear {FirstName}, hi"}));
}
