/*
 * Drives a long press through its phases. press records the point and, for a long enough press,
 * runs the action once in Began and once in Ended; a shorter one only passes through Failed.
 * Either way the state is Possible again when press returns.
 */
#include "platform/maps/LongPressGestureRecognizer.h"

#include <cassert>

#include "platform/foundation/Threads.h"
#include "platform/ui/View.h"

namespace pf::maps {

LongPressGestureRecognizer::LongPressGestureRecognizer(pf::ui::TargetAction<LongPressGestureRecognizer> action)
    : action_(std::move(action)) {
    assert(pf::isMainThread());
}

pf::ui::Point LongPressGestureRecognizer::locationInView(const pf::ui::View* view) const {
    if (!view_ || !view || view == view_) return location_;
    return view_->convertPoint(location_, view);
}

void LongPressGestureRecognizer::enter(GestureRecognizerState state) {
    state_ = state;
    // shared_from_this throws unless a shared_ptr owns the recogniser.
    auto keep = shared_from_this();  // the action may detach it
    action_.fire(*this);
}

bool LongPressGestureRecognizer::press(pf::ui::Point point, double seconds) {
    assert(pf::isMainThread());
    if (!view_ || !enabled_) return false;
    location_ = point;
    if (seconds >= minimumPressDuration_) {
        enter(GestureRecognizerState::Began);
        enter(GestureRecognizerState::Ended);
    } else {
        state_ = GestureRecognizerState::Failed;
    }
    state_ = GestureRecognizerState::Possible;
    return true;
}

}  // namespace pf::maps
