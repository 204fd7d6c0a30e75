/*
 * Tests the text command driver on a small program: a tab bar holding a navigation stack over
 * Settings, plus a plain Other tab. Each test sends lines through Driver::execute or runScript. It
 * then checks the Result's ok flag and output, the shared Log the screens append to, and the text
 * ScreenDescriber gives for the screen. SetUp builds fresh screens and a fresh log, so each test
 * starts on Settings with nothing logged. The last test swaps in a Busy screen to measure how much
 * program-clock time a command lets pass before it returns.
 */
#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Composer.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenDescriber.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"

using namespace pf::ui;
using tabulink::test::Log;
using tabulink::test::UiTest;

namespace {

// A screen presented modally that the user sends or cancels.
class FakeComposer : public ViewController, public Composer {
public:
    // Shares the log with the Settings screen that creates it, so "sent" and "cancelled" land in
    // the same Log the test reads.
    explicit FakeComposer(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    // Send and cancel both go through finish and both always return true; only the logged word
    // differs.
    bool userSend() override { return finish("sent"); }
    bool userCancel() override { return finish("cancelled"); }
    bool finish(const std::string& how) {
        log_->push_back(how);
        // Closes itself without animation; the "send" step then expects the Settings navigation
        // bar back on screen.
        dismissViewController(false);
        return true;
    }

private:
    std::shared_ptr<Log> log_;
};

class Detail : public ViewController {
public:
    // The title is what the test expects after tap-row "About" ("Navigation: [< Settings] Detail")
    // and what expect-not "Detail" checks is gone after back.
    Detail() { setTitle("Detail"); }
};

// The small screen the driver is tried on: a list of settings with a
// switch, ticks and a long tail of rows, a field and a button that asks.
class Settings : public TableViewController, public AlertViewDelegate {
public:
    // The grouped style is what the dump reports as "Table (grouped)".
    explicit Settings(std::shared_ptr<Log> log) : TableViewController(TableViewStyle::Grouped), log_(std::move(log)) {
        setTitle("Settings");
    }

    // Builds the table header holding the Name field and the Ask button, then adds the Write bar
    // button. shared_from_this needs Settings to be owned by a shared_ptr already, which SetUp's
    // make_shared provides; both targets hold the pointer cast back to Settings.
    void viewDidLoad() override {
        auto table = tableView();
        // A 90-point-high header holds the field at y 10 and the button at y 50, so both fit.
        auto header = std::make_shared<View>(Rect{0, 0, 375, 90});
        field = std::make_shared<TextField>(Rect{10, 10, 300, 30});
        // The placeholder is the field's name in the dump (Field "Name") and the text that tap
        // "Name" looks for.
        field->setPlaceholder("Name");
        header->addSubview(field);
        auto ask = std::make_shared<Button>(ButtonType::System, Rect{10, 50, 100, 30});
        ask->setTitle("Ask");
        ask->addTarget(std::static_pointer_cast<Settings>(shared_from_this()), &Settings::askAction,
                       ControlEvents::TouchUpInside);
        header->addSubview(ask);
        table->setTableHeaderView(header);
        // Shows as [Write] in the navigation line, and tapping it runs composeAction.
        navigationItem().rightBarButtonItem = BarButtonItem::create(
            "Write", BarButtonItemStyle::Plain, std::static_pointer_cast<Settings>(shared_from_this()),
            &Settings::composeAction);
    }

