#pragma once

#include <memory>
#include <vector>

namespace pf::photos {
class Asset;
}

class MPAssetPickerController;

// What the photo multi-picker tells the screen that presented it; that
// screen closes the picker. Each operation is optional (empty here).
class MPAssetPickerControllerDelegate {
public:
    virtual ~MPAssetPickerControllerDelegate() = default;
    // Done: the photos picked, in the order they were picked.
    virtual void assetPickerController_didFinishPickingMediaWithAssets(
        MPAssetPickerController& picker, const std::vector<std::shared_ptr<const pf::photos::Asset>>& assets) {
        (void)picker;
        (void)assets;
    }
    virtual void assetPickerControllerDidCancel(MPAssetPickerController& picker) { (void)picker; }
    // A pick was refused: the limit is reached.
    virtual void assetPickerControllerDidLimitSelection(MPAssetPickerController& picker) { (void)picker; }
};
