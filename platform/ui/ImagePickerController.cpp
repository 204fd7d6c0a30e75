/*
 * Implements the picker as a navigation controller whose screens are PickerListScreen tables: the
 * root lists the library's albums, and a pushed screen lists one album's photos, both reread from
 * the library each time they appear. A tap on a photo calls the picker's pickAsset and the Cancel
 * item calls cancelPicking; the scripted userPickPhoto, userPickPhotoAtIndex and userCancel reach
 * the same two methods once onScreen confirms the picker is shown and not finished. The finished_
 * flag, cleared in viewWillAppear and set by a successful pick or a cancel, lets the delegate hear
 * at most one of them per presentation; without a delegate the picker dismisses itself.
 */
#include "platform/ui/ImagePickerController.h"

#include <cassert>
#include <optional>

#include "platform/foundation/Log.h"
#include "platform/foundation/Threads.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/Window.h"

namespace pf::ui {
namespace {

using pf::photos::Asset;
using pf::photos::AssetsGroup;

constexpr const char* kNoAccessText =
    "This app does not have access to your photos. You can allow access in the device's settings.";

// One screen of the picker: the albums (no album name), or the photos of
// one album. What it lists is read afresh each time it appears.
class PickerListScreen : public TableViewController {
public:
    explicit PickerListScreen(std::optional<std::string> album)
        : TableViewController(TableViewStyle::Plain), album_(std::move(album)) {}

    void viewDidLoad() override {
        TableViewController::viewDidLoad();
        // The album list is titled "Photos"; an album's screen takes the album's name.
        setTitle(album_ ? *album_ : "Photos");
        // shared_from_this yields the base type, so it is cast back to this class for the Cancel
        // item's target.
        auto self = std::static_pointer_cast<PickerListScreen>(shared_from_this());
        navigationItem().rightBarButtonItem =
            BarButtonItem::create(BarButtonSystemItem::Cancel, self, &PickerListScreen::cancelTapped);
    }

    void viewWillAppear(bool animated) override {
        TableViewController::viewWillAppear(animated);
        // Rereading on every appearance, not once at load, keeps the lists current when coming
        // back from an album's screen.
        refresh();
    }

    int numberOfRowsInSection(TableView&, int) override {
        // The table has one list per screen: the album's photos, or the albums.
        return static_cast<int>(album_ ? assets_.size() : groups_.size());
    }

    std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& path) override {
        const char* id = album_ ? "PickerPhoto" : "PickerAlbum";
        auto cell = table.dequeueReusableCell(id);
        // Value1 cells have a detail label, which the album list fills with each album's photo
        // count.
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, id);
        const auto row = static_cast<std::size_t>(path.row);
        if (album_) {
            cell->textLabel()->setText(assets_[row]->fileName());
            // The accessory is set on every pass because a dequeued cell keeps whatever it had.
            cell->setAccessoryType(TableViewCellAccessoryType::None);
        } else {
            cell->textLabel()->setText(groups_[row]->name());
            cell->detailTextLabel()->setText(std::to_string(groups_[row]->numberOfAssets()));
            cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        }
        return cell;
    }

    void didSelectRow(TableView& table, const IndexPath& path) override {
        table.deselectRow(path, true);
        const auto row = static_cast<std::size_t>(path.row);
        if (!album_) {
            // The pushed screen gets only the album's name and finds the album again by that name
            // in its own refresh.
            if (row < groups_.size() && navigationController())
                navigationController()->pushViewController(std::make_shared<PickerListScreen>(groups_[row]->name()), true);
            return;
        }
        if (row < assets_.size()) {
            // picker() is null when this screen is not inside an ImagePickerController; the tap
            // then does nothing.
            if (auto* p = picker()) p->pickAsset(assets_[row]);
        }
    }

private:
    // Null unless the enclosing navigation controller's dynamic type is ImagePickerController.
    ImagePickerController* picker() const { return dynamic_cast<ImagePickerController*>(navigationController()); }

