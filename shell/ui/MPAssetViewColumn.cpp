/*
 * Implements one tappable photo tile: a thumbnail subview, a tick overlay made on first use, and a
 * picked state that observers hear about. touchesEnded chooses the new state, and setSelected
 * applies it, shows or hides the tick and notifies each observer whose owner is still alive.
 */
#include "shell/ui/MPAssetViewColumn.h"

#include "platform/ui/ImageView.h"

MPAssetViewColumn::MPAssetViewColumn(const pf::ui::Image& thumbnail)
    : Control(pf::ui::Rect{0, 0, kSide, kSide}), thumbnail_(thumbnail) {
    auto image = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{0, 0, kSide, kSide});
    image->setImage(thumbnail);
    addSubview(image);
}

std::shared_ptr<pf::ui::ImageView> MPAssetViewColumn::selectedView() {
    if (auto v = selectedView_.lock()) return v;
    auto v = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{0, 0, kSide, kSide});
    v->setImage(pf::ui::Image::named(kSelectionIndicatorName, {kSide, kSide}));
    v->setHidden(!isSelected());
    addSubview(v);
    selectedView_ = v;
    return v;
}

void MPAssetViewColumn::setSelected(bool selected) {
    if (selected == isSelected()) return;
    Control::setSelected(selected);
    selectedView()->setHidden(!selected);
    // Keeps the column alive while observers run, in case one of them drops the last outside
    // reference; this is null if no shared_ptr owns the column.
    auto keep = weak_from_this().lock();
    // Loops over a copy so an observer may add or remove observers during the loop.
    auto observers = observers_;
    for (auto& [owner, fn] : observers)
        if (auto held = owner.lock()) fn(*this, selected);
}

void MPAssetViewColumn::addSelectionObserver(std::weak_ptr<const void> owner, SelectionObserver fn) {
    observers_.emplace_back(std::move(owner), std::move(fn));
}

void MPAssetViewColumn::removeSelectionObserver(const void* owner) {
    std::erase_if(observers_, [&](const auto& o) {
        auto held = o.first.lock();
        // Also prunes entries whose owner has already expired.
        return !held || held.get() == owner;
    });
}

void MPAssetViewColumn::touchesEnded(bool inside) {
    Control::touchesEnded(inside);
    if (!inside) return;
    // A refusal unpicks the photo rather than ignoring the tap; observers hear of it only if the
    // photo was picked.
    if (shouldSelectItem_ && !shouldSelectItem_(*this)) {
        setSelected(false);
        return;
    }
    setSelected(!isSelected());
}
