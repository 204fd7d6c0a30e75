#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pf::photos {
class Asset;
class PhotoLibrary;
}

// The shared state of one run of the photo multi-picker: its phase, the
// photos picked (in the order picked, each once), the library and the
// limit. The picker observes "state" and "selectedCount": each set of them
// tells every observer, with the key, after the change.
//
// Thread safety: main thread only.
class MPAssetPickerState {
public:
    using Asset = std::shared_ptr<const pf::photos::Asset>;
    using Observer = std::function<void(const std::string& keyPath, MPAssetPickerState& object)>;

    static constexpr std::int32_t kStateNew = 0;
    static constexpr std::int32_t kStatePickingAlbum = 1;   // setting it empties the selection
    static constexpr std::int32_t kStatePickingAssets = 2;
    static constexpr std::int32_t kStateSelectionLimitReached = 3;
    static constexpr std::int32_t kStateDone = 4;
    static constexpr std::int32_t kStateCancelled = 5;

    std::int32_t state() const { return state_; }
    void setState(std::int32_t state);

    // The picked photos in picking order.
    const std::vector<Asset>& selectedAssetsSet() const { return selectedAssetsSet_; }
    // A copy of them.
    std::vector<Asset> selectedAssets() const { return selectedAssetsSet_; }
    std::size_t selectedCount() const { return selectedCount_; }
    void setSelectedCount(std::size_t count);
    // Adds the photo (once) or removes it, then sets the count.
    void changeSelectionState(bool selected, const Asset& asset);

    const std::shared_ptr<const pf::photos::PhotoLibrary>& assetsLibrary() const { return assetsLibrary_; }
    void setAssetsLibrary(std::shared_ptr<const pf::photos::PhotoLibrary> library) { assetsLibrary_ = std::move(library); }
    // 0: no limit.
    std::int64_t selectionLimit() const { return selectionLimit_; }
    void setSelectionLimit(std::int64_t limit) { selectionLimit_ = limit; }

    // `fn` hears every change while `owner` lives, until removed.
    void addObserver(std::weak_ptr<const void> owner, Observer fn);
    void removeObserver(const void* owner);

private:
    void notify(const std::string& keyPath);

    std::int32_t state_ = kStateNew;
    std::vector<Asset> selectedAssetsSet_;
    std::size_t selectedCount_ = 0;
    std::shared_ptr<const pf::photos::PhotoLibrary> assetsLibrary_;
    std::int64_t selectionLimit_ = 0;
    std::vector<std::pair<std::weak_ptr<const void>, Observer>> observers_;
};
