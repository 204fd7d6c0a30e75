/*
 * The content offset is the bounds origin; moving it runs contentOffsetDidChange first, then tells
 * the delegate that delegateForScrolling picks.
 */
#include "platform/ui/ScrollView.h"

namespace pf::ui {

ScrollView::ScrollView(const Rect& frame) : View(frame) {}

void ScrollView::setContentOffset(Point offset, bool) {
    Rect b = bounds();
    // The same offset again returns here, so neither the hook nor the delegate hears anything.
    if (b.origin == offset) return;
    setBounds({offset, b.size});
    contentOffsetDidChange();
    if (auto d = delegateForScrolling()) d->scrollViewDidScroll(*this);
}

void ScrollView::beginDragging() {
    if (!scrollEnabled_) return;
    if (auto d = delegateForScrolling()) d->scrollViewWillBeginDragging(*this);
}

}  // namespace pf::ui
