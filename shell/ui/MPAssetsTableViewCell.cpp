/*
 * Builds one grid row from photo wrappers. setCellAssetViews swaps in fresh columns, seeds each
 * with its wrapper's picked flag, and wires each column's should-select block and selection
 * observer to the cell's delegate, passing the column index. Both closures hold the cell weakly,
 * so the columns never keep it alive. The observers are registered under the cell's address, which
 * lets stopObserving remove them before a rebuild and on destruction. layoutSubviews centres the
 * columns in a container sized to the row width.
 */
#include "shell/ui/MPAssetsTableViewCell.h"

#include <algorithm>

#include "platform/photos/Asset.h"
#include "shell/ui/MPAssetViewColumn.h"
#include "shell/ui/MPAssetWrapper.h"

namespace {

pf::ui::Image thumbnailOf(const MPAssetWrapper& wrapper) {
    // Headless: the picture is named by its file and has the column's size.
    return pf::ui::Image::named(wrapper.asset ? wrapper.asset->path().string() : std::string(),
                                {MPAssetViewColumn::kSide, MPAssetViewColumn::kSide});
}

}  // namespace

MPAssetsTableViewCell::MPAssetsTableViewCell(std::string reuseIdentifier)
    : TableViewCell(pf::ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

MPAssetsTableViewCell::~MPAssetsTableViewCell() { stopObserving(); }

void MPAssetsTableViewCell::stopObserving() {
    const void* me = this;  // as the observers were registered: the cell itself
    for (auto& column : cellAssetViews_) column->removeSelectionObserver(me);
}

std::shared_ptr<pf::ui::View> MPAssetsTableViewCell::assetsContainerView() {
    if (!assetsContainerView_) {
        assetsContainerView_ = std::make_shared<pf::ui::View>(pf::ui::Rect{});
        assetsContainerView_->setAutoresizingMask(
            pf::ui::autoresizing::FlexibleLeftMargin | pf::ui::autoresizing::FlexibleRightMargin |
            pf::ui::autoresizing::FlexibleTopMargin | pf::ui::autoresizing::FlexibleBottomMargin);
        addSubview(assetsContainerView_);
    }
    return assetsContainerView_;
}

void MPAssetsTableViewCell::setCellAssetViews(const std::vector<std::shared_ptr<MPAssetWrapper>>& wrappers) {
    // Detaches the old columns first, so one still held elsewhere cannot report a stale column
    // index to this cell's delegate.
    stopObserving();
    for (auto& column : cellAssetViews_) column->removeFromSuperview();
    cellAssetViews_.clear();
    // This is empty when no shared_ptr owns the cell; every tap is then allowed and no delegate
    // hears of it.
    std::weak_ptr<MPAssetsTableViewCell> weakCell =
        std::static_pointer_cast<MPAssetsTableViewCell>(weak_from_this().lock());
    for (std::size_t i = 0; i < wrappers.size(); ++i) {
        auto column = std::make_shared<MPAssetViewColumn>(thumbnailOf(*wrappers[i]));
        column->setColumn(i);
        // Seeded before the block and observer are attached, so restoring the state reaches no
        // delegate.
        column->setSelected(wrappers[i]->selected);
        column->setShouldSelectItemBlock([weakCell](MPAssetViewColumn& c) {
            auto cell = weakCell.lock();
            auto d = cell ? cell->delegate() : nullptr;
            // With no cell or no delegate, the tap is allowed.
            return d ? d->assetsTableViewCell_shouldSelectAssetAtColumn(*cell, c.column()) : true;
        });
        column->addSelectionObserver(weakCell, [weakCell](MPAssetViewColumn& c, bool selected) {
            auto cell = weakCell.lock();
            if (!cell) return;
            if (auto d = cell->delegate()) d->assetsTableViewCell_didSelectAsset_atColumn(*cell, selected, c.column());
        });
        assetsContainerView()->addSubview(column);
        cellAssetViews_.push_back(std::move(column));
    }
    setNeedsLayout();
}

void MPAssetsTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    const pf::ui::Rect b = bounds();
    // Counts whole 75-point columns, ignoring gaps. Example: a 320-point row gives n = 4, width =
    // 4*75 + 3*4 = 312, container x = 4; a 100-point-tall row puts it at y = 12.5.
    const int n = std::max(0, static_cast<int>(b.width() / MPAssetViewColumn::kSide));
    const double width = n > 0 ? n * MPAssetViewColumn::kSide + (n - 1) * kGap : 0;
    auto container = assetsContainerView();
    container->setFrame({(b.width() - width) / 2, (b.height() - MPAssetViewColumn::kSide) / 2, width,
                         MPAssetViewColumn::kSide});
    for (std::size_t i = 0; i < cellAssetViews_.size(); ++i)
        cellAssetViews_[i]->setFrame(
            {i * (MPAssetViewColumn::kSide + kGap), 0, MPAssetViewColumn::kSide, MPAssetViewColumn::kSide});
}
