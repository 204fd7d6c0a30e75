// Selecting text through the driver, the search bar as the user meets it
// (typing, Cancel, how the screen reads it), and a title made of labels.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenDescriber.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

using namespace pf::ui;
using tabulink::test::UiTest;

namespace {

// A screen with a text view, a field and a search bar; notes what the
// search bar tells it.
class Form : public ViewController, public SearchBarDelegate {
public:
    // The three subviews are stacked at y 0, 110 and 150. The fixture reads search only after
    // show(), which loads this view.
    void viewDidLoad() override {
        text = std::make_shared<TextView>(Rect{0, 0, 375, 100});
        view()->addSubview(text);
        field = std::make_shared<TextField>(Rect{0, 110, 375, 30});
        field->setPlaceholder("Name");
        view()->addSubview(field);
        search = std::make_shared<SearchBar>(Rect{0, 150, 375, 44});
        view()->addSubview(search);
    }
    // Records each delegate call in order for the cases to compare.
    void searchBarTextDidChange(SearchBar&, const std::string& t) override { heard.push_back("text " + t); }
    void searchBarCancelButtonClicked(SearchBar&) override { heard.push_back("cancel"); }

    std::shared_ptr<TextView> text;
    std::shared_ptr<TextField> field;
    std::shared_ptr<SearchBar> search;
    std::vector<std::string> heard;
};

class TextSelectionTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form = std::make_shared<Form>();
        window = show(form);
        // An aliasing shared_ptr: it shares form's ownership but points at its SearchBarDelegate
        // base, so the delegate lives exactly as long as the form.
        form->search->setDelegate(std::shared_ptr<SearchBarDelegate>(form, form.get()));
    }
    // A new Driver for each line. The Result's ok says whether the line succeeded; output carries
    // its message.
    Driver::Result run(const std::string& line) { return Driver().execute(line); }

    std::shared_ptr<Form> form;
    std::shared_ptr<Window> window;
};

TEST_F(TextSelectionTest, SelectSetsTheSelectionOfTheFieldWithTheKeyboard) {
    // The emoji takes two UTF-16 units and the space one, so "hello" is at 3 with length 5.
    form->text->setText("😀 hello");
    ASSERT_TRUE(form->text->becomeFirstResponder());
    ASSERT_TRUE(run("select 3 5").ok);
    EXPECT_EQ(form->text->selectedRange(), (TextRange{3, 5}));
    // Typing replaces the selected "hello", giving "😀 bye".
    ASSERT_TRUE(run("type \"bye\"").ok);  // typing replaces the selection
    EXPECT_EQ(form->text->text(), "😀 bye");

    form->field->setText("abc");
    ASSERT_TRUE(form->field->becomeFirstResponder());
    // A zero-length selection at 1 puts the caret after "a". Typing "X" there gives "aXbc" and
    // leaves the caret at 2.
    ASSERT_TRUE(run("select 1 0").ok);
    ASSERT_TRUE(run("type \"X\"").ok);
    EXPECT_EQ(form->field->text(), "aXbc");

    // Each refused line comes with a phrase its output must contain.
    const struct {
        const char* line;
        const char* reason;
    } refused[] = {
        {"select 2 3", "the field holds 4 characters"},
        {"select 1", "select needs the start and the length"},
        {"select a 1", "select needs the start and the length"},
        {"select -1 1", "select needs the start and the length"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.line);
        Driver::Result result = run(r.line);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.output.find(r.reason), std::string::npos) << result.output;
    }
    // None of the refused lines moved the caret left by the typing above.
    EXPECT_EQ(form->field->selectedRange(), (TextRange{2, 0}));

    form->field->resignFirstResponder();
    // select works on whatever holds the keyboard; after the resign nothing does, so even 0 0
    // fails.
    EXPECT_FALSE(run("select 0 0").ok);  // nothing has the keyboard
}

TEST_F(TextSelectionTest, TheSearchBarReadsAsASearchFieldAndTellsItsDelegate) {
    // With no placeholder set, the bar is described by the name "Search" and an empty value.
    std::string screen = ScreenDescriber::describe();
    EXPECT_NE(screen.find("Field \"Search\": \"\""), std::string::npos) << screen;

    ASSERT_TRUE(run("tap \"Search\"").ok);
    ASSERT_TRUE(run("type \"ab\"").ok);
    // Typing "ab" is heard as one change carrying the whole text.
    EXPECT_EQ(form->heard, (std::vector<std::string>{"text ab"}));
    form->search->setShowsCancelButton(true);
    // The Cancel button can be tapped by name only after setShowsCancelButton(true).
    ASSERT_TRUE(run("tap \"Cancel\"").ok);
    EXPECT_EQ(form->heard.back(), "cancel");

    // With a placeholder, the bar goes by it.
    form->search->setPlaceholder("Find");
    screen = ScreenDescriber::describe();
    EXPECT_NE(screen.find("Field \"Find\": \"ab\""), std::string::npos) << screen;
}

TEST_F(TextSelectionTest, ATitleMadeOfLabelsReadsAsTheirTexts) {
    auto screen = std::make_shared<ViewController>();
    // The container label has no text of its own. The describer reads the title from the child
    // labels, joined by " / ", which gives "Templates / 2/3".
    auto container = std::make_shared<Label>(Rect{0, 0, 200, 44});  // a label without text of its own
    auto first = std::make_shared<Label>(Rect{0, 0, 200, 22});
    first->setText("Templates");
    auto second = std::make_shared<Label>(Rect{0, 22, 200, 22});
    second->setText("2/3");
    container->addSubview(first);
    container->addSubview(second);
    // The title view is set before the screen goes into the navigation controller that show()
    // displays.
    screen->navigationItem().titleView = container;
    window = show(std::make_shared<NavigationController>(screen));
    const std::string text = ScreenDescriber::describe();
    EXPECT_NE(text.find("Navigation: Templates / 2/3"), std::string::npos) << text;
}

}  // namespace
