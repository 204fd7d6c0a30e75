/*
 * A touch that ends inside flips the state and sends ValueChanged; setOn only stores and redraws.
 */
#include "platform/ui/Switch.h"

namespace pf::ui {

Switch::Switch(const Rect& frame) : Control(frame) {}

void Switch::setOn(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}

void Switch::touchesEnded(bool inside) {
    if (inside) {
        setOn(!on_);
        sendAction(ControlEvents::ValueChanged);
    }
    Control::touchesEnded(inside);
}

}  // namespace pf::ui
