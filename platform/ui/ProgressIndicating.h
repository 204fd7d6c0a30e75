#pragma once

namespace pf::ui {

// A view that shows how far a task has come (the platform's progress bar, a
// program's own pie or ring). The screen as text reads it as a bar with the
// share done (ScreenDescriber), whatever it looks like.
//
// Thread safety: main thread only.
class ProgressIndicating {
public:
    virtual ~ProgressIndicating() = default;

    // The share of the task done, from 0 to 1.
    virtual double progressShown() const = 0;
};

}  // namespace pf::ui
