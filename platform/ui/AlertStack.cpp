/*
 * Keeps the application's alerts and action sheets in a vector, oldest first, inside one
 * alert-level window that push creates the first time it is needed. Every push and remove ends in
 * showTop. showTop hides all panels but the last, hides the window once the stack is empty, and
 * otherwise tells the new top that it became visible. reset empties the stack directly and only
 * hides the window.
 */
#include "platform/ui/AlertStack.h"

#include <algorithm>
#include <cassert>

#include "platform/foundation/Threads.h"
#include "platform/ui/AlertPanel.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace pf::ui {

AlertStack& AlertStack::shared() {
    // Never destroyed: its window must not outlive the Application it
    // registered with at the end of the program.
    static AlertStack* stack = new AlertStack;
    return *stack;
}

void AlertStack::push(std::shared_ptr<AlertPanel> panel) {
    assert(pf::isMainThread());
    // A panel already on the stack is neither added twice nor moved to the top.
    if (!panel || contains(*panel)) return;
    if (!window_) {
        window_ = std::make_shared<Window>(Application::shared().screenBounds());
        window_->setWindowLevel(Window::kLevelAlert);
        window_->setBackgroundColor(Color::grey(0, 0.4));
    }
    stack_.push_back(panel);
    window_->addSubview(panel);
    showTop();
}

bool AlertStack::remove(const AlertPanel& panel) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](const auto& p) { return p.get() == &panel; });
    if (it == stack_.end()) return false;
    // Holds the panel so it survives removeFromSuperview and showTop even when the stack's entry
    // was its last owner.
    std::shared_ptr<AlertPanel> keep = *it;
    stack_.erase(it);
    keep->removeFromSuperview();
    showTop();
    return true;
}

bool AlertStack::contains(const AlertPanel& panel) const {
    return std::any_of(stack_.begin(), stack_.end(), [&](const auto& p) { return p.get() == &panel; });
}

std::shared_ptr<AlertPanel> AlertStack::top() const { return stack_.empty() ? nullptr : stack_.back(); }

void AlertStack::showTop() {
    if (!window_) return;
    // With three panels, indices 0 and 1 are hidden and index 2 is shown (2 + 1 == 3).
    for (std::size_t i = 0; i < stack_.size(); ++i) stack_[i]->setHidden(i + 1 != stack_.size());
    if (stack_.empty()) {
        window_->setHidden(true);
        return;
    }
    // Taken anew each time because the screen bounds swap with the interface orientation.
    window_->setFrame(Application::shared().screenBounds());
    window_->setHidden(false);
    stack_.back()->didBecomeTop();
}

void AlertStack::reset() {
    // clear makes the moved-from vector certainly empty, so the stack is already empty while the
    // old panels leave the window.
    auto old = std::move(stack_);
    stack_.clear();
    for (auto& p : old) p->removeFromSuperview();
    if (window_) window_->setHidden(true);
}

}  // namespace pf::ui
