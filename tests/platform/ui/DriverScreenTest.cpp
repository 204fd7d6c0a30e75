// The driver on the screens a person meets: buttons known by a picture,
// fields without text of their own, long tables, tabs behind a pushed
// screen, secrets typed unseen.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenDescriber.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"

using namespace pf::ui;
using tabulink::test::Log;
using tabulink::test::UiTest;

namespace {

// One section of a List: rows of text, or one field in a row without text.
struct Section {
    std::string header;
    std::vector<std::string> rows;
    // A field section holds a single row with a text field and no text; secret makes that field
    // hide what is typed.
    bool field = false;
    bool secret = false;
    std::string footer = {};
};

// A table screen made of sections, with picture buttons below it: a
// toolbar with Send (labelled) and Preview (a picture only), and a tick
// labelled and with a value.
class List : public TableViewController {
public:
    List(std::string title, std::vector<Section> sections, std::shared_ptr<Log> log)
        : TableViewController(TableViewStyle::Grouped), sections_(std::move(sections)), log_(std::move(log)) {
        setTitle(title);
    }

    // Builds the table's footer once the table view exists: a toolbar with two picture items, and
    // the tick button below it at y 50 in an 88-point footer. Every action is tied to
    // weak_from_this() rather than to a shared pointer to the List.
    void viewDidLoad() override {
        TableViewController::viewDidLoad();
        auto self = std::static_pointer_cast<List>(shared_from_this());
        auto send = BarButtonItem::create(Image::named("vt_sendIcon.png"), BarButtonItemStyle::Plain,
                                          TargetAction<BarButtonItem>(weak_from_this(), [this](BarButtonItem&) {
                                              log_->push_back("send");
                                          }));
        // Send gets a label; preview gets none, so the driver can only name it by its picture.
        send->setAccessibilityLabel("Send");
        auto preview = BarButtonItem::create(Image::named("vt_previewIcon.png"), BarButtonItemStyle::Plain,
                                             TargetAction<BarButtonItem>(weak_from_this(), [this](BarButtonItem&) {
                                                 log_->push_back("preview");
                                             }));
        tick = std::make_shared<Button>(ButtonType::Custom, Rect{0, 0, 30, 30});
        tick->setImage(Image::named("vt_uncheckedImage.png"));
        tick->setAccessibilityLabel("Tick");
        // The value is shown next to the label, as "Tick: off".
        tick->setAccessibilityValue("off");
        tick->addTarget(TargetAction<Control>(weak_from_this(), [this](Control&) { log_->push_back("tick"); }),
                        ControlEvents::TouchUpInside);
        auto footer = std::make_shared<View>(Rect{0, 0, 375, 88});
        auto bar = std::make_shared<Toolbar>(Rect{0, 0, 375, 44});
        bar->setItems({send, preview});
        footer->addSubview(bar);
        tick->setFrame({10, 50, 30, 30});
        footer->addSubview(tick);
        tableView()->setTableFooterView(footer);
    }

    int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(sections_.size()); }
    int numberOfRowsInSection(TableView&, int s) override {
        // A field section always has exactly one row, whatever its rows list holds.
        return sections_[s].field ? 1 : static_cast<int>(sections_[s].rows.size());
    }
    std::string titleForHeaderInSection(TableView&, int s) override { return sections_[s].header; }
    std::string titleForFooterInSection(TableView&, int s) override { return sections_[s].footer; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& p) override {
        const Section& section = sections_[p.section];
        // Each field section has its own reuse identifier, so a reused cell always carries the
        // field made for that section; text rows share one identifier.
        const std::string id = section.field ? "Field" + std::to_string(p.section) : "Text";
        auto cell = table.dequeueReusableCell(id);
        // The field is made only when no cell was reused, and it is stored by section so tests can
        // reach it.
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
            if (section.field) {
                auto& f = fields[p.section];
                f = std::make_shared<TextField>(Rect{10, 5, 300, 30});
                f->inputTraits().secureTextEntry = section.secret;
                cell->contentView()->addSubview(f);
            }
        }
        // Field rows have empty text, so the driver has to name their field by the section header,
        // the placeholder or its position.
        cell->textLabel()->setText(section.field ? "" : section.rows[p.row]);
        return cell;
    }
    void didSelectRow(TableView& table, const IndexPath& p) override {
        // Deselects at once so the row does not stay selected, and logs the index path as "row
        // S.R".
        table.deselectRow(p, false);
        log_->push_back("row " + std::to_string(p.section) + "." + std::to_string(p.row));
    }

    std::map<int, std::shared_ptr<TextField>> fields;  // by section
    std::shared_ptr<Button> tick;

private:
    std::vector<Section> sections_;
    std::shared_ptr<Log> log_;
};

