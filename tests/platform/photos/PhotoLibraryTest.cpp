/*
 * Tests a photo library that reads image files from a folder on disk. Each test starts in a
 * temporary home with access authorized and the folder variable unset, writes fixture photos under
 * home()/Library/Photos, then calls groups() or assetForReference(). The tests fix which files and
 * sub-folders become albums and in what order, how a reference string picks one photo, how the
 * authorization status gates every read, and how an asset's full-screen image is scaled and turned
 * upright. Device and authorization state are process-wide, so TearDown puts both back for the
 * next test.
 */
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "PhotoFixtures.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Sandbox.h"
#include "platform/photos/PhotoLibrary.h"
#include "tests/support/TestSupport.h"

using pf::photos::AuthorizationStatus;
using pf::photos::PhotoLibrary;
using namespace tabulink::test::photos;

namespace {

class PhotoLibraryTest : public tabulink::test::TempHomeTest {
protected:
    // Authorization is set before anything reads the library. The folder variable is removed so a
    // default PhotoLibrary uses the folder under the temporary home, and folder names that same
    // path so fixtures land where it looks.
    void SetUp() override {
        TempHomeTest::SetUp();
        PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::Authorized);
        ::unsetenv(PhotoLibrary::kFolderEnvironment);
        folder = home() / "Library" / "Photos";
    }
    // Resets the static authorization status and the shared device, whose screen size one test
    // changes, so later tests see neither.
    void TearDown() override {
        PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::NotDetermined);
        pf::Device::shared().reset();
    }

    // Collects the file names of a group's assets in the order assets() returns them, so an
    // album's contents and order can be compared as one vector.
    std::vector<std::string> names(const pf::photos::AssetsGroup& g) {
        std::vector<std::string> out;
        for (const auto& a : g.assets()) out.push_back(a->fileName());
        return out;
    }

    std::filesystem::path folder;
};

}  // namespace

// Builds a tree with mixed-case extensions, a non-image file, hidden files and folders, a nested
// folder, an empty folder, and links to a folder and to a file. Only three groups come back: the
// top folder as Camera Roll, then sub-folders by name. Deeper, .Secret and Linked are not groups,
// and notes.txt, .hidden.jpg and link.jpg are in no album shown.
TEST_F(PhotoLibraryTest, AlbumsAreTheFolderAndItsSubFolders) {
    writeJpegPhoto(folder / "IMG_0002.JPG", 4, 4);
    writeJpegPhoto(folder / "IMG_0001.jpg", 4, 4);
    writeBytes(folder / "notes.txt", "not a photo");
    writeBytes(folder / ".hidden.jpg", "hidden");
    writeJpegPhoto(folder / "Trips" / "b.png", 4, 4);  // named .png, holds a JPEG: listed by name
    writeJpegPhoto(folder / "Trips" / "a.jpeg", 4, 4);
    writeJpegPhoto(folder / "Trips" / "Deeper" / "c.jpg", 4, 4);
    writeJpegPhoto(folder / ".Secret" / "d.jpg", 4, 4);
    std::filesystem::create_directories(folder / "Empty");
    std::filesystem::create_symlink(folder / "Trips", folder / "Linked");
    std::filesystem::create_symlink(folder / "IMG_0001.jpg", folder / "link.jpg");

    pf::Error error;
    auto groups = PhotoLibrary().groups(&error);
    ASSERT_TRUE(groups) << error.localizedDescription;
    ASSERT_EQ(groups->size(), 3u);
    EXPECT_EQ((*groups)[0]->name(), "Camera Roll");
    // Sorted by name, not by the order written: IMG_0001.jpg comes first though IMG_0002.JPG was
    // written first.
    EXPECT_EQ(names(*(*groups)[0]), (std::vector<std::string>{"IMG_0001.jpg", "IMG_0002.JPG"}));
    EXPECT_EQ((*groups)[1]->name(), "Empty");
    EXPECT_EQ((*groups)[1]->numberOfAssets(), 0);
    // An empty album has no poster, so posterAsset() gives nullptr rather than failing.
    EXPECT_EQ((*groups)[1]->posterAsset(), nullptr);
    EXPECT_EQ((*groups)[2]->name(), "Trips");
    EXPECT_EQ(names(*(*groups)[2]), (std::vector<std::string>{"a.jpeg", "b.png"}));
    // Of the two photos in Trips, the poster is the later one in name order, not the first.
    EXPECT_EQ((*groups)[2]->posterAsset()->fileName(), "b.png");
    // A reference is the album name, a slash and the file name, the same form assetForReference()
    // accepts below.
    EXPECT_EQ((*groups)[2]->assets()[0]->reference(), "Trips/a.jpeg");

    std::vector<std::string> reversed;
    (*groups)[0]->enumerateAssets(true, [&](const auto& a, std::size_t i, bool& stop) {
        reversed.push_back(a->fileName() + "@" + std::to_string(i));
        stop = true;  // the first one only
    });
    EXPECT_EQ(reversed, (std::vector<std::string>{"IMG_0002.JPG@1"}));
}

