#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableViewCell.h"
#include "shell/ui/MPAssetsTableViewCellDelegate.h"

class MPAssetViewColumn;
class MPAssetWrapper;

// One row of the photo grid: a column view per photo, side by side (75
// points wide with 4 between), centred in the row.
//
// Thread safety: main thread only.
class MPAssetsTableViewCell : public pf::ui::TableViewCell {
public:
    static constexpr double kGap = 4;

    explicit MPAssetsTableViewCell(std::string reuseIdentifier);
    ~MPAssetsTableViewCell() override;

    std::shared_ptr<MPAssetsTableViewCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MPAssetsTableViewCellDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::vector<std::shared_ptr<MPAssetViewColumn>>& cellAssetViews() const { return cellAssetViews_; }
    // Replaces the row's photos with these.
    void setCellAssetViews(const std::vector<std::shared_ptr<MPAssetWrapper>>& wrappers);
    // Made on first use.
    std::shared_ptr<pf::ui::View> assetsContainerView();

    void layoutSubviews() override;

private:
    void stopObserving();

    std::weak_ptr<MPAssetsTableViewCellDelegate> delegate_;
    std::vector<std::shared_ptr<MPAssetViewColumn>> cellAssetViews_;
    std::shared_ptr<pf::ui::View> assetsContainerView_;
};
