/*
 * Tests the text that ScreenDescriber::describe produces for whatever is on screen, one line per
 * visible element, and the element list from ScreenDescriber::elements. Each test builds a screen,
 * shows it in a window, runs spin so layout happens, then compares the whole description. The
 * cases cover how each control kind reads and how unprintable characters in names are escaped
 * while element text stays raw. They also cover the order of screen content, overlay windows and
 * alerts, progress drawn as a twenty-cell bar, and which blank or off-screen items are left out.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressIndicating.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ScreenDescriber.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"

using namespace pf::ui;
using tabulink::test::UiTest;

namespace {

class ScreenDescriberTest : public UiTest {
protected:
    // Builds a label at a default frame inside the portrait screen; callers pass a frame to place
    // it elsewhere, such as below the window.
    std::shared_ptr<Label> label(const std::string& text, Rect frame = {20, 100, 300, 30}) {
        auto l = std::make_shared<Label>(frame);
        l->setText(text);
        return l;
    }
};

}  // namespace

TEST_F(ScreenDescriberTest, ControlsReadAsTheirKind) {
    auto screen = std::make_shared<ViewController>();
    auto window = show(screen);
    auto v = screen->view();
    v->addSubview(label("Account"));
    auto secret = std::make_shared<TextField>(Rect{20, 140, 300, 30});
    secret->setPlaceholder("Password");
    secret->setText("abc");
    // A secure field reads as one bullet per character, so "abc" shows three bullets and never its
    // text.
    secret->inputTraits().secureTextEntry = true;
    v->addSubview(secret);
    auto off = std::make_shared<Button>(ButtonType::System, Rect{20, 180, 100, 30});
    off->setTitle("Save");
    // A disabled button gets a trailing (disabled) marker.
    off->setEnabled(false);
    v->addSubview(off);
    auto image = std::make_shared<Button>(ButtonType::Custom, Rect{20, 220, 30, 30});
    // A button with an image and no title reads as the image's name in brackets.
    image->setImage(Image::named("vt_sendIcon.png"));
    v->addSubview(image);
    auto hidden = label("Hidden");
    hidden->setHidden(true);
    v->addSubview(hidden);
    // At y 2000 the label lies below the window, so it is left out just like the hidden one.
    v->addSubview(label("Off the screen", {20, 2000, 300, 30}));
    // Each line after the first of a multi-line label is indented by two spaces.
    v->addSubview(label("Line one\nline two", {20, 260, 300, 60}));
    auto bar = std::make_shared<Toolbar>(Rect{0, 600, 375, 44});
    // The flexible space adds nothing to the toolbar line, while title and image items both read
    // in bracket form.
    bar->setItems({BarButtonItem::create("Single", BarButtonItemStyle::Plain),
                   BarButtonItem::create(BarButtonSystemItem::FlexibleSpace),
                   BarButtonItem::create(Image::named("vt_previewIcon.png"), BarButtonItemStyle::Plain)});
    v->addSubview(bar);
    spin();
    EXPECT_EQ(ScreenDescriber::describe(),
              "Account\n"
              "Field \"Password\": \"\u2022\u2022\u2022\"\n"
              "[Save] (disabled)\n"
              "[vt_sendIcon.png]\n"
              "Line one\n"
              "  line two\n"
              "Toolbar: [Single] [vt_previewIcon.png]\n");
}

TEST_F(ScreenDescriberTest, NamesReachTheTerminalWithoutControlsOrReordering) {
    // Each case pairs raw label text with the line describe should print: control and formatting
    // characters become <U+XXXX> tokens, a byte that is not valid UTF-8 becomes <0xXX>, and tab,
    // accented letters and U+FFFD pass as they are.
    const struct {
        const char* name;
        std::string shown;
        std::string read;
    } cases[] = {
        {"plain letters and tab", "Caf\u00e9\tlist.csv", "Caf\u00e9\tlist.csv"},
        {"escape", "a\x1b]0;owned\x07" "b.csv", "a<U+001B>]0;owned<U+0007>b.csv"},
        {"C1 CSI", "a\u009b2Jb.csv", "a<U+009B>2Jb.csv"},
        {"right-to-left override", "invoice\u202Efdp.exe", "invoice<U+202E>fdp.exe"},
        {"isolate", "x\u2066y\u2069z", "x<U+2066>y<U+2069>z"},
        {"carriage return and DEL", "a\rb\x7f", "a<U+000D>b<U+007F>"},
        {"a byte that is no UTF-8", "a\x9b" "b", "a<0x9B>b"},
        {"U+FFFD itself", "a\uFFFDb", "a\uFFFDb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh screen and window on each pass keep the label the only element described.
        auto screen = std::make_shared<ViewController>();
        auto window = show(screen);
        screen->view()->addSubview(label(c.shown));
        spin();
        EXPECT_EQ(ScreenDescriber::describe(), c.read + "\n");
        // What drivers act on keeps the text as it is.
        const auto elements = ScreenDescriber::elements();
        ASSERT_EQ(elements.size(), 1u);
        EXPECT_EQ(elements[0].text, c.shown);
    }
}

TEST_F(ScreenDescriberTest, OverlaysAndTheAlertComeAfterTheScreen) {
    auto screen = std::make_shared<ViewController>();
    auto window = show(screen);
    // A progress overlay laid over the screen's view.
    auto hud = std::make_shared<View>(screen->view()->bounds());
    hud->addSubview(label("Importing"));
    auto wheel = std::make_shared<ActivityIndicatorView>();
    // A spinning activity indicator reads as (busy).
    wheel->startAnimating();
    hud->addSubview(wheel);
    auto bar = std::make_shared<ProgressView>();
    // A progress of 0.4 fills eight of the twenty cells with # and prints 40%.
    bar->setProgress(0.4);
    hud->addSubview(bar);
    screen->view()->addSubview(hud);
    // A bar laid over the status bar, in a window of its own.
    auto statusBar = std::make_shared<Window>(Rect{0, 0, 375, 20});
    // A level above the status bar puts this window over the main one; its content is listed after
    // the screen under an Overlay: heading.
    statusBar->setWindowLevel(Window::kLevelStatusBar + 1);
    statusBar->addSubview(label("Updating...", {0, 0, 375, 20}));
    statusBar->setHidden(false);
    // The sheet is shown first; the alert shown after it takes the screen, and the sheet is
    // counted as waiting.
    auto first = std::make_shared<ActionSheet>("", std::weak_ptr<ActionSheetDelegate>{}, "Cancel", "Delete Account");
    first->setTag(11);
    first->show();
    auto alert = std::make_shared<AlertView>("Sign in", "Your account", std::weak_ptr<AlertViewDelegate>{}, "Cancel",
                                             std::vector<std::string>{"OK"});
    alert->setTag(3);
    // This style adds Login and Password fields, and the first one holds the keyboard.
    alert->setAlertViewStyle(AlertViewStyle::LoginAndPasswordInput);
    alert->show();
    spin();
    EXPECT_EQ(ScreenDescriber::describe(),
              "Importing\n"
              "(busy)\n"
              "Progress [########------------] 40%\n"
              "Overlay:\n"
              "Updating...\n"
              "Alert: Sign in\n"
              "  Your account\n"
              "  Field \"Login\": \"\" (keyboard)\n"
              "  Field \"Password\": \"\"\n"
              "  [Cancel] [OK]\n"
              "  (1 more waiting)\n");
    // Dismissing the alert without animation lets the waiting sheet come up, with its destructive
    // button listed before Cancel.
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_NE(ScreenDescriber::describe().find("Action sheet\n  [Delete Account] [Cancel]\n"),
              std::string::npos);
}

TEST_F(ScreenDescriberTest, ATabBarMovedOffTheScreenIsNotShown) {
    auto a = std::make_shared<ViewController>();
    a->setTitle("Files");
    auto b = std::make_shared<ViewController>();
    b->setTitle("Settings");
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({a, b});
    auto window = show(tabs);
    // The selected tab's title is wrapped in asterisks.
    EXPECT_EQ(ScreenDescriber::describe(), "Tabs: *Files* Settings\n");
    Rect f = tabs->tabBar()->frame();
    // Moving the bar's top edge to the window's height puts it wholly below the screen; with
    // nothing else shown, describe falls back to its nothing-on-screen line.
    tabs->tabBar()->setFrame({f.x(), window->bounds().height(), f.width(), f.height()});
    EXPECT_EQ(ScreenDescriber::describe(), "(nothing on screen)\n");
}

namespace {

// A program's own progress view (a pie, say), not the platform's bar.
class Pie : public View, public ProgressIndicating {
public:
    // Pie reports its share through ProgressIndicating, which is what the describer reads,
    // whatever the view itself draws.
    Pie() : View(Rect{20, 100, 37, 37}) {}
    double progressShown() const override { return share; }
    double share = 0;
};

}  // namespace

TEST_F(ScreenDescriberTest, ProgressReadsAsABarWhateverDrawsIt) {
    auto screen = std::make_shared<ViewController>();
    auto window = show(screen);
    auto pie = std::make_shared<Pie>();
    screen->view()->addSubview(pie);
    // The bar has twenty cells, filled with the share times twenty rounded down, while the percent
    // is rounded. So 0.25 fills 5, one third fills 6 and prints 33%, and 0.999 fills 19 yet prints
    // 100%. Shares above 1 are clamped to full, and negatives or NaN to empty.
    const struct {
        double share;
        const char* reads;
    } cases[] = {
        {0, "Progress [--------------------] 0%\n"},
        {0.25, "Progress [#####---------------] 25%\n"},
        {1.0 / 3, "Progress [######--------------] 33%\n"},
        {0.999, "Progress [###################-] 100%\n"},  // not full until it is
        {1, "Progress [####################] 100%\n"},
        {1.5, "Progress [####################] 100%\n"},
        {-0.5, "Progress [--------------------] 0%\n"},
        {std::nan(""), "Progress [--------------------] 0%\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share);
        pie->share = c.share;
        // There is no spin here, so the new share is read as soon as describe runs.
        EXPECT_EQ(ScreenDescriber::describe(), c.reads);
    }
}

namespace {

// Sections whose header or footer is only blank space, as some screens
// make them to leave room.
class Spaced : public TableViewController {
public:
    Spaced() : TableViewController(TableViewStyle::Grouped) {}
    int numberOfSectionsInTableView(TableView&) override { return 2; }
    int numberOfRowsInSection(TableView&, int) override { return 1; }
    // Section 0's header is a single space and its footer two newlines; both count as blank.
    std::string titleForHeaderInSection(TableView&, int s) override { return s == 0 ? " " : "Tags"; }
    std::string titleForFooterInSection(TableView&, int s) override { return s == 0 ? "\n\n" : " Pick one "; }
    std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath& p) override {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Cell");
        cell->textLabel()->setText(p.section == 0 ? "Interval" : "FirstName");
        return cell;
    }
};

}  // namespace

TEST_F(ScreenDescriberTest, BlankSectionHeadersAndFootersAreNotShown) {
    // Blank header and footer lines are dropped, the titled header reads as -- Tags --, the footer
    // is trimmed and put in parentheses, and each row is prefixed with its section.row.
    auto window = show(std::make_shared<Spaced>());
    EXPECT_EQ(ScreenDescriber::describe(),
              "Table (grouped)\n"
              "  [0.0] Interval\n"
              "  -- Tags --\n"
              "  [1.0] FirstName\n"
              "  (Pick one)\n");
}