// numbered("file", 3) gives file0, file1 and file2.
std::vector<std::string> numbered(const std::string& stem, int count) {
    std::vector<std::string> rows;
    for (int i = 0; i < count; ++i) rows.push_back(stem + std::to_string(i));
    return rows;
}

class DriverScreenTest : public UiTest {
protected:
    // A tab bar over a navigation stack whose root is `list`, and a second tab.
    void showInTabs(std::shared_ptr<List> shown) {
        // The fixture keeps list, nav, tabs and the window, so the screens stay alive while a test
        // runs.
        list = std::move(shown);
        nav = std::make_shared<NavigationController>(list);
        auto other = std::make_shared<ViewController>();
        other->setTitle("Other");
        tabs = std::make_shared<TabBarController>();
        tabs->setViewControllers({nav, other});
        window = show(tabs);
    }
    Driver::Result run(const std::string& line) { return driver.execute(line); }
    static std::string screen() { return ScreenDescriber::describe(); }
    // Searches the whole screen description for the text, so a match can come from any part of the
    // screen.
    static bool shows(const std::string& text) { return screen().find(text) != std::string::npos; }

    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<List> list;
    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<TabBarController> tabs;
    std::shared_ptr<Window> window;
    Driver driver;
};

}  // namespace

TEST_F(DriverScreenTest, PictureButtonsAnswerToTheirLabelAndToTheirPictureAlike) {
    showInTabs(std::make_shared<List>("Files", std::vector<Section>{{"Files", {"a.xls"}}}, log));
    const std::string s = screen();
    // Send is shown by its label, preview by its picture's file name, and the tick on its own line
    // together with its value.
    EXPECT_NE(s.find("Toolbar: [Send] [vt_previewIcon.png]\n  [Tick: off]\n"), std::string::npos) << s;
    const struct {
        const char* line;
        const char* logged;
    } cases[] = {
        {"tap \"Send\"", "send"},
        {"tap \"send\"", "send"},
        {"tap \"vt_sendIcon.png\"", "send"},  // the scripts written before the labels
        {"tap \"vt_sendIcon\"", "send"},
        {"tap \"vt_previewIcon\"", "preview"},  // no label: its picture is its name
        {"tap \"Tick\"", "tick"},
        {"tap \"vt_uncheckedImage.png\"", "tick"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log->clear();
        Driver::Result r = run(c.line);
        ASSERT_TRUE(r.ok) << r.output;
        EXPECT_EQ(*log, Log{c.logged});
    }
    // A misspelled name fails, and the message lists every button on screen.
    Driver::Result r = run("tap \"Sned\"");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.output.find("no button \"Sned\" on screen (buttons: \"Send\", \"vt_previewIcon.png\", \"Tick\")"),
              std::string::npos)
        << r.output;
}

