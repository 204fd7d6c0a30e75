#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace pf::ui {
class ImageView;
}

// One photo of a grid row, 75 by 75 points: its thumbnail, and a tick over
// it while it is picked. A tap asks the should-select block (when there is
// one): a "no" unpicks the photo, otherwise the tap flips it. Observers hear
// every change of the picked state ("isSelected").
//
// Thread safety: main thread only.
class MPAssetViewColumn : public pf::ui::Control {
public:
    static constexpr double kSide = 75;
    static constexpr const char* kSelectionIndicatorName = "MPAssetViewSelectionIndicator.png";

    using ShouldSelectItem = std::function<bool(MPAssetViewColumn& column)>;
    using SelectionObserver = std::function<void(MPAssetViewColumn& column, bool selected)>;

    explicit MPAssetViewColumn(const pf::ui::Image& thumbnail);

    std::size_t column() const { return column_; }
    void setColumn(std::size_t column) { column_ = column; }
    const pf::ui::Image& thumbnail() const { return thumbnail_; }

    // A different value tells the observers and shows or hides the tick.
    void setSelected(bool selected) override;
    // The tick, made on first use.
    std::shared_ptr<pf::ui::ImageView> selectedView();

    void setShouldSelectItemBlock(ShouldSelectItem block) { shouldSelectItem_ = std::move(block); }
    void addSelectionObserver(std::weak_ptr<const void> owner, SelectionObserver fn);
    void removeSelectionObserver(const void* owner);

protected:
    void touchesEnded(bool inside) override;

private:
    std::size_t column_ = 0;
    pf::ui::Image thumbnail_;
    std::weak_ptr<pf::ui::ImageView> selectedView_;  // owned by this view as a subview
    ShouldSelectItem shouldSelectItem_;
    std::vector<std::pair<std::weak_ptr<const void>, SelectionObserver>> observers_;
};
