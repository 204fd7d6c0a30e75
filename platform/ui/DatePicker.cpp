/*
 * Starts at the clock's current date and stores every date through clamp; only pick, and only when
 * the picker is enabled, sends ValueChanged.
 */
#include "platform/ui/DatePicker.h"

#include "platform/foundation/Clock.h"

namespace pf::ui {

DatePicker::DatePicker(const Rect& frame) : Control(frame), date_(pf::Clock::date()) {}

pf::Date DatePicker::clamp(pf::Date date) const {
    // The minimum is checked first, so if the limits cross, an early date is moved to the minimum.
    if (minimum_ && date < *minimum_) return *minimum_;
    if (maximum_ && date > *maximum_) return *maximum_;
    return date;
}

// The animated flag is not used.
void DatePicker::setDate(pf::Date date, bool) {
    date_ = clamp(date);
    setNeedsDisplay();
}

void DatePicker::pick(pf::Date date) {
    if (!isEnabled()) return;
    setDate(date);
    sendAction(ControlEvents::ValueChanged);
}

}  // namespace pf::ui