TEST_F(DriverScreenTest, FieldsGoByLabelPlaceholderOrPositionAndAMissOneListsThem) {
    showInTabs(std::make_shared<List>(
        "New Account",
        std::vector<Section>{{"SID", {}, true}, {"Auth Token", {}, true, true}, {"From Number", {}, true}}, log));
    // The placeholder is set before spin so that the next layout draws it.
    list->fields[2]->setPlaceholder("+1555");
    spin();
    std::string s = screen();
    // Rows are shown as [section.row]. A field without text takes its section's header as its
    // name, or its placeholder when one is set.
    EXPECT_NE(s.find("-- SID --\n  [0.0]  Field \"SID\": \"\""), std::string::npos) << s;
    EXPECT_NE(s.find("[2.0]  Field \"+1555\": \"\""), std::string::npos) << s;

    // "tap field N" counts fields from 1 in screen order, so field 1 is in section 0 and field 3
    // in section 2.
    const struct {
        const char* line;
        int section;  // the field that has the keyboard afterwards
    } cases[] = {
        {"tap \"SID\"", 0},
        {"tap \"auth token\"", 1},
        {"tap \"+1555\"", 2},
        {"tap field 1", 0},
        {"tap field 3", 2},
        {"tap \"\" row 1 0", 1},  // the scripts written before fields had names
        {"tap \"\" row 0 0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Driver::Result r = run(c.line);
        ASSERT_TRUE(r.ok) << r.output;
        EXPECT_TRUE(list->fields[c.section]->isFirstResponder()) << screen();
    }

    const struct {
        const char* line;
        const char* says;
    } misses[] = {
        {"tap \"Token\"",
         "no field of that name (fields: 1 \"SID\", 2 \"Auth Token\", 3 \"+1555\")"},
        {"tap field 4", "no field 4 on screen (fields: 1 \"SID\", 2 \"Auth Token\", 3 \"+1555\")"},
        {"tap field 0", "counted from 1"},
    };
    for (const auto& c : misses) {
        SCOPED_TRACE(c.line);
        Driver::Result r = run(c.line);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

TEST_F(DriverScreenTest, ScrollReachesTheRowsBelowAndARowsPositionPicksIt) {
    showInTabs(std::make_shared<List>(
        "Files", std::vector<Section>{{"Numbers", {"7", "2", "one"}}, {"Files", numbered("file", 40)}}, log));
    // With 43 rows, only the first ones are shown, with a note that more lie below.
    ASSERT_TRUE(shows("more rows below")) << screen();
    ASSERT_FALSE(shows("file39")) << screen();

    ASSERT_TRUE(run("scroll down").ok);
    EXPECT_TRUE(shows("more rows above")) << screen();
    EXPECT_FALSE(shows("[0.0] 7")) << screen();
    // Ten more scrolls run past the end, and each one still succeeds.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(run("scroll down").ok);  // stops at the end
    EXPECT_TRUE(shows("[1.39] file39")) << screen();
    EXPECT_FALSE(shows("more rows below")) << screen();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(run("scroll up").ok);
    EXPECT_TRUE(shows("[0.0] 7")) << screen();
    EXPECT_FALSE(shows("more rows above")) << screen();

    const struct {
        const char* line;
        const char* first;  // the first row in view afterwards
    } scrolls[] = {
        {"scroll to \"file20\"", "[1.20] file20"},
        {"scroll to 1 10", "[1.10] file10"},
        {"scroll to 12", "[1.8] file8"},  // the 12th row: 3 in the first section, 9 in the second
        {"scroll to 1", "[0.0] 7"},
    };
    for (const auto& c : scrolls) {
        SCOPED_TRACE(c.line);
        Driver::Result r = run(c.line);
        ASSERT_TRUE(r.ok) << r.output;
        const std::string s = screen();
        // Row lines in the description are indented by two spaces, so the check compares the text
        // just after the first such indent with the expected row.
        const std::size_t first = s.find("  [");
        ASSERT_NE(first, std::string::npos) << s;
        EXPECT_EQ(s.compare(first + 2, std::string(c.first).size(), c.first), 0) << s;
    }

    // A lone number is a position unless a row reads just so.
    const struct {
        const char* line;
        const char* logged;
    } taps[] = {
        {"tap-row 2", "row 0.1"},    // the row reading "2", not the second one
        {"tap-row 7", "row 0.0"},    // the row reading "7"
        {"tap-row 3", "row 0.2"},    // no row reads "3": the third row
        {"tap-row 43", "row 1.39"},  // the last, out of view
        {"tap-row \"file5\"", "row 1.5"},
        {"tap-row 1 6", "row 1.6"},
    };
    for (const auto& c : taps) {
        SCOPED_TRACE(c.line);
        log->clear();
        Driver::Result r = run(c.line);
        ASSERT_TRUE(r.ok) << r.output;
        EXPECT_EQ(*log, Log{c.logged});
    }
    // tap-row 44 is one past the 43 rows, and "scroll to 0 9" asks for a row that the three-row
    // first section lacks.
    for (const char* line : {"tap-row 44", "scroll to 0 9", "scroll sideways", "scroll to"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(run(line).ok);
    }
}

TEST_F(DriverScreenTest, TabsChangeFromAPushedScreenAndTheBackButtonAnswersToItsTitle) {
    showInTabs(std::make_shared<List>("Files", std::vector<Section>{{"Files", {"a.xls"}}}, log));
    auto pushed = std::make_shared<List>("Group SMS", std::vector<Section>{{"Club", {"Tennis"}}}, log);
    nav->pushViewController(pushed, false);
    // The pushed screen takes the tab bar's place, as the program's screens do.
    tabs->tabBar()->setHidden(true);
    spin();
    ASSERT_FALSE(shows("Tabs:")) << screen();
    // With the tab bar hidden, only the navigation bar shows, and its back button reads "< Files".
    ASSERT_TRUE(shows("Navigation: [< Files] Group SMS")) << screen();

    Driver::Result r = run("tab Nowhere");
    EXPECT_FALSE(r.ok);
    // Tabs are named by their controllers' titles, and a miss lists them all.
    EXPECT_NE(r.output.find("no tab \"Nowhere\" (tabs: \"Files\", \"Other\")"), std::string::npos) << r.output;
    // Tab names match without regard to case: "other" selects Other.
    ASSERT_TRUE(run("tab other").ok);
    EXPECT_EQ(tabs->selectedIndex(), 1);
    ASSERT_TRUE(run("tab Files").ok);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_EQ(nav->topViewController(), pushed);  // the tab keeps its pushed screen

    // Both the bare title and the title with its arrow work as the back button's name.
    for (const char* line : {"tap \"Files\"", "tap \"< Files\""}) {
        SCOPED_TRACE(line);
        nav->pushViewController(std::make_shared<List>("Detail", std::vector<Section>{{"X", {"y"}}}, log), false);
        spin();
        ASSERT_TRUE(run(std::string("tap \"Group SMS\"")).ok) << screen();  // the back button's title here
        EXPECT_EQ(nav->topViewController(), pushed);
        ASSERT_TRUE(run(line).ok);
        EXPECT_EQ(nav->topViewController(), list);
        // Pushes the screen again, so the next case starts from the same stack.
        nav->pushViewController(pushed, false);
        spin();
    }
}

TEST_F(DriverScreenTest, AScreenGoingAwayIsNotDrawnWithTheOneComing) {
    showInTabs(std::make_shared<List>("Files", std::vector<Section>{{"Files", {"a.xls"}}}, log));
    nav->pushViewController(std::make_shared<List>("Detail", std::vector<Section>{{"Club", {"Tennis"}}}, log), true);
    spin();  // the layout pass: the push is under way
    std::string s = screen();
    EXPECT_NE(s.find("Tennis"), std::string::npos) << s;
    EXPECT_EQ(s.find("a.xls"), std::string::npos) << s;
    EXPECT_EQ(s.find("Table (grouped)"), s.rfind("Table (grouped)")) << s;  // one table, one screen
    // Waits out the push's transition before the pop.
    spin(ViewController::kTransitionSeconds);

    nav->popViewController(true);
    // After the animated pop's first turn, the description shows only the screen that is
    // returning.
    spin();
    s = screen();
    EXPECT_NE(s.find("a.xls"), std::string::npos) << s;
    EXPECT_EQ(s.find("Tennis"), std::string::npos) << s;
}

TEST_F(DriverScreenTest, ASecretIsAskedForAndTypedUnseenIntoASecretFieldOnly) {
    showInTabs(std::make_shared<List>(
        "New Account", std::vector<Section>{{"SID", {}, true}, {"Auth Token", {}, true, true}}, log));
    ASSERT_TRUE(run("tap \"Auth Token\"").ok);

    Driver::Result r = run("type-secret");
    EXPECT_FALSE(r.ok);  // no terminal to ask at: never from the commands
    EXPECT_NE(r.output.find("asks at the terminal"), std::string::npos) << r.output;

    std::vector<std::string> asked;
    std::optional<std::string> answer = "tok&en";
    // The reader is given the prompt and returns an optional; an empty optional means nothing was
    // read.
    driver.setSecretReader([&](const std::string& prompt) {
        asked.push_back(prompt);
        return answer;
    });
    r = run("type-secret");
    ASSERT_TRUE(r.ok) << r.output;
    EXPECT_EQ(asked, std::vector<std::string>{"Secret for \"Auth Token\" (not shown): "});
    EXPECT_EQ(list->fields[1]->text(), "tok&en");
    // The field shows one bullet for each character: six for "tok&en".
    EXPECT_TRUE(shows("Field \"Auth Token\": \"\u2022\u2022\u2022\u2022\u2022\u2022\"")) << screen();
    // typesIntoSecretField depends on the field that has the keyboard now and on the command:
    // typing into Auth Token counts, a tap does not.
    EXPECT_TRUE(Driver::typesIntoSecretField("type \"x\""));
    EXPECT_FALSE(Driver::typesIntoSecretField("tap \"SID\""));

    // From here the reader returns no value.
    answer.reset();
    r = run("type-secret");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.output.find("no secret was read"), std::string::npos) << r.output;

    // In a plain field, type-secret is refused and the field's text stays empty.
    ASSERT_TRUE(run("tap \"SID\"").ok);
    EXPECT_FALSE(Driver::typesIntoSecretField("type \"x\""));
    answer = "AC1";
    r = run("type-secret");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.output.find("the field \"SID\" is not a secret field"), std::string::npos) << r.output;
    EXPECT_EQ(list->fields[0]->text(), "");
    // An extra word after the command is refused.
    EXPECT_FALSE(run("type-secret now").ok);
}

TEST_F(DriverScreenTest, HelpExplainsTheRowNumbersAndTheNewCommands) {
    // Each phrase checked here has to appear word for word in the help.
    const std::string help = Driver::helpText();
    for (const char* text : {"[S.R]", "section S and row R, both from 0", "scroll up | scroll down", "scroll to ROW",
                             "tap field N", "type-secret"}) {
        SCOPED_TRACE(text);
        EXPECT_NE(help.find(text), std::string::npos) << help;
    }
}
