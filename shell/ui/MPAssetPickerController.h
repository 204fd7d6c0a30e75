#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoPicking.h"
#include "shell/ui/MPAssetPickerControllerDelegate.h"

namespace pf::photos {
class Asset;
class PhotoLibrary;
}
class MPAssetPickerState;

// The photo multi-picker: a modal stack of the album list and an album's
// photo grid over the photo library, where the user picks several photos of
// one album and taps Done (or Cancel). The delegate hears the end of the
// run (the picked photos in picking order, or the cancel) and any pick
// refused at the selection limit; it closes the picker, which never closes
// itself.
//
// Scripts pick through PhotoPicking (the driver's pick-photo): in the album
// on screen, by name or by number (from 1, newest first); like a tap, it
// unpicks a photo picked already.
//
// Thread safety: main thread only.
class MPAssetPickerController : public pf::ui::NavigationController, public pf::ui::PhotoPicking {
public:
    using Asset = std::shared_ptr<const pf::photos::Asset>;

    explicit MPAssetPickerController(std::shared_ptr<const pf::photos::PhotoLibrary> assetsLibrary);
    // A picker without a library yet, with `delegate`.
    static std::shared_ptr<MPAssetPickerController> initWithDelegate(std::weak_ptr<MPAssetPickerControllerDelegate> delegate);

    std::shared_ptr<MPAssetPickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MPAssetPickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void setAssetsLibrary(std::shared_ptr<const pf::photos::PhotoLibrary> library);
    // Made on first use; lives as long as the picker.
    std::shared_ptr<MPAssetPickerState> assetPickerState();
    std::int64_t selectionLimit() const { return selectionLimit_; }
    // 0: no limit.
    void setSelectionLimit(std::int64_t limit);
    std::vector<Asset> selectedAssets();
    std::size_t selectedCount() const { return selectedCount_; }
    pf::ui::StatusBarStyle originalStatusBarStyle() const { return originalStatusBarStyle_; }

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // A change of the state's "state" or "selectedCount".
    void observeValueForKeyPath(const std::string& keyPath, MPAssetPickerState& object);
    bool shouldAutorotateToInterfaceOrientation(pf::ui::InterfaceOrientation orientation) const;
    unsigned supportedInterfaceOrientations() const override;

    bool userPickPhoto(const std::string& reference, std::string& error) override;
    bool userPickPhotoAtIndex(int index, std::string& error) override;

private:
    void commonInit();
    const void* observerKey() const { return static_cast<const pf::ui::ViewController*>(this); }

    std::shared_ptr<MPAssetPickerState> assetPickerState_;
    std::weak_ptr<MPAssetPickerControllerDelegate> delegate_;
    std::size_t selectedCount_ = 0;
    std::int64_t selectionLimit_ = 0;
    pf::ui::StatusBarStyle originalStatusBarStyle_ = pf::ui::StatusBarStyle::Default;
};