    int numberOfSectionsInTableView(TableView&) override { return 2; }
    // General has 3 rows and Files has 40. The dump lists Files rows 0 to 8 and then "(31 more
    // rows below)", because 40 - 9 = 31.
    int numberOfRowsInSection(TableView&, int s) override { return s == 0 ? 3 : 40; }
    std::string titleForHeaderInSection(TableView&, int s) override { return s == 0 ? "General" : "Files"; }
    // Cells are reused, so every cell is first reset: accessory view, accessory type, detail text
    // and any old tick button. Without the reset a reused cell could keep another row's switch or
    // tick.
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& p) override {
        auto cell = table.dequeueReusableCell("Cell");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "Cell");
        cell->setAccessoryView(nullptr);
        cell->setAccessoryType(TableViewCellAccessoryType::None);
        cell->detailTextLabel()->setText("");
        // Tag 100 marks the tick button that Files rows add. Removing it first keeps a reused cell
        // at one tick.
        if (auto old = cell->contentView()->viewWithTag(100)) old->removeFromSuperview();
        if (p.section == 0 && p.row == 0) {
            cell->textLabel()->setText("Email Addresses");
            // A fresh switch is made from emailOn each time, so a reloaded table shows the stored
            // state.
            auto sw = std::make_shared<Switch>(Rect{0, 0, 51, 31});
            sw->setOn(emailOn);
            sw->addTarget(std::static_pointer_cast<Settings>(shared_from_this()), &Settings::switchAction,
                          ControlEvents::ValueChanged);
            cell->setAccessoryView(sw);
        } else if (p.section == 0) {
            // Row 1 is About with no detail and row 2 is Send Interval with "3 seconds". The dump
            // shows the second as "Send Interval | 3 seconds >".
            cell->textLabel()->setText(p.row == 1 ? "About" : "Send Interval");
            cell->detailTextLabel()->setText(p.row == 1 ? "" : "3 seconds");
            cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        } else {
            // Names follow the row: row 30 gives "file30.xls", which tap-row "file30.xls" finds as
            // [1.30] after scrolling.
            cell->textLabel()->setText("file" + std::to_string(p.row) + ".xls");
            // A tick box in every row: the same image everywhere.
            auto tick = std::make_shared<Button>(ButtonType::Custom, Rect{0, 0, 30, 30});
            tick->setTag(100);
            // Every unticked row shows the same image name. A bare tap "vt_uncheckedImage" is
            // therefore ambiguous, and the failure test expects "name the row".
            tick->setImage(Image::named(ticked.count(p.row) ? "vt_checkedImage.png" : "vt_uncheckedImage.png"));
            // Copies the row number into the lambda rather than referring to p, which belongs to
            // this call.
            int row = p.row;
            // A tap logs "tick N", records the row and reloads, so the rebuilt cell shows the
            // checked image. For row 31 the screen then reads "file31.xls [vt_checkedImage.png]".
            tick->addTarget(TargetAction<Control>(weak_from_this(), [this, row](Control&) {
                                log_->push_back("tick " + std::to_string(row));
                                ticked.insert(row);
                                tableView()->reloadData();
                            }),
                            ControlEvents::TouchUpInside);
            cell->contentView()->addSubview(tick);
        }
        return cell;
    }
    // Only Files rows are editable; delete-row "About" is expected to fail with "cannot be
    // deleted".
    bool canEditRow(TableView&, const IndexPath& p) override { return p.section == 1; }
    // Only logs the delete; the row count stays 40, so no row disappears.
    void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath& p) override {
        log_->push_back("delete " + std::to_string(p.row));
    }
    // Deselects and logs "row S.R". Only About (0.1) pushes a Detail screen.
    void didSelectRow(TableView& table, const IndexPath& p) override {
        table.deselectRow(p, true);
        log_->push_back("row " + std::to_string(p.section) + "." + std::to_string(p.row));
        if (p.section == 0 && p.row == 1) navigationController()->pushViewController(std::make_shared<Detail>(), true);
    }
    // Logs the tag and button index. With tag 20 from askAction, "Yes" gives "alert 20:1" and "No"
    // gives "alert 20:0".
    void alertViewClickedButtonAtIndex(AlertView& a, int i) override {
        log_->push_back("alert " + std::to_string(a.tag()) + ":" + std::to_string(i));
    }

    // No title; "No" is passed first and "Yes" as the other button, giving the indexes 0 and 1
    // seen in the log.
    void askAction() {
        auto a = std::make_shared<AlertView>("", "Do you want to retry again?",
                                             std::static_pointer_cast<Settings>(shared_from_this()), "No",
                                             std::vector<std::string>{"Yes"});
        a->setTag(20);
        a->show();
    }
    // Stores the state so rebuilt cells keep it. The second switch step, already on, expects
    // nothing new logged.
    void switchAction(Switch& s) {
        emailOn = s.isOn();
        log_->push_back(std::string("switch ") + (emailOn ? "on" : "off"));
    }
    // The composer writes into the same log, so send and cancel show up there.
    void composeAction() { presentViewController(std::make_shared<FakeComposer>(log_), true); }

    // Public fields read back by cellForRow when it rebuilds cells.
    std::shared_ptr<TextField> field;
    bool emailOn = false;
    std::set<int> ticked;

