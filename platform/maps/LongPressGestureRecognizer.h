#pragma once

#include <memory>

#include "platform/ui/Geometry.h"
#include "platform/ui/TargetAction.h"

namespace pf::ui {
class View;
}

namespace pf::maps {

// The phases of a gesture, with the platform's values.
enum class GestureRecognizerState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };

// Recognises a finger held still on a view for at least
// minimumPressDuration: its action runs once when the press is recognised
// (state Began) and once when the finger lifts (state Ended); a shorter
// press fails and runs nothing. The view it is attached to owns it (a map
// view here); view() is valid while attached.
//
// Thread safety: main thread only.
class LongPressGestureRecognizer : public std::enable_shared_from_this<LongPressGestureRecognizer> {
public:
    static constexpr double kDefaultMinimumPressDuration = 0.5;

    explicit LongPressGestureRecognizer(pf::ui::TargetAction<LongPressGestureRecognizer> action = {});
    template <class T, class... A>
    static std::shared_ptr<LongPressGestureRecognizer> create(const std::shared_ptr<T>& target,
                                                              void (T::*action)(A...)) {
        return std::make_shared<LongPressGestureRecognizer>(
            pf::ui::TargetAction<LongPressGestureRecognizer>(target, action));
    }

    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    GestureRecognizerState state() const { return state_; }
    pf::ui::View* view() const { return view_; }

    // Where the finger is, in `view`'s coordinates (null: the attached view's).
    pf::ui::Point locationInView(const pf::ui::View* view) const;

    // A finger on the attached view at `point` (its coordinates) for
    // `seconds`. False when it is not attached or not enabled.
    bool press(pf::ui::Point point, double seconds);

    // For the view that owns the recogniser.
    void attach(pf::ui::View* view) { view_ = view; }

private:
    void enter(GestureRecognizerState state);

    pf::ui::TargetAction<LongPressGestureRecognizer> action_;
    double minimumPressDuration_ = kDefaultMinimumPressDuration;
    bool enabled_ = true;
    GestureRecognizerState state_ = GestureRecognizerState::Possible;
    pf::ui::View* view_ = nullptr;
    pf::ui::Point location_;  // in view_'s coordinates
};

}  // namespace pf::maps
