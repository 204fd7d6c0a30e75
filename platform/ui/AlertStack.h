#pragma once

#include <memory>
#include <vector>

namespace pf::ui {

class AlertPanel;
class Window;

// The application's alerts and action sheets, oldest first. They are shown
// in a window of their own above every other (Window::kLevelAlert), made on
// first use, so an alert can go up before the program has a window. Only
// the newest is visible; the ones beneath wait and come back when it goes.
// The stack owns the panels it shows.
//
// Thread safety: main thread only.
class AlertStack {
public:
    static AlertStack& shared();

    // Shows `panel` on top; nothing when it is on the stack already.
    void push(std::shared_ptr<AlertPanel> panel);
    // Takes `panel` off, wherever it is; answers whether it was there.
    bool remove(const AlertPanel& panel);
    bool contains(const AlertPanel& panel) const;
    // The visible panel, or null.
    std::shared_ptr<AlertPanel> top() const;
    const std::vector<std::shared_ptr<AlertPanel>>& panels() const { return stack_; }
    // The window that shows the panels; null before the first one.
    Window* window() const { return window_.get(); }

    // Drops every panel without telling anyone (tests, a fresh start).
    void reset();

private:
    AlertStack() = default;
    void showTop();

    std::shared_ptr<Window> window_;
    std::vector<std::shared_ptr<AlertPanel>> stack_;
};

}  // namespace pf::ui
