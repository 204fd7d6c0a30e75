// The body editor with its tag list: insertion at the cursor or over a
// selection, the counter in UTF-16 units, the templates, Done and Cancel,
// and the layout its switches decide.
#include "compose/VTEditSMSBodyViewController.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compose/VTChooseMessageTemplateViewController.h"
#include "compose/VTSelectATagViewController.h"
#include "core/model/VTMessageTemplates.h"
#include "platform/foundation/Device.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextRange.h"
#include "platform/ui/TextView.h"
#include "tests/compose/ComposeTestSupport.h"

namespace {

// The screen that pushed the editor: notes its answers and pops it.
class BodyHost : public pf::ui::ViewController, public VTEditSMSBodyViewControllerDelegate {
public:
    // Records the body the editor reports at the moment Done arrives, then pops it without
    // animation so the host is on top again as soon as the call returns.
    void vtEditSMSBodyViewControllerDone(VTEditSMSBodyViewController& editor) override {
        calls.push_back("done: " + editor.messageBody());
        navigationController()->popViewController(false);
    }
    // The body is read inside the callback, so the recorded entry shows what messageBody gives at
    // Cancel time; the test expects the caller's original text there, not the typed text.
    void vtEditSMSBodyViewControllerCancel(VTEditSMSBodyViewController& editor) override {
        calls.push_back("cancel: " + editor.messageBody());
        navigationController()->popViewController(false);
    }
    // One entry per delegate call, in call order, each prefixed with which button caused it.
    std::vector<std::string> calls;
};

class BodyEditorTest : public tabulink::test::ComposeTest {
protected:
    // Each call makes a new host and a new editor, so calls from an earlier open are never seen.
    // Body, tags, delegate and the configure hook are all applied before the push, so switches
    // such as allowTemplate are in place when the editor first lays out.
    std::shared_ptr<VTEditSMSBodyViewController> open(
        const std::string& body, std::vector<std::string> tags = {},
        const std::function<void(VTEditSMSBodyViewController&)>& configure = {}) {
        host = std::make_shared<BodyHost>();
        showInNavigation(host);
        auto editor = VTEditSMSBodyViewController::create();
        editor->setNavTitle("Message");
        editor->setMessageBody(body);
        editor->setTags(std::move(tags));
        editor->setDelegate(host);
        if (configure) configure(*editor);
        nav->pushViewController(editor, false);
        // Gives the editor the host's full frame so the text area heights checked later are
        // measured against the same screen each time. spin then lets layout and the push settle.
        editor->view()->setFrame(host->view()->frame());
        spin();
        return editor;
    }

    // The helpers read the editor's own text view and label rather than messageBody, which only
    // changes on Done.
    static std::string text(const VTEditSMSBodyViewController& editor) { return editor.messageBodyTextView()->text(); }
    static pf::ui::TextRange cursor(const VTEditSMSBodyViewController& editor) {
        return editor.messageBodyTextView()->selectedRange();
    }
    static std::string counter(const VTEditSMSBodyViewController& editor) { return editor.charCountLabel()->text(); }
    // The list counts as shown only while its view sits in a hierarchy. This can lag behind
    // selectATagViewActive, which changes at once while the view leaves only after sliding out.
    static bool listShown(const VTEditSMSBodyViewController& editor) {
        return editor.selectATagVC()->view()->superview() != nullptr;
    }

