/*
 * Keeps an indicator's animating state and ties its visibility to it. It starts hidden and shows
 * when started, and stopping hides it only while hidesWhenStopped is set.
 */
#include "platform/ui/ActivityIndicatorView.h"

namespace pf::ui {
namespace {

// The large wheel is 37 points across, the small ones 20.
double sideFor(ActivityIndicatorStyle style) { return style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20; }

}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(Rect{0, 0, sideFor(style), sideFor(style)}), style_(style) {
    setHidden(true);
    setOpaque(false);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // A change made while stopped applies at once; while animating it waits for stopAnimating.
    if (!animating_) setHidden(hides);
}

}  // namespace pf::ui
