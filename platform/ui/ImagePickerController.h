#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/photos/Image.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoPicking.h"

namespace pf::photos {
class Asset;
class PhotoLibrary;
}

namespace pf::ui {

class ImagePickerController;

enum class ImagePickerControllerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// The media type of a picked photo.
inline constexpr const char* kImagePickerMediaTypeImage = "public.image";

// What the picker hands over for a picked photo.
struct ImagePickerMediaInfo {
    std::string mediaType;                                   // kImagePickerMediaTypeImage
    std::shared_ptr<const pf::photos::Image> originalImage;  // the photo as stored
    // With editing allowed: the photo as the user accepted it (here the
    // whole photo: there is no cropping gesture); null otherwise.
    std::shared_ptr<const pf::photos::Image> editedImage;
    Rect cropRect;                        // the part taken, in the original's pixels
    std::filesystem::path referencePath;  // the photo's file in the library
};

// What the image picker tells the screen that presented it. The screen
// closes the picker; a delegate that does not answer an operation gets the
// platform's default, which closes the picker.
class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerController_didFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                     const ImagePickerMediaInfo& info);
    virtual void imagePickerControllerDidCancel(ImagePickerController& picker);
};

// The platform's image picker: presented modally, it lists the photo
// library's albums ("Photos", with Cancel), then an album's photos; a tap on
// a photo picks it. With the source SavedPhotosAlbum it opens on the
// Camera Roll. While the photo library's authorisation status is Restricted
// or Denied it says so and offers only Cancel. A photo that cannot be
// decoded is not handed over: an alert says why.
//
// The delegate hears once per presentation: a pick or a cancel. Without a
// delegate the picker closes itself.
//
// Scripts pick through PhotoPicking (the driver's pick-photo): by reference
// or by index in the library's order (album by album, as listed).
//
// Thread safety: main thread only.
class ImagePickerController : public NavigationController, public PhotoPicking {
public:
    // Only the photo library and the saved photos exist here; a device
    // without a camera has no camera source.
    static bool isSourceTypeAvailable(ImagePickerControllerSourceType type);

    // Over the library in its default folder.
    ImagePickerController();

    ImagePickerControllerSourceType sourceType() const { return sourceType_; }
    // An unavailable source is refused (logged; the source stays). Set it
    // before presenting the picker: it starts the picker's screens afresh.
    void setSourceType(ImagePickerControllerSourceType type);
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows) { allowsEditing_ = allows; }

    std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<const pf::photos::PhotoLibrary>& library() const { return library_; }
    void setLibrary(std::shared_ptr<const pf::photos::PhotoLibrary> library);

    // PhotoPicking. They fail while the picker is not on screen, has
    // finished already, or the library refuses access.
    bool userPickPhoto(const std::string& reference, std::string& error) override;
    bool userPickPhotoAtIndex(int index, std::string& error) override;
    // The user taps Cancel; false when the picker is not on screen.
    bool userCancel();

    // The picker's screens report here.
    void pickAsset(const std::shared_ptr<const pf::photos::Asset>& asset, std::string* failure = nullptr);
    void cancelPicking();

    void viewWillAppear(bool animated) override;

private:
    bool onScreen(std::string& error) const;

    ImagePickerControllerSourceType sourceType_ = ImagePickerControllerSourceType::PhotoLibrary;
    bool allowsEditing_ = false;
    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
    std::shared_ptr<const pf::photos::PhotoLibrary> library_;
    bool finished_ = false;  // a photo was picked or the user cancelled since the picker appeared
};

}  // namespace pf::ui
