#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableViewController.h"
#include "shell/ui/MPAssetsTableViewCellDelegate.h"

namespace pf::photos {
class AssetsGroup;
}
class MPAssetPickerState;
class MPAssetWrapper;

// The photo grid of one album: as many photos to a row as 79-point columns
// fit the width, newest first; each tap picks or unpicks a photo (refused at
// the selection limit, which the delegate hears of). Done ends the run.
//
// The photos are fetched on a background queue and added on the main
// thread; the table reloads when all are there, and once 0.5 seconds after
// the fetch starts.
//
// Thread safety: main thread only (the fetch hands over to it).
class MPAssetTableViewController : public pf::ui::TableViewController, public MPAssetsTableViewCellDelegate {
public:
    static constexpr double kRowHeight = 79;
    static constexpr double kColumnWidth = 79;
    static constexpr const char* kCellIdentifier = "MPAssetCell";
    static constexpr double kEarlyReloadSeconds = 0.5;

    MPAssetTableViewController();

    std::shared_ptr<MPAssetPickerState> assetPickerState() const { return assetPickerState_.lock(); }
    void setAssetPickerState(std::weak_ptr<MPAssetPickerState> state) { assetPickerState_ = std::move(state); }
    std::shared_ptr<const pf::photos::AssetsGroup> assetsGroup() const { return assetsGroup_.lock(); }
    void setAssetsGroup(std::weak_ptr<const pf::photos::AssetsGroup> group) { assetsGroup_ = std::move(group); }
    const std::vector<std::shared_ptr<MPAssetWrapper>>& fetchedAssets() const { return fetchedAssets_; }

    // The content width divided by 79, rounded down, at least 1.
    std::size_t assetsPerRow();

    // The user taps the photo at `index` of fetchedAssets (scrolled to first);
    // false with the reason when there is none.
    bool userTapAssetAtIndex(std::size_t index, std::string& error);
    // The index of the photo named "Album/name.jpg" or "name.jpg".
    bool indexOfAsset(const std::string& reference, std::size_t& index, std::string& error) const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(pf::ui::InterfaceOrientation orientation, double duration) override;
    unsigned supportedInterfaceOrientations() const override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;

    bool assetsTableViewCell_shouldSelectAssetAtColumn(MPAssetsTableViewCell& cell, std::size_t column) override;
    void assetsTableViewCell_didSelectAsset_atColumn(MPAssetsTableViewCell& cell, bool selected,
                                                     std::size_t column) override;

private:
    void fetchAssets();
    void doneAction();
    // The wrapper at `column` of the cell's row; null when there is none.
    std::shared_ptr<MPAssetWrapper> wrapperAt(MPAssetsTableViewCell& cell, std::size_t column);

    std::weak_ptr<MPAssetPickerState> assetPickerState_;
    std::weak_ptr<const pf::photos::AssetsGroup> assetsGroup_;
    std::vector<std::shared_ptr<MPAssetWrapper>> fetchedAssets_;
};