TEST_F(PhotoLibraryTest, AMissingFolderIsAnEmptyLibrary) {
    // A folder that does not exist still reads without error and gives one group with no assets.
    auto groups = PhotoLibrary(home() / "nowhere").groups();
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 1u);
    EXPECT_EQ(groups->front()->numberOfAssets(), 0);
}

TEST_F(PhotoLibraryTest, TheFolderComesFromTheEnvironmentOrTheHome) {
    // With the variable unset, the default is Photos under the sandbox library folder. A set
    // variable overrides it, and an empty value counts as unset.
    EXPECT_EQ(PhotoLibrary::defaultFolder(), pf::Sandbox::library() / "Photos");
    ::setenv(PhotoLibrary::kFolderEnvironment, (home() / "Pictures").c_str(), 1);
    EXPECT_EQ(PhotoLibrary().folder(), home() / "Pictures");
    ::setenv(PhotoLibrary::kFolderEnvironment, "", 1);
    EXPECT_EQ(PhotoLibrary::defaultFolder(), pf::Sandbox::library() / "Photos");
    ::unsetenv(PhotoLibrary::kFolderEnvironment);
}

// Three photos in two albums: a.jpg is in both, b.jpg only in Trips.
TEST_F(PhotoLibraryTest, ReferencesNameOnePhoto) {
    writeJpegPhoto(folder / "a.jpg", 4, 4);
    writeJpegPhoto(folder / "Trips" / "a.jpg", 4, 4);
    writeJpegPhoto(folder / "Trips" / "b.jpg", 4, 4);
    PhotoLibrary library;
    const struct {
        const char* reference;
        const char* album;  // nullptr: not found
    } cases[] = {
        {"Camera Roll/a.jpg", "Camera Roll"},
        {"Trips/a.jpg", "Trips"},
        {"b.jpg", "Trips"},  // only one album has it
        {"a.jpg", nullptr},  // two have it
        {"Trips/c.jpg", nullptr},
        {"Nowhere/a.jpg", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        pf::Error error;
        // A bare file name is searched across every album and must match exactly one. An album
        // prefix limits the search to that album. Each failure, the empty reference included,
        // reports kPhotoLibraryAssetNotFound.
        auto asset = library.assetForReference(c.reference, &error);
        if (c.album) {
            ASSERT_TRUE(asset) << error.localizedDescription;
            EXPECT_EQ(asset->albumName(), c.album);
        } else {
            EXPECT_FALSE(asset);
            EXPECT_EQ(error.code, pf::photos::kPhotoLibraryAssetNotFound);
        }
    }
}

// Each status is set in turn against the same photo. The static status carries from one case to
// the next, and TearDown restores it.
TEST_F(PhotoLibraryTest, RefusedAccessFailsEveryRead) {
    writeJpegPhoto(folder / "a.jpg", 4, 4);
    const struct {
        AuthorizationStatus status;
        long code;  // 0: readable
    } cases[] = {
        {AuthorizationStatus::NotDetermined, 0},
        {AuthorizationStatus::Authorized, 0},
        {AuthorizationStatus::Restricted, pf::photos::kPhotoLibraryAccessRestricted},
        {AuthorizationStatus::Denied, pf::photos::kPhotoLibraryAccessDenied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(PhotoLibrary::nameOfAuthorizationStatus(c.status));
        PhotoLibrary::setAuthorizationStatus(c.status);
        EXPECT_EQ(PhotoLibrary::authorizationStatus(), c.status);
        pf::Error error;
        // NotDetermined reads like Authorized. Restricted and Denied fail both groups() and
        // assetForReference(), each with its own code in the photo library domain.
        const bool read = PhotoLibrary().groups(&error).has_value();
        EXPECT_EQ(read, c.code == 0);
        EXPECT_EQ(PhotoLibrary().assetForReference("a.jpg", &error) != nullptr, c.code == 0);
        if (c.code) {
            EXPECT_EQ(error.domain, pf::photos::kPhotoLibraryErrorDomain);
            EXPECT_EQ(error.code, c.code);
        }
    }
}

// Each status name round-trips, DENIED shows names match regardless of case, and an unknown name
// gives std::nullopt.
TEST_F(PhotoLibraryTest, StatusNamesReadBack) {
    for (auto s : {AuthorizationStatus::NotDetermined, AuthorizationStatus::Restricted, AuthorizationStatus::Denied,
                   AuthorizationStatus::Authorized})
        EXPECT_EQ(PhotoLibrary::authorizationStatusNamed(PhotoLibrary::nameOfAuthorizationStatus(s)), s);
    EXPECT_EQ(PhotoLibrary::authorizationStatusNamed("DENIED"), AuthorizationStatus::Denied);
    EXPECT_EQ(PhotoLibrary::authorizationStatusNamed("maybe"), std::nullopt);
}

// The screen is 375 by 667. Each image keeps its shape with its long side scaled to 667: 2000 x
// 1000 times 667/2000 gives 667 x 333.5, rounded to 334. Both results also fit the short side of
// 375.
TEST_F(PhotoLibraryTest, FullScreenImageFitsTheScreenEitherWayRound) {
    pf::Device::shared().setScreenSize({375, 667});
    writeJpegPhoto(folder / "wide.jpg", 2000, 1000);
    writeJpegPhoto(folder / "tall.jpg", 300, 1200);
    writeJpegPhoto(folder / "small.jpg", 200, 100);
    // A 100 by 50 image split red and blue, saved as JPEG and tagged with orientation 6. The
    // expected 50 by 100 result has its sides swapped.
    writeBytes(folder / "turned.jpg", withExifOrientation(splitImage(100, 50, kRed, kBlue)->jpegRepresentation(1).value(), 6));
    const struct {
        const char* name;
        pf::ui::Size size;
    } cases[] = {
        {"wide.jpg", {667, 334}},   // long side to the screen's long side
        {"tall.jpg", {167, 667}},   // 300 x 1200 by 667 / 1200
        {"small.jpg", {200, 100}},  // never enlarged
        {"turned.jpg", {50, 100}},  // upright
    };
    PhotoLibrary library;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto asset = library.assetForReference(c.name);
        ASSERT_TRUE(asset);
        pf::Error error;
        auto image = asset->defaultRepresentation().fullScreenImage(&error);
        ASSERT_TRUE(image) << error.localizedDescription;
        EXPECT_EQ(image->size(), c.size);
        // Every result is drawn upright, so the orientation is Up even for the turned photo.
        EXPECT_EQ(image->imageOrientation(), pf::photos::ImageOrientation::Up);
    }
    auto turned = library.assetForReference("turned.jpg")->defaultRepresentation().fullScreenImage();
    EXPECT_GT(turned->pixelAt(25, 10).r, 240);  // red on top after the clockwise turn
    EXPECT_LT(turned->pixelAt(25, 10).b, 20);
    // The representation of an unscaled photo still reports a size above zero.
    EXPECT_GT(library.assetForReference("small.jpg")->defaultRepresentation().size(), 0u);
}

// The file is listed by its name alone. The bad content shows only when the full-screen image is
// decoded, and the failure is in the image error domain, not the photo library's.
TEST_F(PhotoLibraryTest, ABrokenPhotoGivesAnErrorWhenOpened) {
    writeBytes(folder / "broken.jpg", "\xFF\xD8\xFF garbage");
    auto asset = PhotoLibrary().assetForReference("broken.jpg");
    ASSERT_TRUE(asset);  // listed by its name
    pf::Error error;
    EXPECT_FALSE(asset->defaultRepresentation().fullScreenImage(&error));
    EXPECT_EQ(error.domain, pf::photos::kImageErrorDomain);
}