    void cancelTapped() {
        if (auto* p = picker()) p->cancelPicking();
    }

    void refresh() {
        // Both lists are emptied first, so a refused read or an album no longer found shows an
        // empty table, not the previous rows.
        groups_.clear();
        assets_.clear();
        std::string message;
        ImagePickerController* p = picker();
        if (p && p->library()) {
            pf::Error error;
            auto groups = p->library()->groups(&error);
            // Any null result from groups() is shown as the no-access text, whatever the error
            // says.
            if (!groups) {
                message = kNoAccessText;
            } else if (album_) {
                // The first group with the album's name wins; when none matches, assets_ stays
                // empty.
                for (const auto& g : *groups)
                    if (g->name() == *album_) {
                        assets_ = g->assets();
                        break;
                    }
            } else {
                groups_ = std::move(*groups);
            }
        }
        auto table = tableView();
        if (!message.empty()) {
            // A label 88 points tall across the table's width, with numberOfLines 0 so the message
            // wraps.
            auto label = std::make_shared<Label>(Rect{0, 0, table->bounds().width(), 88});
            label->setNumberOfLines(0);
            label->setText(message);
            table->setTableHeaderView(label);
        } else {
            // Removing the header after a good read clears a message left by an earlier refusal.
            table->setTableHeaderView(nullptr);
        }
        table->reloadData();
    }

    std::optional<std::string> album_;
    std::vector<std::shared_ptr<const AssetsGroup>> groups_;
    AssetsGroup::Assets assets_;
};

}  // namespace

void ImagePickerControllerDelegate::imagePickerController_didFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                                       const ImagePickerMediaInfo&) {
    // Both default answers just close the picker.
    picker.dismissViewController(true);
}

void ImagePickerControllerDelegate::imagePickerControllerDidCancel(ImagePickerController& picker) {
    picker.dismissViewController(true);
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType type) {
    // Camera is never reported available.
    return type == ImagePickerControllerSourceType::PhotoLibrary ||
           type == ImagePickerControllerSourceType::SavedPhotosAlbum;
}

// The root screen is the album list; the library is a default-constructed PhotoLibrary.
ImagePickerController::ImagePickerController()
    : NavigationController(std::make_shared<PickerListScreen>(std::nullopt)),
      library_(std::make_shared<const pf::photos::PhotoLibrary>()) {}

void ImagePickerController::setSourceType(ImagePickerControllerSourceType type) {
    if (!isSourceTypeAvailable(type)) {
        pf::log(pf::LogLevel::Error, "image picker: this device has no such source; the picker keeps its source");
        return;
    }
    // The same source again returns early, so the screens and where the user has navigated are
    // kept.
    if (type == sourceType_) return;
    sourceType_ = type;
    // The saved photos open on the Camera Roll, with the albums behind it.
    std::vector<std::shared_ptr<ViewController>> screens{std::make_shared<PickerListScreen>(std::nullopt)};
    // The stack is album list then Camera Roll, so the picker opens on the Camera Roll and Back
    // leads to the albums.
    if (type == ImagePickerControllerSourceType::SavedPhotosAlbum)
        screens.push_back(std::make_shared<PickerListScreen>(std::string(pf::photos::PhotoLibrary::kCameraRollName)));
    setViewControllers(std::move(screens), false);
}

void ImagePickerController::setLibrary(std::shared_ptr<const pf::photos::PhotoLibrary> library) {
    // A null library is ignored, so library_ stays non-null for the user-pick methods, which
    // dereference it without a check.
    if (library) library_ = std::move(library);
}

void ImagePickerController::viewWillAppear(bool animated) {
    NavigationController::viewWillAppear(animated);
    // Shown (again): one pick or cancel per presentation.
    finished_ = false;
}

