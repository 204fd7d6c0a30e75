/*
 * Exercises the settings-screen base controller through a subclass that fills two sections and
 * logs every reload, switch and click hook it receives. The model tests call the row-building and
 * table data-source methods directly, with no window. The fixture tests wrap the screen in a
 * rotation-aware navigation controller and show it. They then read cells, tap switches and rows,
 * and call spin() so that deferred reloads reach the hooks. The logged vectors let each test check
 * which hooks fired, in what order and with which row ids.
 */
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ShellUiTest.h"
#include "platform/ui/Application.h"
#include "platform/ui/Switch.h"
#include "shell/ui/RotationNavigationController.h"
#include "shell/ui/SettingBaseViewController.h"
#include "shell/ui/VTBaseViewController.h"

using pf::ui::IndexPath;
using pf::ui::TableViewCellAccessoryType;
using tabulink::test::ShellUiTest;
using Row = SettingBaseViewController::Row;

namespace {

// Shortens the factory call. The indicator defaults to false, so only a row that asks for it, here
// About, gets the disclosure arrow checked later.
Row item(int type, const std::string& title, const std::string& subTitle, int id, bool indicator = false) {
    return SettingItemObject::itemWithType(type, title, subTitle, id, indicator);
}

// A settings screen as the Settings tab builds one, recording its hooks.
class Settings : public SettingBaseViewController {
public:
    // Calls clearRows first, so calling it again, for example a manual call followed by
    // viewDidLoad, does not append duplicate sections. addRow attaches to the most recently added
    // section, giving section 0 one row (id 1) and section 1 four rows (ids 2 to 5). A switch
    // row's subtitle carries its state: "Yes" is on, while "No" and empty are off.
    void initRows() {
        clearRows();
        addSection("");
        addRow(item(SettingItemObject::kTypePlain, "About", "", 1, true));
        addSection("Sending", "Seconds between two messages");
        addRow(item(SettingItemObject::kTypeSwitch, "Allow e-mail", "Yes", 2));
        addRow(item(SettingItemObject::kTypeValue, "Send interval", "3", 3));
        addRow(item(SettingItemObject::kTypeSwitch, "Send manually", "No", 4));
        addRow(item(SettingItemObject::kTypeSwitch, "Revise translation", "", 5));
    }

    void viewDidLoad() override {
        SettingBaseViewController::viewDidLoad();
        initRows();
    }
    // Runs once for each row as the table reloads, five times per reload here. Only row 3 takes
    // its subtitle from interval, which is how a test changes a value cell's detail text.
    void onReloadRow(const Row& row) override {
        reloaded.push_back(row->itemId);
        if (row->itemId == 3) row->subTitle = interval;
    }
    // Logs the id and new state, then rewrites the subtitle. The switch is drawn from the subtitle
    // on the reload that follows a tap, so without this line it would snap back.
    void onSwitchRow(const Row& row, bool on) override {
        switched.emplace_back(row->itemId, on);
        row->subTitle = on ? "Yes" : "No";
    }
    void onRowClicked(const Row& row) override { clicked.push_back(row->itemId); }

    // Value handed to row 3 on each reload. The three vectors below log hook calls in call order,
    // and tests clear them before the step they measure.
    std::string interval = "3";
    std::vector<int> reloaded;
    std::vector<std::pair<int, bool>> switched;
    std::vector<int> clicked;
};

class SettingsTest : public ShellUiTest {
protected:
    // Must run before any table access. It builds the navigation stack around settings, shows it
    // and keeps the table. An ASSERT inside a void helper returns only from the helper, so callers
    // go on running after a failure.
    void showSettings() {
        nav = std::make_shared<RotationNavigationController>(settings);
        window = show(nav);
        table = settings->tableView();
        ASSERT_TRUE(table);
    }
    // Gives the cell's accessory view as a switch, or null when the cell is missing or its
    // accessory is not a switch.
    std::shared_ptr<pf::ui::Switch> switchAt(int section, int row) {
        auto cell = table->cellForRow({section, row});
        return cell ? std::dynamic_pointer_cast<pf::ui::Switch>(cell->accessoryView()) : nullptr;
    }

