/*
 * Drives the photo picker end to end through a scripted driver against a temporary photo library,
 * and adds unit checks of its selection state and grid column. SetUp writes nine photos at the
 * library root and two under a Trips folder, grants access and shows a presenter. Each test then
 * calls present, optionally openAlbum, and issues driver commands such as tap, pick-photo and
 * back. The presenter records delegate calls in order, so tests compare event lists, while the
 * picker's shared state object is read back for counts and the current state. The access status is
 * static and is put back in TearDown.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Device.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScreenDescriber.h"
#include "platform/ui/TableView.h"
#include "shell/ui/MPAlbumTableViewController.h"
#include "shell/ui/MPAssetPickerController.h"
#include "shell/ui/MPAssetPickerState.h"
#include "shell/ui/MPAssetTableViewController.h"
#include "shell/ui/MPAssetViewColumn.h"
#include "shell/ui/MPAssetWrapper.h"
#include "shell/ui/MPAssetsTableViewCell.h"
#include "tests/platform/photos/PhotoFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ui/UiTest.h"

using pf::photos::AuthorizationStatus;
using pf::photos::PhotoLibrary;
using tabulink::test::UiTest;
using namespace tabulink::test::photos;

namespace {

using Assets = std::vector<std::shared_ptr<const pf::photos::Asset>>;

// The screen that opens the picker and closes it when told, as the
// compose screens do.
class Presenter : public pf::ui::ViewController, public MPAssetPickerControllerDelegate {
public:
    // Records the finish, keeps the returned list for comparison and dismisses the picker, which
    // is why the presenter is on top again after Done.
    void assetPickerController_didFinishPickingMediaWithAssets(MPAssetPickerController& picker,
                                                               const Assets& assets) override {
        events.push_back("finish");
        finished = assets;
        picker.dismissViewController(true);
    }
    // Dismisses only when closeOnCancel is set, so a test can clear it to show that Cancel leaves
    // the picker up on its own.
    void assetPickerControllerDidCancel(MPAssetPickerController& picker) override {
        events.push_back("cancel");
        if (closeOnCancel) picker.dismissViewController(true);
    }
    // Only records the refusal; nothing is closed or changed here.
    void assetPickerControllerDidLimitSelection(MPAssetPickerController&) override { events.push_back("limit"); }

    // Delegate calls as "finish", "cancel" or "limit" strings, in the order they arrived.
    std::vector<std::string> events;
    Assets finished;
    bool closeOnCancel = true;
};

// Reduces assets to file names so that selections can be compared as plain string lists.
std::vector<std::string> names(const Assets& assets) {
    std::vector<std::string> out;
    for (const auto& a : assets) out.push_back(a->fileName());
    return out;
}

class MPAssetPickerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // A 320-point wide screen is what lets the grid fit four photos to a row in the grid test.
        pf::Device::shared().setScreenSize({320, 480});
        PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::Authorized);
        // Nine root photos, p1 to p9 written in that order, make up the Camera Roll album. The two
        // under Trips form a second album and are not counted in the Camera Roll's nine.
        for (int i = 1; i <= 9; ++i) writeJpegPhoto(dir.path() / ("p" + std::to_string(i) + ".jpg"), 4, 4);
        writeJpegPhoto(dir.path() / "Trips" / "a.jpg", 4, 4);
        writeJpegPhoto(dir.path() / "Trips" / "b.jpg", 4, 4);
        presenter = std::make_shared<Presenter>();
        window = show(presenter);
    }
    void TearDown() override {
        // The authorisation status is static, so it is reset here to keep it from reaching other
        // tests.
        PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::NotDetermined);
        UiTest::TearDown();
    }

    // A limit of 0 is the default for tests that pick freely; three picks with it draw no limit
    // event. Returns once the album list has loaded and titled itself.
    std::shared_ptr<MPAssetPickerController> present(std::int64_t limit = 0) {
        picker = std::make_shared<MPAssetPickerController>(std::make_shared<PhotoLibrary>(dir.path()));
        picker->setDelegate(presenter);
        picker->setSelectionLimit(limit);
        presenter->presentViewController(picker, true);
        // The album list is the first controller in the picker's navigation stack.
        albums = std::static_pointer_cast<MPAlbumTableViewController>(picker->viewControllers().front());
        EXPECT_TRUE(runUntil([&] { return albums->title() == "Albums"; }));
        spin(1);
        return picker;
    }

    // Opens an album by tapping its row text and returns the pushed grid, or null if the top
    // controller is not a grid. EXPECT is used instead of ASSERT because gtest's ASSERT macros
    // only work in functions returning void.
    std::shared_ptr<MPAssetTableViewController> openAlbum(const std::string& row, const std::string& title) {
        auto r = act("tap-row \"" + row + "\"");
        EXPECT_TRUE(r.ok) << r.output;
        auto grid = std::dynamic_pointer_cast<MPAssetTableViewController>(picker->topViewController());
        EXPECT_TRUE(grid);
        if (!grid) return nullptr;
        EXPECT_TRUE(runUntil([&] { return grid->title() == title; }));
        spin(1);
        return grid;
    }

    // Runs one driver command line; ok tells whether it succeeded, and output carries the message
    // printed on failure.
    static pf::ui::Driver::Result act(const std::string& line) { return pf::ui::Driver().execute(line); }
    // A text rendering of the current screen, searched with find because only fragments are
    // checked.
    static std::string screen() { return pf::ui::ScreenDescriber::describe(); }

    tabulink::test::TempDir dir;
    std::shared_ptr<Presenter> presenter;
    std::shared_ptr<pf::ui::Window> window;
    std::shared_ptr<MPAssetPickerController> picker;
    std::shared_ptr<MPAlbumTableViewController> albums;
};

}  // namespace

TEST_F(MPAssetPickerTest, TheAlbumListShowsEachAlbumWithItsCount) {
    present();
    const std::string text = screen();
    EXPECT_NE(text.find("[0.0] Camera Roll (9) >"), std::string::npos) << text;
    EXPECT_NE(text.find("[0.1] Trips (2) >"), std::string::npos) << text;
    EXPECT_NE(text.find("Albums [Cancel]"), std::string::npos) << text;
    auto table = albums->tableView();
    EXPECT_EQ(table->rectForRow({0, 1}).height(), 57);
    auto cell = table->cellForRow({0, 1});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->imageView()->image().name, (dir.path() / "Trips" / "b.jpg").string());  // the newest photo

    presenter->closeOnCancel = false;
    ASSERT_TRUE(act("tap \"Cancel\"").ok);
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"cancel"}));
    EXPECT_EQ(window->topPresentedController(), picker);  // the picker does not close itself
}

TEST_F(MPAssetPickerTest, TheGridFitsFourPhotosToA320PointRowNewestFirst) {
    present();
    auto grid = openAlbum("Camera Roll (9)", "Camera Roll");
    ASSERT_TRUE(grid);
    // With the 320-point screen from SetUp, four columns fit, so nine photos need three rows and
    // the last row holds only 9 - 8 = 1.
    EXPECT_EQ(grid->assetsPerRow(), 4u);
    auto table = grid->tableView();
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    // Each row is one 75-point thumbnail plus 4 points of spacing, giving 79.
    EXPECT_EQ(table->rectForRow({0, 0}).height(), 79);
    ASSERT_EQ(grid->fetchedAssets().size(), 9u);
    // Newest first: p9 was written last in SetUp, so it leads.
    EXPECT_EQ(grid->fetchedAssets().front()->asset->fileName(), "p9.jpg");

    auto first = std::dynamic_pointer_cast<MPAssetsTableViewCell>(table->cellForRow({0, 0}));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->cellAssetViews().size(), 4u);
    // 4 x 75 with 4 between, centred in the row.
    const auto container = first->assetsContainerView()->frame();
    EXPECT_EQ(container.width(), 312);
    EXPECT_EQ(container.height(), 75);
    EXPECT_EQ(container.x(), (first->bounds().width() - 312) / 2);
    // The fourth view sits at 3 x (75 + 4) = 237 inside the container.
    EXPECT_EQ(first->cellAssetViews()[3]->frame().x(), 237);
    EXPECT_EQ(first->cellAssetViews()[0]->thumbnail().name, (dir.path() / "p9.jpg").string());
    // Scrolling to the last row and laying out ensures its cell exists before it is fetched.
    table->scrollToRow({0, 2});
    table->layoutIfNeeded();
    auto last = std::dynamic_pointer_cast<MPAssetsTableViewCell>(table->cellForRow({0, 2}));
    ASSERT_TRUE(last);
    ASSERT_EQ(last->cellAssetViews().size(), 1u);
    EXPECT_EQ(last->cellAssetViews()[0]->thumbnail().name, (dir.path() / "p1.jpg").string());
}

TEST_F(MPAssetPickerTest, PhotosComeBackInTheOrderPicked) {
    present();
    auto grid = openAlbum("Camera Roll (9)", "Camera Roll");
    for (const char* line : {"pick-photo \"p2.jpg\"", "pick-photo 1", "pick-photo \"Camera Roll/p5.jpg\"",
                             "pick-photo \"p7.jpg\"", "pick-photo \"p7.jpg\""}) {  // the second tap unpicks
        // Index picks count from 1 in newest-first order, so "pick-photo 1" is p9, and a name may
        // carry its album path. Picking p7 twice leaves it out, which gives three picks in the
        // order p2, p9, p5.
        auto r = act(line);
        ASSERT_TRUE(r.ok) << line << ": " << r.output;
    }
    EXPECT_EQ(picker->selectedCount(), 3u);
    EXPECT_EQ(names(picker->selectedAssets()), (std::vector<std::string>{"p2.jpg", "p9.jpg", "p5.jpg"}));
    ASSERT_TRUE(act("tap \"Done\"").ok);
    spin(1);
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"finish"}));
    EXPECT_EQ(names(presenter->finished), (std::vector<std::string>{"p2.jpg", "p9.jpg", "p5.jpg"}));
    // The delegate dismissed the picker, so the presenter is back on top.
    EXPECT_EQ(window->topPresentedController(), presenter);
}

TEST_F(MPAssetPickerTest, TheLimitRefusesFurtherPicksButNotUnpicks) {
    present(2);
    auto grid = openAlbum("Camera Roll (9)", "Camera Roll");
    // With a limit of 2, picks 1 and 2 take p9 and p8; the third pick, p7, is refused and sends
    // exactly one "limit" event.
    ASSERT_TRUE(act("pick-photo 1").ok);
    ASSERT_TRUE(act("pick-photo 2").ok);
    EXPECT_TRUE(presenter->events.empty());
    ASSERT_TRUE(act("pick-photo 3").ok);  // the tap happens; the pick is refused
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"limit"}));
    EXPECT_EQ(picker->selectedCount(), 2u);
    // The refused photo, third in the grid, is not marked as selected.
    EXPECT_FALSE(grid->fetchedAssets()[2]->selected);
    EXPECT_EQ(picker->assetPickerState()->state(), MPAssetPickerState::kStateSelectionLimitReached);

    ASSERT_TRUE(act("pick-photo 1").ok);  // unpicking works at the limit
    EXPECT_EQ(picker->selectedCount(), 1u);
    // The grid title shows the picked count over the limit.
    EXPECT_NE(screen().find("Camera Roll (1/2)"), std::string::npos) << screen();
    ASSERT_TRUE(act("pick-photo 3").ok);
    // Once p9 is unpicked, p7 fits under the limit and joins the end of the order; no second limit
    // event follows.
    EXPECT_EQ(names(picker->selectedAssets()), (std::vector<std::string>{"p8.jpg", "p7.jpg"}));
    EXPECT_EQ(presenter->events.size(), 1u);
}

TEST_F(MPAssetPickerTest, GoingBackToTheAlbumsStartsAfresh) {
    present();
    openAlbum("Camera Roll (9)", "Camera Roll");
    ASSERT_TRUE(act("pick-photo 1").ok);
    EXPECT_EQ(picker->selectedCount(), 1u);
    // Going back to the album list drops the selection and returns the state to picking an album.
    ASSERT_TRUE(act("back").ok);
    EXPECT_EQ(picker->selectedCount(), 0u);
    EXPECT_EQ(picker->assetPickerState()->state(), MPAssetPickerState::kStatePickingAlbum);
    auto trips = openAlbum("Trips (2)", "Trips");
    ASSERT_TRUE(trips);
    // The newly opened album starts with nothing marked.
    EXPECT_FALSE(trips->fetchedAssets()[0]->selected);
    ASSERT_TRUE(act("tap \"Done\"").ok);  // nothing picked: an empty list
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"finish"}));
    EXPECT_TRUE(presenter->finished.empty());
}

TEST_F(MPAssetPickerTest, ScriptPicksSayWhatIsWrong) {
    present();
    std::string error;
    // Without an open album, a pick by name fails and fills the error string instead of throwing.
    EXPECT_FALSE(picker->userPickPhoto("p1.jpg", error));
    EXPECT_NE(error.find("no album is open"), std::string::npos) << error;
    openAlbum("Trips (2)", "Trips");
    EXPECT_FALSE(picker->userPickPhoto("p1.jpg", error));
    EXPECT_NE(error.find("no photo \"p1.jpg\""), std::string::npos) << error;
    // Trips holds two photos, so index 3 is out of range, and 0 fails because indices start at 1.
    EXPECT_FALSE(picker->userPickPhotoAtIndex(3, error));
    EXPECT_FALSE(picker->userPickPhotoAtIndex(0, error));
    // A name qualified by its album path is accepted.
    EXPECT_TRUE(picker->userPickPhoto("Trips/b.jpg", error)) << error;
}

TEST_F(MPAssetPickerTest, RefusedAccessLeavesTheListEmptyAndUntitled) {
    PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::Denied);
    // No delegate is set and present is not used, because present would wait for an "Albums" title
    // that never comes when access is denied.
    picker = std::make_shared<MPAssetPickerController>(std::make_shared<PhotoLibrary>(dir.path()));
    presenter->presentViewController(picker, true);
    // Two seconds give the load time to finish before the test checks that nothing arrived.
    spin(2);
    auto list = std::static_pointer_cast<MPAlbumTableViewController>(picker->viewControllers().front());
    EXPECT_TRUE(list->assetGroups().empty());
    EXPECT_EQ(list->title(), "");
}

TEST_F(MPAssetPickerTest, ThePickerPutsTheStatusBarBackWhenItGoes) {
    auto& app = pf::ui::Application::shared();
    app.setStatusBarStyle(pf::ui::StatusBarStyle::LightContent);
    present();
    // The picker stores the style in effect when it was presented, here LightContent.
    EXPECT_EQ(picker->originalStatusBarStyle(), pf::ui::StatusBarStyle::LightContent);
    // The style is changed while the picker is up, so the check after Cancel shows that the stored
    // style is restored rather than the current one kept.
    app.setStatusBarStyle(pf::ui::StatusBarStyle::Default);
    ASSERT_TRUE(act("tap \"Cancel\"").ok);
    spin(1);
    EXPECT_EQ(app.statusBarStyle(), pf::ui::StatusBarStyle::LightContent);
    // Gone from the screen, it no longer reports its state.
    picker->assetPickerState()->setState(MPAssetPickerState::kStateDone);
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"cancel"}));
}

TEST(MPAssetPickerStateTest, TheSelectionKeepsPickingOrderAndOneOfEach) {
    tabulink::test::TempDir dir;
    auto a = std::make_shared<const pf::photos::Asset>("Camera Roll", dir.path() / "a.jpg");
    auto a2 = std::make_shared<const pf::photos::Asset>("Camera Roll", dir.path() / "a.jpg");  // the same photo
    auto b = std::make_shared<const pf::photos::Asset>("Camera Roll", dir.path() / "b.jpg");
    auto owner = std::make_shared<int>(0);
    std::vector<std::string> heard;
    MPAssetPickerState state;
    // The observer is told which key changed, and the record holds the state number for "state"
    // and the selected count otherwise.
    state.addObserver(owner, [&](const std::string& key, MPAssetPickerState& s) {
        heard.push_back(key + "=" + std::to_string(key == "state" ? s.state() : static_cast<int>(s.selectedCount())));
    });
    state.changeSelectionState(true, b);
    state.changeSelectionState(true, a);
    // a2 has the same path as a, so adding it leaves the count at 2 although the observer still
    // hears of it, and removing a2 takes a out.
    state.changeSelectionState(true, a2);
    EXPECT_EQ(state.selectedAssets().size(), 2u);
    EXPECT_EQ(state.selectedAssets().front(), b);
    state.changeSelectionState(false, a2);
    EXPECT_EQ(state.selectedCount(), 1u);
    // Moving back to album picking clears the selection first, so selectedCount=0 is heard before
    // state=1.
    state.setState(MPAssetPickerState::kStatePickingAlbum);
    EXPECT_TRUE(state.selectedAssetsSet().empty());
    EXPECT_EQ(heard, (std::vector<std::string>{"selectedCount=1", "selectedCount=2", "selectedCount=2",
                                               "selectedCount=1", "selectedCount=0", "state=1"}));
    // Removing by the owner's raw pointer stops the callbacks, so the later state change adds
    // nothing.
    state.removeObserver(owner.get());
    state.setState(MPAssetPickerState::kStateDone);
    EXPECT_EQ(heard.size(), 6u);
}

TEST(MPAssetViewColumnTest, ATapAsksFirstAndObserversHearOnlyChanges) {
    auto column = std::make_shared<MPAssetViewColumn>(pf::ui::Image::named("x.jpg"));
    auto owner = std::make_shared<int>(0);
    std::vector<bool> heard;
    column->addSelectionObserver(owner, [&](MPAssetViewColumn&, bool selected) { heard.push_back(selected); });
    bool allow = true;
    // The block is asked on every tap, and its answer decides whether the tap may leave the column
    // selected.
    column->setShouldSelectItemBlock([&](MPAssetViewColumn&) { return allow; });

    // tap returns true in each of the four taps here, refused or not.
    EXPECT_TRUE(column->tap());
    EXPECT_TRUE(column->isSelected());
    EXPECT_FALSE(column->selectedView()->isHidden());
    EXPECT_EQ(column->selectedView()->image().name, MPAssetViewColumn::kSelectionIndicatorName);
    EXPECT_TRUE(column->tap());
    EXPECT_FALSE(column->isSelected());
    EXPECT_TRUE(column->selectedView()->isHidden());
    allow = false;
    EXPECT_TRUE(column->tap());  // refused: stays unpicked, nobody told
    EXPECT_FALSE(column->isSelected());
    // setSelected also reaches the observer, which gives the third true heard.
    column->setSelected(true);
    allow = false;
    column->tap();  // a "no" unpicks a picked photo
    EXPECT_FALSE(column->isSelected());
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true, false}));
}

TEST(MPAssetViewColumnTest, TheTickIsABundledPictureOfTheColumnsSize) {
    pf::Error error;
    auto tick = pf::photos::Image::imageWithContentsOfFile(
        tabulink::test::resourcesPath() / MPAssetViewColumn::kSelectionIndicatorName, &error);
    ASSERT_TRUE(tick) << error.localizedDescription;
    // The indicator image in the test resources must be exactly kSide points square.
    EXPECT_EQ(tick->size(), (pf::ui::Size{MPAssetViewColumn::kSide, MPAssetViewColumn::kSide}));
}