    std::shared_ptr<BodyHost> host;
};

// Trace: in "Dear , see you in ." the cursor at 5 takes "{FirstName}" (11 units), so the cursor
// lands at 16. The full stop is then at 29 (16 plus ", see you in " is 29); replacing it with
// "{City}" (6) gives cursor 35 and a 35-unit text.
TEST_F(BodyEditorTest, ATagGoesInAtTheCursorOrInPlaceOfTheSelection) {
    auto editor = open("Dear , see you in .", {"FirstName", "City"});
    std::string s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [Cancel] Message [Done]")) << s;
    EXPECT_TRUE(shows(s, "Text: \"Dear , see you in .\" (keyboard)")) << s;

    act("select 5 0");
    act("tap \"Add A Tag\"");
    s = screen();
    EXPECT_TRUE(shows(s, "[0.0] FirstName")) << s;
    EXPECT_TRUE(shows(s, "[0.1] City")) << s;
    act("tap-row \"FirstName\"");
    EXPECT_EQ(text(*editor), "Dear {FirstName}, see you in .");
    EXPECT_EQ(cursor(*editor), (pf::ui::TextRange{16, 0}));
    EXPECT_FALSE(editor->selectATagViewActive());
    EXPECT_FALSE(listShown(*editor));

    act("select 29 1");  // the full stop
    act("tap \"Add A Tag\"");
    act("tap-row \"City\"");
    EXPECT_EQ(text(*editor), "Dear {FirstName}, see you in {City}");
    EXPECT_EQ(cursor(*editor), (pf::ui::TextRange{35, 0}));
    EXPECT_TRUE(editor->messageBodyTextView()->isFirstResponder());
    EXPECT_EQ(counter(*editor), "35");

    // Positions count UTF-16 units: an emoji takes two.
    auto other = open("😀 x", {"A"});
    act("select 3 0");
    act("tap \"Add A Tag\"");
    act("tap-row \"A\"");
    EXPECT_EQ(text(*other), "😀 {A}x");
    EXPECT_EQ(cursor(*other), (pf::ui::TextRange{6, 0}));
}

TEST_F(BodyEditorTest, TheTagListOpensAndClosesWithItsButton) {
    auto editor = open("Hi", {});
    act("tap \"Add A Tag\"");
    EXPECT_TRUE(editor->selectATagViewActive());
    EXPECT_TRUE(listShown(*editor));
    // With no tags the list still opens, just with zero rows.
    EXPECT_EQ(editor->selectATagVC()->myTableView()->numberOfRowsInSection(0), 0);  // nothing to insert

    act("tap \"Add A Tag\"");
    EXPECT_FALSE(editor->selectATagViewActive());
    EXPECT_FALSE(listShown(*editor));  // gone once it has slid out
    EXPECT_EQ(text(*editor), "Hi");

    // Opened again while it slides out, it stays.
    act("tap \"Add A Tag\"");
    // The tap opens the list, the first direct call starts closing it, and the second reopens it
    // before spin lets the slide-out finish. It must end up open, centred across the editor and at
    // least 5 points from the top.
    editor->addTagClicked();
    editor->addTagClicked();
    spin(1);
    EXPECT_TRUE(editor->selectATagViewActive());
    EXPECT_TRUE(listShown(*editor));
    const pf::ui::Rect list = editor->selectATagVC()->view()->frame();
    EXPECT_DOUBLE_EQ(list.x(), (editor->view()->frame().width() - list.width()) / 2);
    EXPECT_GE(list.y(), 5);
}

TEST_F(BodyEditorTest, TheCounterCountsUtf16Units) {
    const struct {
        std::string body;
        const char* count;
    } cases[] = {
        {"", "0"}, {std::string(160, 'a'), "160"}, {"😀", "2"}, {"a😀b", "4"}, {"é", "1"}, {"日本", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto editor = open(c.body);
        EXPECT_EQ(counter(*editor), c.count);
    }
    auto editor = open(std::string(160, 'a'));
    // 160 plus the 2 units of the emoji gives 162.
    act("type \"😀\"");
    EXPECT_EQ(counter(*editor), "162");
    act("clear");
    EXPECT_EQ(counter(*editor), "0");
}

TEST_F(BodyEditorTest, DoneHandsTheTextOverAndCancelLeavesTheCallersText) {
    auto editor = open("Hello");
    act("type \" there\"");
    act("tap \"Cancel\"");
    EXPECT_EQ(host->calls, (std::vector<std::string>{"cancel: Hello"}));
    EXPECT_EQ(editor->messageBody(), "Hello");

    // Reopening replaces the host, so calls holds only the Done entry.
    editor = open("Hello");
    act("type \" there\"");
    act("tap \"Done\"");
    EXPECT_EQ(host->calls, (std::vector<std::string>{"done: Hello there"}));
    EXPECT_EQ(editor->messageBody(), "Hello there");
}

TEST_F(BodyEditorTest, ATemplateGoesInAtTheCursor) {
    addTemplates({{"Greeting", "Hello {Name}"}, {"Blank", ""}});
    auto editor = open("Hi  bye", {}, [](VTEditSMSBodyViewController& e) { e.setAllowTemplate(true); });
    // "Hi  bye" has two spaces, so position 3 is between them. "Hello {Name}" is 12 units, which
    // puts the cursor at 15 and makes the whole text 7 + 12 = 19 units.
    act("select 3 0");
    act("tap \"Template\"");
    const std::string s = screen();
    EXPECT_TRUE(shows(s, "Navigation: [< Back] Choose Template [Edit]")) << s;
    act("tap-row \"Greeting\"");
    EXPECT_EQ(nav->topViewController(), editor);
    EXPECT_EQ(text(*editor), "Hi Hello {Name} bye");
    EXPECT_EQ(cursor(*editor), (pf::ui::TextRange{15, 0}));
    EXPECT_EQ(counter(*editor), "19");

    // An empty content inserts nothing, and the chooser still goes.
    act("tap \"Template\"");
    act("tap-row \"Blank\"");
    EXPECT_EQ(nav->topViewController(), editor);
    EXPECT_EQ(text(*editor), "Hi Hello {Name} bye");
}

TEST_F(BodyEditorTest, TheSwitchesDecideWhatIsShownAndTheTextAreaHeight) {
    struct Case {
        bool tag, count, templates;
        double height;
        bool smallScreen;
    };
    // The text area is 188 points tall when any bottom control is on and 228 when all are off. On
    // a 320x480 screen the same pair becomes 100 and 140, again 40 apart.
    const Case cases[] = {
        {true, true, false, 188, false},
        {true, true, true, 188, false},
        {false, false, false, 228, false},  // all off: 40 points taller
        {false, true, false, 188, false},
        {true, true, false, 100, true},     // a screen below 560 points
        {false, false, false, 140, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tag) + std::to_string(c.count) + std::to_string(c.templates) +
                     (c.smallScreen ? " small" : ""));
        // Set before open, because the editor reads the screen size when it lays out.
        pf::Device::shared().setScreenSize(c.smallScreen ? pf::Device::Size{320, 480} : pf::Device::Size{375, 667});
        auto editor = open("x", {"A"}, [&](VTEditSMSBodyViewController& e) {
            e.setAllowAddTag(c.tag);
            e.setAllowCharCount(c.count);
            e.setAllowTemplate(c.templates);
        });
        EXPECT_DOUBLE_EQ(editor->messageBodyTextView()->frame().height(), c.height);
        const std::string s = screen();
        EXPECT_EQ(shows(s, "[Add A Tag]"), c.tag) << s;
        EXPECT_EQ(shows(s, "[Template]"), c.templates) << s;
        EXPECT_EQ(!editor->charCountLabel()->isHidden(), c.count);
        if (c.templates) {
            // Add A Tag at the left, the counter in the middle, Template at the right.
            EXPECT_LT(editor->addTagButton()->frame().x(), editor->charCountLabel()->frame().x());
            EXPECT_LT(editor->charCountLabel()->frame().x(), editor->templateButton()->frame().x());
        } else if (c.tag && c.count) {
            EXPECT_LT(editor->charCountLabel()->frame().x(), editor->addTagButton()->frame().x());
        }
    }
}

TEST_F(BodyEditorTest, TheTextAreaGetsTheKeyboardAskedFor) {
    auto editor = open("a@b.c", {}, [](VTEditSMSBodyViewController& e) {
        e.setKeyboardType(pf::ui::KeyboardType::EmailAddress);
    });
    EXPECT_EQ(editor->messageBodyTextView()->inputTraits().keyboardType, pf::ui::KeyboardType::EmailAddress);
    // An editor that is not given a keyboard type gets the default one.
    EXPECT_EQ(open("x")->messageBodyTextView()->inputTraits().keyboardType, pf::ui::KeyboardType::Default);
}

}  // namespace
