#pragma once

#include <optional>

#include "platform/foundation/Value.h"
#include "platform/ui/Control.h"

namespace pf::ui {

enum class DatePickerMode {
    Time = 0,            // hours and minutes of a day
    Date = 1,            // a day
    DateAndTime = 2,
    CountDownTimer = 3,  // hours and minutes of a duration, read from the date's time of day
};

// Wheels for picking a date, a time or a duration. The user's pick (pick)
// sends ValueChanged; setting the date in code sends nothing. Dates outside
// the earliest and latest allowed ones are moved to the nearer limit.
//
// Thread safety: main thread only.
class DatePicker : public Control {
public:
    explicit DatePicker(const Rect& frame = {});

    DatePickerMode mode() const { return mode_; }
    void setMode(DatePickerMode mode) { mode_ = mode; }
    pf::Date date() const { return date_; }
    void setDate(pf::Date date, bool animated = false);
    std::optional<pf::Date> minimumDate() const { return minimum_; }
    void setMinimumDate(std::optional<pf::Date> date) { minimum_ = date; }
    std::optional<pf::Date> maximumDate() const { return maximum_; }
    void setMaximumDate(std::optional<pf::Date> date) { maximum_ = date; }

    // The user turns the wheels to `date`.
    void pick(pf::Date date);

private:
    pf::Date clamp(pf::Date date) const;

    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    pf::Date date_;
    std::optional<pf::Date> minimum_;
    std::optional<pf::Date> maximum_;
};

}  // namespace pf::ui