private:
    std::shared_ptr<Log> log_;
};

class DriverTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Settings sits inside a navigation controller as the first tab and Other is the second,
        // giving "Tabs: *Settings* Other" at the start.
        settings = std::make_shared<Settings>(log);
        auto other = std::make_shared<ViewController>();
        other->setTitle("Other");
        tabs = std::make_shared<TabBarController>();
        tabs->setViewControllers({std::make_shared<NavigationController>(settings), other});
        // The returned window is kept in the fixture for the test's length.
        window = show(tabs);
    }
    // Every call goes through the same driver member.
    Driver::Result run(const std::string& line) { return driver.execute(line); }
    std::string screen() { return ScreenDescriber::describe(); }

    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<Settings> settings;
    std::shared_ptr<TabBarController> tabs;
    std::shared_ptr<Window> window;
    // One driver serves every command and script within a test.
    Driver driver;
};

}  // namespace

// Expects each element in screen order: bar title and button, header field and button, section
// titles, rows indexed [section.row], ">" for disclosure rows, only the rows that fit plus a count
// of the rest, then tabs with the selected one in asterisks.
TEST_F(DriverTest, TheScreenReadsAsTheUserSeesIt) {
    EXPECT_EQ(screen(),
              "Navigation: Settings [Write]\n"
              "Table (grouped)\n"
              "  Field \"Name\": \"\"\n"
              "  [Ask]\n"
              "  -- General --\n"
              "  [0.0] Email Addresses [switch off]\n"
              "  [0.1] About >\n"
              "  [0.2] Send Interval | 3 seconds >\n"
              "  -- Files --\n"
              "  [1.0] file0.xls [vt_uncheckedImage.png]\n"
              "  [1.1] file1.xls [vt_uncheckedImage.png]\n"
              "  [1.2] file2.xls [vt_uncheckedImage.png]\n"
              "  [1.3] file3.xls [vt_uncheckedImage.png]\n"
              "  [1.4] file4.xls [vt_uncheckedImage.png]\n"
              "  [1.5] file5.xls [vt_uncheckedImage.png]\n"
              "  [1.6] file6.xls [vt_uncheckedImage.png]\n"
              "  [1.7] file7.xls [vt_uncheckedImage.png]\n"
              "  [1.8] file8.xls [vt_uncheckedImage.png]\n"
              "  (31 more rows below)\n"
              "Tabs: *Settings* Other\n");
}

