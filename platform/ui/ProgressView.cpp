/*
 * Keeps the share clamped to 0..1 (1.4 becomes 1) and marks the view for redrawing.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>

namespace pf::ui {

ProgressView::ProgressView(ProgressViewStyle style, const Rect& frame) : View(frame), style_(style) {}

void ProgressView::setProgress(double progress, bool) {
    progress_ = std::clamp(progress, 0.0, 1.0);
    setNeedsDisplay();
}

}  // namespace pf::ui