    // Each test gets a fresh screen, so the hook logs start empty.
    std::shared_ptr<Settings> settings = std::make_shared<Settings>();
    std::shared_ptr<RotationNavigationController> nav;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<pf::ui::TableView> table;
};

}  // namespace

// Checks the model with no table. Sections, footers and per-section rows are parallel lists with
// one entry per section, and getRowAt takes the row first and the section second.
TEST(SettingsModel, SectionsAndRows) {
    Settings s;
    s.addRow(item(SettingItemObject::kTypePlain, "Lost", "", 9));  // no section yet
    EXPECT_TRUE(s.rows().empty());
    s.initRows();
    ASSERT_EQ(s.sections().size(), 2u);
    ASSERT_EQ(s.sectionFooters().size(), 2u);
    ASSERT_EQ(s.rows().size(), 2u);
    EXPECT_EQ(s.sectionFooters()[0], "");
    EXPECT_EQ(s.sectionFooters()[1], "Seconds between two messages");

    // Rows past a section's end, sections past the last one and negative rows must all come back
    // null rather than index the lists.
    const struct {
        int row, section;
        int expectedId;  // 0: none
    } lookups[] = {
        {0, 0, 1}, {0, 1, 2}, {3, 1, 5},
        {1, 0, 0},   // one past the section's last row
        {0, 2, 0},   // no such section
        {-1, 1, 0},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(testing::Message() << l.section << "/" << l.row);
        Row r = s.getRowAt(l.row, l.section);
        EXPECT_EQ(r ? r->itemId : 0, l.expectedId);
    }
    EXPECT_EQ(s.getRowWithId(4)->title, "Send manually");
    EXPECT_EQ(s.getRowWithId(42), nullptr);
    EXPECT_TRUE(s.getRowWithId(1)->enabled);

    // Appends to a chosen section. Index 5, with only two sections, is ignored, so id 7 is never
    // stored.
    s.addRow_sectionIndex(item(SettingItemObject::kTypePlain, "FAQ", "", 6), 0);
    s.addRow_sectionIndex(item(SettingItemObject::kTypePlain, "Nowhere", "", 7), 5);
    EXPECT_EQ(s.getRowAt(1, 0)->itemId, 6);
    EXPECT_EQ(s.getRowWithId(7), nullptr);

    // clearRows empties all three parallel lists, not just the rows.
    s.clearRows();
    EXPECT_TRUE(s.sections().empty());
    EXPECT_TRUE(s.sectionFooters().empty());
    EXPECT_TRUE(s.rows().empty());
}

// Asks the data-source methods directly. An untitled section gets a 7-point header, a titled one
// gets 30, and every row is 40 high.
TEST(SettingsModel, TableAnswers) {
    Settings s;
    s.initRows();
    pf::ui::TableView t;
    EXPECT_EQ(s.numberOfSectionsInTableView(t), 2);
    EXPECT_EQ(s.numberOfRowsInSection(t, 0), 1);
    EXPECT_EQ(s.numberOfRowsInSection(t, 1), 4);
    EXPECT_DOUBLE_EQ(s.heightForHeaderInSection(t, 0), 7);  // untitled
    EXPECT_DOUBLE_EQ(s.heightForHeaderInSection(t, 1), 30);
    EXPECT_EQ(s.titleForHeaderInSection(t, 1), "Sending");
    EXPECT_EQ(s.titleForFooterInSection(t, 1), "Seconds between two messages");
    EXPECT_DOUBLE_EQ(s.heightForRow(t, {1, 2}), 40);
}