bool ImagePickerController::onScreen(std::string& error) const {
    // Presented over a screen, or the content of a popover (its window's root).
    bool shown = presentingViewController() != nullptr;
    // A picker that is some window's root controller, as in a popover, counts as shown even with
    // no presenting controller.
    for (const Window* w : Application::shared().windows())
        if (w->rootViewController().get() == this) shown = true;
    // Finished, not presented and not visible all give the same message.
    if (finished_ || !shown || !isVisible()) {
        error = "the image picker is not on screen";
        return false;
    }
    return true;
}

bool ImagePickerController::userPickPhoto(const std::string& reference, std::string& error) {
    assert(pf::isMainThread());
    if (!onScreen(error)) return false;
    pf::Error libraryError;
    auto asset = library_->assetForReference(reference, &libraryError);
    if (!asset) {
        error = libraryError.localizedDescription;
        return false;
    }
    // pickAsset can fail without finishing (an undecodable photo) and writes the reason to error;
    // returning finished_ reports that as false.
    pickAsset(asset, &error);
    return finished_;
}

bool ImagePickerController::userPickPhotoAtIndex(int index, std::string& error) {
    assert(pf::isMainThread());
    if (!onScreen(error)) return false;
    pf::Error libraryError;
    auto all = library_->allAssets(&libraryError);
    if (!all) {
        error = libraryError.localizedDescription;
        return false;
    }
    // The index counts from 1: with 5 photos, 3 picks (*all)[2], while 0 or 6 fails with "the
    // library has 5 photos; there is no photo 6".
    if (index < 1 || static_cast<std::size_t>(index) > all->size()) {
        error = "the library has " + std::to_string(all->size()) + " photos; there is no photo " + std::to_string(index);
        return false;
    }
    pickAsset((*all)[static_cast<std::size_t>(index - 1)], &error);
    return finished_;
}

bool ImagePickerController::userCancel() {
    // The reason is dropped; callers learn only true or false.
    std::string error;
    if (!onScreen(error)) return false;
    cancelPicking();
    return true;
}

void ImagePickerController::pickAsset(const std::shared_ptr<const pf::photos::Asset>& asset, std::string* failure) {
    assert(pf::isMainThread());
    // A null asset or a call after finishing is ignored without setting failure.
    if (finished_ || !asset) return;
    pf::Error error;
    std::shared_ptr<const pf::photos::Image> image = asset->defaultRepresentation().fullResolutionImage(&error);
    // An undecodable photo leaves finished_ false, so another photo can still be picked; the alert
    // shows the reason and failure carries it to scripted callers.
    if (!image) {
        const std::string reason = "This photo cannot be opened. " + error.localizedDescription;
        pf::log(pf::LogLevel::Warning, "image picker: " + reason);
        std::make_shared<AlertView>("", reason, std::weak_ptr<AlertViewDelegate>{}, "OK")->show();
        if (failure) *failure = reason;
        return;
    }
    // Set before the delegate is called, so a pick or cancel made from inside the delegate is
    // ignored.
    finished_ = true;
    ImagePickerMediaInfo info;
    info.mediaType = kImagePickerMediaTypeImage;
    info.originalImage = image;
    // With editing allowed, the edited image is the original itself, and the crop rectangle is the
    // whole photo: 3000 by 2000 pixels gives {0, 0, 3000, 2000}.
    if (allowsEditing_) info.editedImage = image;
    info.cropRect = {0, 0, double(image->pixelWidth()), double(image->pixelHeight())};
    info.referencePath = asset->path();
    // Held until the method returns, so this object outlives a delegate that releases it during
    // the call.
    auto keep = shared_from_this();  // the delegate may let go of the picker
    if (auto d = delegate()) d->imagePickerController_didFinishPickingMediaWithInfo(*this, info);
    else dismissViewController(true);
}

void ImagePickerController::cancelPicking() {
    assert(pf::isMainThread());
    // A second cancel, or a cancel after a pick, does nothing.
    if (finished_) return;
    finished_ = true;
    auto keep = shared_from_this();
    if (auto d = delegate()) d->imagePickerControllerDidCancel(*this);
    else dismissViewController(true);
}

}  // namespace pf::ui
