/*
 * Control folds its three flags into ControlState bits and keeps a list of event-mask and action
 * pairs. sendAction fires each pair whose mask shares a bit with the events given. tap runs
 * touchesBegan and then touchesEnded(true), so one tap sends TouchDown and then TouchUpInside,
 * setting the highlight before each send. Setting a flag only marks the view for redisplay.
 */
#include "platform/ui/Control.h"

namespace pf::ui {

void Control::setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay();
}

void Control::setSelected(bool selected) {
    selected_ = selected;
    setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    setNeedsDisplay();
}

unsigned Control::state() const {
    // For example, a disabled and selected control gives 2|4 = 6.
    unsigned s = ControlState::Normal;
    if (highlighted_) s |= ControlState::Highlighted;
    if (!enabled_) s |= ControlState::Disabled;
    if (selected_) s |= ControlState::Selected;
    return s;
}

void Control::addTarget(TargetAction<Control> action, unsigned events) {
    // Duplicates are kept, so an action added twice fires twice.
    actions_.emplace_back(events, std::move(action));
}

std::size_t Control::actionCount(unsigned events) const {
    std::size_t n = 0;
    for (const auto& [mask, action] : actions_)
        if ((mask & events) && action.isLive()) ++n;
    return n;
}

void Control::sendAction(unsigned events) {
    // Actions may add targets or remove this control; work on a copy and keep
    // the control alive until they are done.
    std::shared_ptr<View> keep = weak_from_this().lock();
    auto actions = actions_;
    for (const auto& [mask, action] : actions)
        if (mask & events) action.fire(*this);
}

bool Control::tap() {
    if (!enabled_ || isHidden() || !isUserInteractionEnabled()) return false;
    // The tap's own actions may drop the last owner, so keep holds the control through both steps.
    std::shared_ptr<View> keep = weak_from_this().lock();
    touchesBegan();
    touchesEnded(true);
    return true;
}

void Control::touchesBegan() {
    setHighlighted(true);
    sendAction(ControlEvents::TouchDown);
}

void Control::touchesEnded(bool inside) {
    // The highlight is cleared before the up event, so its actions see the unhighlighted state.
    setHighlighted(false);
    sendAction(inside ? ControlEvents::TouchUpInside : ControlEvents::TouchUpOutside);
}

void Control::touchesCancelled() {
    setHighlighted(false);
    sendAction(ControlEvents::TouchCancel);
}

}  // namespace pf::ui
