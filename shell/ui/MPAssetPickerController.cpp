/*
 * Wraps the album list and the photo grid in a navigation stack and turns changes of the shared
 * MPAssetPickerState into delegate calls. The picker owns the state, which assetPickerState()
 * makes on first use, and hands it to its root album list at construction; the screens beneath set
 * its phase and selection. While on screen the picker observes the state: it caches selectedCount
 * and forwards Done, Cancel and a refused pick to the delegate. The scripting entry points find
 * the open photo grid and tap a photo through it.
 */
#include "shell/ui/MPAssetPickerController.h"

#include <cassert>

#include "platform/foundation/Threads.h"
#include "platform/photos/PhotoLibrary.h"
#include "shell/ui/MPAlbumTableViewController.h"
#include "shell/ui/MPAssetPickerState.h"
#include "shell/ui/MPAssetTableViewController.h"

MPAssetPickerController::MPAssetPickerController(std::shared_ptr<const pf::photos::PhotoLibrary> assetsLibrary)
    : NavigationController(std::make_shared<MPAlbumTableViewController>()) {
    // commonInit reaches the album list as the first of viewControllers(), so it must run after
    // the base constructor has set that root.
    commonInit();
    setAssetsLibrary(std::move(assetsLibrary));
}

std::shared_ptr<MPAssetPickerController> MPAssetPickerController::initWithDelegate(
    std::weak_ptr<MPAssetPickerControllerDelegate> delegate) {
    // There is no library yet: it must be set before the album list's view loads, or that list
    // stays empty.
    auto picker = std::make_shared<MPAssetPickerController>(nullptr);
    picker->setDelegate(std::move(delegate));
    return picker;
}

void MPAssetPickerController::commonInit() {
    auto albums = std::static_pointer_cast<MPAlbumTableViewController>(viewControllers().front());
    albums->setAssetPickerState(assetPickerState());
}

void MPAssetPickerController::setAssetsLibrary(std::shared_ptr<const pf::photos::PhotoLibrary> library) {
    assetPickerState()->setAssetsLibrary(std::move(library));
}

std::shared_ptr<MPAssetPickerState> MPAssetPickerController::assetPickerState() {
    if (!assetPickerState_) assetPickerState_ = std::make_shared<MPAssetPickerState>();
    return assetPickerState_;
}

void MPAssetPickerController::setSelectionLimit(std::int64_t limit) {
    // An unchanged limit is not passed on; the picker and the state both start at 0, meaning no
    // limit.
    if (limit == selectionLimit_) return;
    selectionLimit_ = limit;
    assetPickerState()->setSelectionLimit(limit);
}

std::vector<MPAssetPickerController::Asset> MPAssetPickerController::selectedAssets() {
    return assetPickerState()->selectedAssets();
}

void MPAssetPickerController::viewWillAppear(bool animated) {
    NavigationController::viewWillAppear(animated);
    // Saved so that viewWillDisappear can restore it.
    originalStatusBarStyle_ = pf::ui::Application::shared().statusBarStyle();
    std::weak_ptr<MPAssetPickerController> weak = std::static_pointer_cast<MPAssetPickerController>(shared_from_this());
    // Removed first, so appearing again does not register a second observer.
    assetPickerState()->removeObserver(observerKey());
    assetPickerState()->addObserver(weak_from_this(), [weak](const std::string& keyPath, MPAssetPickerState& object) {
        if (auto me = weak.lock()) me->observeValueForKeyPath(keyPath, object);
    });
}

void MPAssetPickerController::viewWillDisappear(bool animated) {
    NavigationController::viewWillDisappear(animated);
    pf::ui::Application::shared().setStatusBarStyle(originalStatusBarStyle_, true);
    assetPickerState()->removeObserver(observerKey());
}

void MPAssetPickerController::observeValueForKeyPath(const std::string& keyPath, MPAssetPickerState& object) {
    assert(pf::isMainThread());
    // Changes from any state object other than its own are ignored.
    if (&object != assetPickerState_.get()) return;
    if (keyPath == "selectedCount") {
        // The count is cached even when no delegate is set.
        selectedCount_ = object.selectedCount();
        return;
    }
    if (keyPath != "state") return;
    auto keep = shared_from_this();  // the delegate may let go of the picker
    auto d = delegate();
    if (!d) return;
    // Only the cancelled, done and limit-reached phases reach the delegate; new, picking an album
    // and picking photos stay silent. On Done the delegate gets a copy of the picked photos in
    // picking order.
    switch (object.state()) {
    case MPAssetPickerState::kStateCancelled:
        d->assetPickerControllerDidCancel(*this);
        break;
    case MPAssetPickerState::kStateDone:
        d->assetPickerController_didFinishPickingMediaWithAssets(*this, object.selectedAssets());
        break;
    case MPAssetPickerState::kStateSelectionLimitReached:
        d->assetPickerControllerDidLimitSelection(*this);
        break;
    default:
        break;
    }
}

bool MPAssetPickerController::shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation orientation) const {
    return orientation != pf::ui::InterfaceOrientation::PortraitUpsideDown;
}

unsigned MPAssetPickerController::supportedInterfaceOrientations() const {
    return pf::ui::orientationmask::AllButUpsideDown;
}

namespace {

std::shared_ptr<MPAssetTableViewController> gridOnScreen(const MPAssetPickerController& picker, std::string& error) {
    // Scripted picks need the picker both presented and visible.
    if (!picker.presentingViewController() || !picker.isVisible()) {
        error = "the photo picker is not on screen";
        return nullptr;
    }
    // If the album list is on top, no grid is open yet.
    auto grid = std::dynamic_pointer_cast<MPAssetTableViewController>(picker.topViewController());
    if (!grid) error = "no album is open: tap one first";
    return grid;
}

}  // namespace

bool MPAssetPickerController::userPickPhoto(const std::string& reference, std::string& error) {
    auto grid = gridOnScreen(*this, error);
    std::size_t index = 0;
    // Stops at the first failure and leaves that step's message in error; index is only meaningful
    // once indexOfAsset has succeeded.
    return grid && grid->indexOfAsset(reference, index, error) && grid->userTapAssetAtIndex(index, error);
}

bool MPAssetPickerController::userPickPhotoAtIndex(int index, std::string& error) {
    auto grid = gridOnScreen(*this, error);
    if (!grid) return false;
    // Scripts count from 1, so index 1 taps the grid's photo 0.
    if (index < 1) {
        error = "photos are counted from 1";
        return false;
    }
    return grid->userTapAssetAtIndex(static_cast<std::size_t>(index - 1), error);
}
