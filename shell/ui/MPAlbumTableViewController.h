#pragma once

#include <memory>
#include <vector>

#include "platform/ui/TableViewController.h"

namespace pf::photos {
class AssetsGroup;
}
class MPAssetPickerState;

// The first screen of the photo multi-picker: the library's albums, each
// with its number of photos and its poster; a tap opens the album's photo
// grid. Cancel ends the run. The albums are listed on a background queue
// and each is added to the list on the main thread; "Albums" becomes the
// title once all are there (a library that refuses access leaves the list
// empty and untitled).
//
// Thread safety: main thread only (the listing hands over to it).
class MPAlbumTableViewController : public pf::ui::TableViewController {
public:
    static constexpr double kRowHeight = 57;
    static constexpr const char* kCellIdentifier = "MPAlbumCell";

    MPAlbumTableViewController();

    std::shared_ptr<MPAssetPickerState> assetPickerState() const { return assetPickerState_.lock(); }
    void setAssetPickerState(std::weak_ptr<MPAssetPickerState> state) { assetPickerState_ = std::move(state); }
    const std::vector<std::shared_ptr<const pf::photos::AssetsGroup>>& assetGroups() const { return assetGroups_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    int numberOfRowsInSection(pf::ui::TableView&, int section) override;
    std::shared_ptr<pf::ui::TableViewCell> cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    double heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    void didSelectRow(pf::ui::TableView&, const pf::ui::IndexPath& indexPath) override;
    unsigned supportedInterfaceOrientations() const override;

private:
    void cancelAction();

    std::weak_ptr<MPAssetPickerState> assetPickerState_;
    std::vector<std::shared_ptr<const pf::photos::AssetsGroup>> assetGroups_;
};
