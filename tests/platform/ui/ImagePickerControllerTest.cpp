/*
 * Tests the image picker on a photo folder made in each test's temporary directory: two photos at
 * the top, listed under the Camera Roll, and a Trips album with one good photo and one file that
 * cannot be opened. A Presenter screen shows the picker and serves as its delegate: it records
 * each pick or cancel and closes the picker. Tests drive the picker with Driver commands such as
 * tap-row and pick-photo, or call userPickPhoto and userCancel directly. SetUp authorizes photo
 * access and TearDown puts it back to not-determined, so a test that changes access does not
 * affect the next.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/ScreenDescriber.h"
#include "tests/platform/photos/PhotoFixtures.h"
#include "tests/support/TestSupport.h"

using namespace pf::ui;
using pf::photos::AuthorizationStatus;
using pf::photos::PhotoLibrary;
using tabulink::test::UiTest;
using namespace tabulink::test::photos;

namespace {

// The screen that presents the picker, as a screen of the program would:
// it records what it hears and closes the picker.
class Presenter : public ViewController, public ImagePickerControllerDelegate {
public:
    // Records the info, then dismisses with animation; tests spin(1) afterwards so the dismissal
    // ends before they check the top controller.
    void imagePickerController_didFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                             const ImagePickerMediaInfo& info) override {
        picks.push_back(info);
        picker.dismissViewController(true);
    }
    // Counts cancels so tests can tell a cancel from a pick.
    void imagePickerControllerDidCancel(ImagePickerController& picker) override {
        ++cancels;
        picker.dismissViewController(true);
    }

    // Each pick's info, in order.
    std::vector<ImagePickerMediaInfo> picks;
    int cancels = 0;
};

// A delegate that answers nothing: the platform's defaults apply.
class Silent : public ViewController, public ImagePickerControllerDelegate {};

class ImagePickerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::Authorized);
        // Photos of 40x30, 20x10 and 64x48; the sizes let tests check the edited image and crop
        // rect.
        writeJpegPhoto(dir.path() / "IMG_1.jpg", 40, 30);
        writeJpegPhoto(dir.path() / "IMG_2.jpg", 20, 10);
        writeJpegPhoto(dir.path() / "Trips" / "beach.jpg", 64, 48);
        // Written as raw bytes, not as a photo; the test expects it to be refused as "cannot be
        // opened".
        writeBytes(dir.path() / "Trips" / "broken.jpg", "\xFF\xD8\xFF not really");
        presenter = std::make_shared<Presenter>();
        window = show(presenter);
    }
    void TearDown() override {
        PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::NotDetermined);
        UiTest::TearDown();
    }

    // Points the picker at the temporary folder and sets the presenter as delegate. Spinning one
    // second lets the presentation end before tests read the screen.
    std::shared_ptr<ImagePickerController> present(bool editing = true,
                                                   ImagePickerControllerSourceType source =
                                                       ImagePickerControllerSourceType::PhotoLibrary) {
        auto picker = std::make_shared<ImagePickerController>();
        picker->setLibrary(std::make_shared<PhotoLibrary>(dir.path()));
        picker->setSourceType(source);
        picker->setAllowsEditing(editing);
        picker->setDelegate(presenter);
        presenter->presentViewController(picker, true);
        spin(1);
        return picker;
    }

    // A new Driver per command, so only the screen carries state between commands.
    static Driver::Result act(const std::string& line) { return Driver().execute(line); }
    static std::string screen() { return ScreenDescriber::describe(); }

    tabulink::test::TempDir dir;
    std::shared_ptr<Presenter> presenter;
    std::shared_ptr<Window> window;
};

}  // namespace

// Each album shows with its count. With editing on, picking beach.jpg hands over an edited image
// at the full 64x48 size and a crop rect covering the whole photo.
TEST_F(ImagePickerTest, TheUserWalksFromAnAlbumToAPhoto) {
    auto picker = present();
    EXPECT_NE(screen().find("Photos"), std::string::npos) << screen();
    EXPECT_NE(screen().find("Camera Roll | 2"), std::string::npos) << screen();
    EXPECT_NE(screen().find("Trips | 2"), std::string::npos) << screen();

    ASSERT_TRUE(act("tap-row \"Trips\"").ok);
    EXPECT_NE(screen().find("beach.jpg"), std::string::npos) << screen();
    auto r = act("tap-row \"beach.jpg\"");
    ASSERT_TRUE(r.ok) << r.output;
    spin(1);

    ASSERT_EQ(presenter->picks.size(), 1u);
    const ImagePickerMediaInfo& info = presenter->picks.front();
    EXPECT_EQ(info.mediaType, "public.image");
    ASSERT_TRUE(info.originalImage);
    ASSERT_TRUE(info.editedImage);
    EXPECT_EQ(info.editedImage->size(), (Size{64, 48}));
    EXPECT_EQ(info.cropRect, (Rect{0, 0, 64, 48}));
    EXPECT_EQ(info.referencePath, dir.path() / "Trips" / "beach.jpg");
    EXPECT_EQ(window->topPresentedController(), presenter);  // the delegate closed it
}

// Picks by path relative to the folder, or by number from 1. Camera Roll photos are numbered
// first, so 1 is IMG_1.jpg and 3 is beach.jpg, the first in Trips.
TEST_F(ImagePickerTest, ScriptsPickByNameOrNumber) {
    const struct {
        const char* command;
        const char* file;
    } cases[] = {
        {"pick-photo \"Trips/beach.jpg\"", "beach.jpg"},
        {"pick-photo \"IMG_2.jpg\"", "IMG_2.jpg"},
        {"pick-photo 1", "IMG_1.jpg"},  // the Camera Roll comes first
        {"pick-photo 3", "beach.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        presenter->picks.clear();
        // Each case presents a new picker because the previous pick closed it.
        present();
        auto r = act(c.command);
        ASSERT_TRUE(r.ok) << r.output;
        spin(1);
        ASSERT_EQ(presenter->picks.size(), 1u);
        EXPECT_EQ(presenter->picks.front().referencePath.filename(), c.file);
    }
}

TEST_F(ImagePickerTest, ScriptErrorsSayWhatIsWrong) {
    // With no picker presented, pick-photo fails at once.
    auto none = act("pick-photo 1");
    EXPECT_FALSE(none.ok);
    EXPECT_NE(none.output.find("no photo picker is open"), std::string::npos) << none.output;

    present();
    const struct {
        const char* command;
        const char* says;
    } cases[] = {
        {"pick-photo \"Trips/missing.jpg\"", "No photo"},
        {"pick-photo 9", "no photo 9"},
        {"pick-photo 0", "no photo 0"},
        {"pick-photo", "needs"},
        {"photo-access sometimes", "not-determined, restricted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto r = act(c.command);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    // No failing command handed anything to the delegate.
    EXPECT_TRUE(presenter->picks.empty());
}

// The command fails and an alert names the file. After OK the picker is still open, and a good
// photo can be picked.
TEST_F(ImagePickerTest, ABrokenPhotoIsNotHandedOver) {
    present();
    auto r = act("pick-photo \"Trips/broken.jpg\"");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.output.find("cannot be opened"), std::string::npos) << r.output;
    auto alert = AlertStack::shared().top();
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->message().find("broken.jpg"), std::string::npos);
    ASSERT_TRUE(act("alert \"OK\"").ok);
    // The picker stays for another choice.
    ASSERT_TRUE(act("pick-photo \"Trips/beach.jpg\"").ok);
    spin(1);
    EXPECT_EQ(presenter->picks.size(), 1u);
}

// With access denied, the picker shows a notice and no albums, and pick-photo fails naming the
// denial. Cancel reaches the delegate as one cancel; once access is authorized again, a new picker
// lists the albums.
TEST_F(ImagePickerTest, RefusedAccessShowsWhyAndPicksNothing) {
    ASSERT_TRUE(act("photo-access denied").ok);
    EXPECT_EQ(PhotoLibrary::authorizationStatus(), AuthorizationStatus::Denied);
    present();
    EXPECT_NE(screen().find("does not have access to your photos"), std::string::npos) << screen();
    EXPECT_EQ(screen().find("Camera Roll"), std::string::npos) << screen();
    auto r = act("pick-photo 1");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.output.find("denied"), std::string::npos) << r.output;
    ASSERT_TRUE(act("tap \"Cancel\"").ok);
    spin(1);
    EXPECT_EQ(presenter->cancels, 1);
    EXPECT_TRUE(presenter->picks.empty());

    ASSERT_TRUE(act("photo-access authorized").ok);
    present();
    EXPECT_NE(screen().find("Camera Roll | 2"), std::string::npos) << screen();
}

// After the first pick, a second pick and a cancel are both refused. With editing off, only the
// original image is handed over.
TEST_F(ImagePickerTest, OnePickOrCancelPerPresentation) {
    auto picker = present(false);
    std::string error;
    ASSERT_TRUE(picker->userPickPhoto("IMG_1.jpg", error)) << error;
    EXPECT_FALSE(picker->userPickPhoto("IMG_2.jpg", error));  // already finished
    EXPECT_FALSE(picker->userCancel());
    spin(1);
    ASSERT_EQ(presenter->picks.size(), 1u);
    EXPECT_FALSE(presenter->picks.front().editedImage);  // editing was not allowed
    EXPECT_TRUE(presenter->picks.front().originalImage);
    EXPECT_EQ(presenter->cancels, 0);
}

// With a delegate that answers nothing, and with none at all, a pick or a cancel still leaves the
// presenter on top.
TEST_F(ImagePickerTest, WithoutAnAnswerThePickerClosesItself) {
    auto silent = std::make_shared<Silent>();
    const struct {
        const char* name;
        bool withDelegate;
        bool cancel;
    } cases[] = {
        {"delegate with the defaults, pick", true, false},
        {"delegate with the defaults, cancel", true, true},
        {"no delegate, pick", false, false},
        {"no delegate, cancel", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picker = std::make_shared<ImagePickerController>();
        picker->setLibrary(std::make_shared<PhotoLibrary>(dir.path()));
        if (c.withDelegate) picker->setDelegate(silent);
        // Presented without animation; the spin still runs the run loop before acting.
        presenter->presentViewController(picker, false);
        spin(1);
        std::string error;
        EXPECT_TRUE(c.cancel ? picker->userCancel() : picker->userPickPhoto("IMG_1.jpg", error)) << error;
        spin(1);
        EXPECT_EQ(window->topPresentedController(), presenter);
    }
}

// Camera is reported unavailable, and setting it leaves the source at PhotoLibrary.
// SavedPhotosAlbum opens on the Camera Roll's photos, and back leads to the album list.
TEST_F(ImagePickerTest, SavedPhotosOpenOnTheCameraRollAndThereIsNoCamera) {
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::PhotoLibrary));
    EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::SavedPhotosAlbum));
    EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::Camera));
    ImagePickerController refused;
    refused.setSourceType(ImagePickerControllerSourceType::Camera);
    EXPECT_EQ(refused.sourceType(), ImagePickerControllerSourceType::PhotoLibrary);

    present(true, ImagePickerControllerSourceType::SavedPhotosAlbum);
    EXPECT_NE(screen().find("IMG_1.jpg"), std::string::npos) << screen();
    ASSERT_TRUE(act("back").ok);
    EXPECT_NE(screen().find("Trips | 2"), std::string::npos) << screen();
}

// The environment variable is unset before library() is read, so this shows the folder was taken
// when the picker was built.
TEST_F(ImagePickerTest, TheDefaultLibraryIsTheConfiguredFolder) {
    ::setenv(PhotoLibrary::kFolderEnvironment, dir.path().c_str(), 1);
    ImagePickerController picker;
    ::unsetenv(PhotoLibrary::kFolderEnvironment);
    ASSERT_TRUE(picker.library());
    EXPECT_EQ(picker.library()->folder(), dir.path());
}