// Walks every command in order, each step starting from the screen the previous one left. Comment
// and blank lines do nothing. Matching ignores case ("email addresses", "tab settings"), and type
// takes backslash-escaped quotes.
TEST_F(DriverTest, EveryCommandActsAsTheUserWould) {
    struct Step {
        const char* line;
        // Only the last log entry is checked, so a step that logs several things is checked by its
        // last.
        const char* logged;   // the last thing the screen noted; null: nothing new
        const char* visible;  // on screen afterwards; null: not checked
    };
    const Step steps[] = {
        {"# a comment, then a blank line", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"switch \"Email Addresses\" on", "switch on", "[switch on]"},
        {"switch \"email addresses\" on", nullptr, "[switch on]"},  // already on: nothing to do
        {"tap \"Name\"", nullptr, "Field \"Name\": \"\" (keyboard)"},
        {"type \"Ann \\\"A\\\"\"", nullptr, "Field \"Name\": \"Ann \"A\"\" (keyboard)"},
        {"clear", nullptr, "Field \"Name\": \"\" (keyboard)"},
        {"type \"Bo\"", nullptr, "\"Bo\""},
        {"tap \"Ask\"", nullptr, "Alert"},
        {"alert \"Yes\"", "alert 20:1", nullptr},
        {"tap-row \"About\"", "row 0.1", "Navigation: [< Settings] Detail"},
        {"back", nullptr, "Navigation: Settings [Write]"},
        {"tap-row 0 2", "row 0.2", nullptr},
        {"tap-row \"file30.xls\"", "row 1.30", "[1.30] file30.xls"},  // scrolled to it
        {"tap \"vt_uncheckedImage\" row \"file31.xls\"", "tick 31", "file31.xls [vt_checkedImage.png]"},
        {"delete-row \"file32.xls\"", "delete 32", nullptr},
        {"tab Other", nullptr, "Tabs: Settings *Other*"},
        {"tab settings", nullptr, "Tabs: *Settings* Other"},
        {"tap \"Write\"", nullptr, nullptr},
        {"send", "sent", "Navigation: Settings [Write]"},
        {"tap \"Write\"", nullptr, nullptr},
        {"cancel", "cancelled", nullptr},
        {"expect \"file31.xls [vt_checkedImage.png]\"", nullptr, nullptr},
        {"expect-not \"Detail\"", nullptr, nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        // Counting entries before the command shows whether it logged anything new.
        std::size_t before = log->size();
        Driver::Result r = run(s.line);
        ASSERT_TRUE(r.ok) << r.output;
        if (s.logged) {
            ASSERT_GT(log->size(), before);
            EXPECT_EQ(log->back(), s.logged);
        } else {
            EXPECT_EQ(log->size(), before) << log->back();
        }
        if (s.visible) {
            // Checked as a substring of the whole description, not as a full line.
            EXPECT_NE(screen().find(s.visible), std::string::npos) << screen();
        }
    }
}

// Checks the program's Clock, not real time: wait 15 must move it at least 15 seconds.
TEST_F(DriverTest, WaitLetsTheProgramsClockRunWithoutRealTime) {
    double start = pf::Clock::now();
    ASSERT_TRUE(run("wait 15").ok);
    EXPECT_GE(pf::Clock::now() - start, 15);
    // The upper bound leaves room only for the settling the driver adds after a command.
    EXPECT_LT(pf::Clock::now() - start, 15 + Driver::kSettleSeconds);
}

TEST_F(DriverTest, DumpAndHelpGiveText) {
    // dump must return exactly what the describer gives.
    EXPECT_EQ(run("dump").output, screen());
    EXPECT_NE(run("help").output.find("tap-row"), std::string::npos);
}

// Each line must fail with output containing the given words. An empty log afterwards shows that
// failed commands had no effect.
TEST_F(DriverTest, FailuresSayWhatWasWrong) {
    struct Case {
        const char* line;
        const char* says;
    };
    // A quoted first word is not taken as a command. The Nope case lists the buttons as Write,
    // Ask, then the tick image once, though 40 rows carry it.
    const Case cases[] = {
        {"frobnicate", "unknown command \"frobnicate\""},
        {"\"tap\"", "starts with a command"},
        {"tap \"Nope\"", "no button \"Nope\" on screen (buttons: \"Write\", \"Ask\", \"vt_uncheckedImage.png\")"},
        {"tap \"vt_uncheckedImage\"", "buttons \"vt_uncheckedImage\" on screen; name the row"},
        {"tap \"Ask", "without its closing"},
        {"tap \"a\\q\"", "unknown escape"},
        {"tap-row \"Nowhere\"", "no row \"Nowhere\" on screen"},
        {"tap-row 5 0", "no row 5 0 on screen"},
        {"switch \"About\" on", "no switch \"About\""},
        {"switch \"Email Addresses\" maybe", "on or off"},
        {"type \"x\"", "no field has the keyboard"},
        {"alert \"OK\"", "no alert is up"},
        {"back", "no back button"},
        {"tab Nowhere", "no tab \"Nowhere\" (tabs: \"Settings\", \"Other\")"},
        {"send", "no composer is open"},
        {"wait soon", "wait needs a number of seconds"},
        {"wait -1", "wait needs a number of seconds"},
        {"expect \"Nothing like this\"", "the screen does not show \"Nothing like this\"; it reads:\nNavigation:"},
        {"expect-not \"About\"", "the screen shows \"About\""},
        {"delete-row \"About\"", "cannot be deleted"},
        {"dump now", "dump takes nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Driver::Result r = run(c.line);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    // No failure reached any screen action.
    EXPECT_TRUE(log->empty());
}

// While the alert is up, each other command fails and quotes the alert's message. An alert command
// naming a button it lacks fails too.
TEST_F(DriverTest, AnAlertTakesEveryTapUntilAnswered) {
    ASSERT_TRUE(run("tap \"Ask\"").ok);
    for (const char* line : {"tap \"Write\"", "tap-row \"About\"", "back", "tab Other", "switch \"Email Addresses\" on"}) {
        SCOPED_TRACE(line);
        Driver::Result r = run(line);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.output.find("an alert is in the way: \"Do you want to retry again?\""), std::string::npos) << r.output;
    }
    EXPECT_FALSE(run("alert \"Maybe\"").ok);
    // Answers with index 0, so the log holds only "alert 20:0" and the alert stack is empty
    // afterwards.
    ASSERT_TRUE(run("tap \"No\"").ok);  // tap reaches the alert's buttons too
    EXPECT_EQ(*log, (Log{"alert 20:0"}));
    EXPECT_EQ(AlertStack::shared().top(), nullptr);
}

// A script ends where it says quit or exit, as the prompt does; help lists
// both.
TEST_F(DriverTest, QuitAndExitEndAScript) {
    // For each word, the script runs tap-row "About", then stops: the failing tap and the second
    // tap-row never run, and runScript returns 0 with nothing on err.
    for (const char* word : {"quit", "exit"}) {
        SCOPED_TRACE(word);
        log->clear();
        std::istringstream script(std::string("tap-row \"About\"\n") + word + "\ntap \"Missing\"\ntap-row \"About\"\n");
        std::ostringstream out, err;
        EXPECT_EQ(driver.runScript(script, "q.txt", out, err), 0);
        EXPECT_TRUE(err.str().empty()) << err.str();
        EXPECT_EQ(*log, (Log{"row 0.1"}));  // nothing after it ran
        // Given an argument, quit or exit is an error like any other command.
        EXPECT_FALSE(run(std::string(word) + " now").ok);
        // The script pushed Detail, so back returns to Settings before the next round.
        ASSERT_TRUE(run("back").ok);
    }
    EXPECT_NE(Driver::helpText().find("quit | exit"), std::string::npos);
    EXPECT_NE(run("help").output.find("quit | exit"), std::string::npos);
}

// The script stops at its first failure and returns 1. The error starts "try.txt:5:" because the
// comment and blank lines count, and the CRLF line still ran as tap-row.
TEST_F(DriverTest, AScriptStopsAtItsFirstFailureWithTheLine) {
    std::istringstream script("# check the list\n"
                              "expect \"About\"\n"
                              "\n"
                              "tap-row \"About\"\r\n"
                              "tap \"Missing\"\n"
                              "tap-row \"About\"\n");
    std::ostringstream out, err;
    EXPECT_EQ(driver.runScript(script, "try.txt", out, err), 1);
    EXPECT_EQ(err.str().rfind("try.txt:5: no button \"Missing\" on screen", 0), 0u) << err.str();
    EXPECT_EQ(*log, (Log{"row 0.1"}));  // line 6 never ran

    // A later script on the same driver starts where the first left off, so its dump still shows
    // Detail.
    std::istringstream good("dump\n");
    std::ostringstream out2, err2;
    EXPECT_EQ(driver.runScript(good, "good.txt", out2, err2), 0);
    EXPECT_NE(out2.str().find("Navigation: [< Settings] Detail"), std::string::npos);
    EXPECT_TRUE(err2.str().empty());
}

namespace {

// A screen whose buttons start what a command may leave behind: an
// animation, a delay, a worker's result, a transition.
class Busy : public ViewController {
public:
    // Shares the log so the test sees what each button's work produced.
    explicit Busy(std::shared_ptr<Log> log) : log_(std::move(log)) { setTitle("Busy"); }

    // Makes one button per entry, 40 points apart from y 10: 10, 50, 90, 130, 170.
    void viewDidLoad() override {
        const std::pair<const char*, std::function<void()>> buttons[] = {
            {"Nothing", [] {}},
            {"Fade", [this] { View::animate(0.3, [this] { view()->setAlpha(0.5); }, [log = log_](bool) {
                 log->push_back("faded");
             }); }},
            {"Worker", [log = log_] {
                 // A detached thread sleeps 0.1 seconds on the program's clock, then posts the log
                 // write to the main run loop.
                 pf::detachNewThread([log] {
                     pf::Clock::sleepFor(0.1);
                     pf::RunLoop::main().post([log] { log->push_back("worker done"); });
                 });
             }},
            {"Push", [this] { navigationController()->pushViewController(
                                 std::make_shared<tabulink::test::Probe>("pushed", log_), true); }},
            {"Later", [log = log_] { pf::RunLoop::main().performAfter(2, [log] { log->push_back("later"); }); }},
        };
        double y = 10;
        for (const auto& [title, action] : buttons) {
            auto b = std::make_shared<Button>(ButtonType::System, Rect{10, y, 200, 30});
            b->setTitle(title);
            // Copies the action into the target because the buttons array is local to viewDidLoad.
            b->addTarget(TargetAction<Control>(weak_from_this(), [action = action](Control&) { action(); }),
                         ControlEvents::TouchUpInside);
            view()->addSubview(b);
            y += 40;
        }
    }

private:
    std::shared_ptr<Log> log_;
};

}  // namespace

TEST_F(DriverTest, ACommandEndsOnceTheScreenIsStillAndWhatIsDueSoonHasRun) {
    auto busyLog = std::make_shared<Log>();
    auto nav = std::make_shared<NavigationController>(std::make_shared<Busy>(busyLog));
    // Shows the Busy screen in its own navigation stack in place of the fixture's tabs.
    window = show(nav);
    const struct {
        const char* button;
        const char* logged;      // what has happened when the command returns; null: nothing
        // Bounds on program-clock time: at least atLeast, less than before.
        double atLeast, before;  // the clock time the command took, in seconds
    } cases[] = {
        {"Nothing", nullptr, 0, 0.01},
        {"Fade", "faded", 0.3, Driver::kSettleSeconds},          // an animation's time holds
        {"Worker", "worker done", 0.1, Driver::kSettleSeconds},  // a thread's result comes first
        {"Later", nullptr, 0, 0.01},                              // a delay past the settle is not waited for
        {"Push", "pushed.didAppear", 0, 0.01},                    // a transition ends at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        busyLog->clear();
        const double start = now();
        Driver::Result r = run(std::string("tap \"") + c.button + "\"");
        ASSERT_TRUE(r.ok) << r.output;
        const double took = now() - start;
        // The 1e-6 slack allows for rounding in clock arithmetic.
        EXPECT_GE(took, c.atLeast - 1e-6);
        EXPECT_LT(took, c.before);
        if (c.logged) {
            EXPECT_NE(std::find(busyLog->begin(), busyLog->end(), c.logged), busyLog->end());
        } else {
            EXPECT_TRUE(busyLog->empty()) << busyLog->back();
        }
    }
    // The delay still comes at its time (a little past it: the last two
    // commands took no clock time, and a run ends at its limit).
    spin(2.1);
    EXPECT_NE(std::find(busyLog->begin(), busyLog->end(), "later"), busyLog->end())
        << ::testing::PrintToString(*busyLog);
}