TEST_F(SettingsTest, DrawsTheThreeKindsOfRows) {
    showSettings();
    EXPECT_EQ(table->style(), pf::ui::TableViewStyle::Grouped);

    auto about = table->cellForRow({0, 0});
    ASSERT_TRUE(about);
    EXPECT_EQ(about->textLabel()->text(), "About");
    EXPECT_EQ(about->accessoryType(), TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(about->reuseIdentifier(), "ExportCell0-0");

    auto interval = table->cellForRow({1, 1});
    ASSERT_TRUE(interval);
    EXPECT_EQ(interval->style(), pf::ui::TableViewCellStyle::Value1);
    EXPECT_EQ(interval->detailTextLabel()->text(), "3");

    // Expected switch states come from the subtitles. Every switch is 85 by 20 and tagged with its
    // row's id, which is how a tap can be traced back to its row.
    const struct {
        int row;
        bool on;
    } switches[] = {{0, true}, {2, false}, {3, false}};  // "Yes", "No", nothing
    for (const auto& s : switches) {
        SCOPED_TRACE(s.row);
        auto sw = switchAt(1, s.row);
        ASSERT_TRUE(sw);
        EXPECT_EQ(sw->isOn(), s.on);
        EXPECT_EQ(sw->frame().size, (pf::ui::Size{85, 20}));
        EXPECT_EQ(sw->tag(), settings->getRowAt(s.row, 1)->itemId);
    }
}

// After interval changes, a reload calls the hook once per row, five in all, and the value cell
// shows the new text.
TEST_F(SettingsTest, TheReloadHookRefreshesRowsBeforeTheyAreDrawn) {
    showSettings();
    settings->interval = "3.5";
    settings->reloaded.clear();
    table->reloadData();
    spin();
    EXPECT_EQ(table->cellForRow({1, 1})->detailTextLabel()->text(), "3.5");
    EXPECT_EQ(settings->reloaded.size(), 5u);
}

// A tap calls onSwitchRow with the id and new state and only marks the table for reload. The
// reload hooks run on the next spin, and the rewritten subtitle keeps the switch on, so the second
// tap turns it off.
TEST_F(SettingsTest, FlippingASwitchTellsTheScreenAndReloads) {
    showSettings();
    settings->reloaded.clear();
    ASSERT_TRUE(switchAt(1, 2)->tap());
    EXPECT_EQ(settings->switched, (std::vector<std::pair<int, bool>>{{4, true}}));
    EXPECT_TRUE(table->needsReload());
    spin();
    EXPECT_EQ(settings->reloaded.size(), 5u);
    EXPECT_TRUE(switchAt(1, 2)->isOn());
    ASSERT_TRUE(switchAt(1, 2)->tap());
    EXPECT_EQ(settings->switched.back(), (std::pair<int, bool>{4, false}));
}

// A disabled row is drawn with a disabled label or switch, yet taps still reach onRowClicked in
// tap order, and the selection is cleared at once.
TEST_F(SettingsTest, ADisabledRowIsDrawnDisabledButStillAnswersTaps) {
    showSettings();
    settings->getRowWithId(1)->enabled = false;
    settings->getRowWithId(2)->enabled = false;
    table->reloadData();
    spin();
    EXPECT_FALSE(table->cellForRow({0, 0})->textLabel()->isEnabled());
    EXPECT_FALSE(switchAt(1, 0)->isEnabled());
    EXPECT_TRUE(table->cellForRow({1, 1})->textLabel()->isEnabled());

    ASSERT_TRUE(table->tapRow({0, 0}));
    ASSERT_TRUE(table->tapRow({1, 1}));
    EXPECT_EQ(settings->clicked, (std::vector<int>{1, 3}));
    EXPECT_FALSE(table->indexPathForSelectedRow());  // selected and at once deselected
}

// The settings screen holds the status bar in portrait when the device turns. With a base screen
// pushed on the same stack the turn takes effect, and popping back returns the status bar to
// portrait.
TEST_F(SettingsTest, StaysInPortraitWhileABaseScreenOnTheSameStackTurns) {
    auto& app = pf::ui::Application::shared();
    showSettings();
    app.setDeviceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft);
    spin(1);
    EXPECT_EQ(app.statusBarOrientation(), pf::ui::InterfaceOrientation::Portrait);

    nav->pushViewController(std::make_shared<VTBaseViewController>(), false);
    spin(1);
    app.setDeviceOrientation(pf::ui::InterfaceOrientation::LandscapeLeft);
    spin(1);
    EXPECT_EQ(app.statusBarOrientation(), pf::ui::InterfaceOrientation::LandscapeLeft);

    nav->popViewController(false);
    spin(1);
    EXPECT_EQ(app.statusBarOrientation(), pf::ui::InterfaceOrientation::Portrait);
}
