/*
 * Keeps an alert panel's button titles and moves the panel on and off the shared AlertStack on the
 * main thread. show pushes it. tapButton, for the top panel only, sends the click notice and then
 * dismisses it. Dismissal sends will-dismiss and removes the panel from the stack, then sends
 * did-dismiss at once or after kDismissSeconds.
 */
#include "platform/ui/AlertPanel.h"

#include <cassert>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/AlertStack.h"

namespace pf::ui {

int AlertPanel::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    setNeedsLayout();
    // The index of the new last button; indices run from 0 in the order the buttons were added.
    return numberOfButtons() - 1;
}

std::string AlertPanel::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttons_[index];
}

int AlertPanel::indexOfButton(const std::string& title) const {
    for (int i = 0; i < numberOfButtons(); ++i)
        if (buttons_[i] == title) return i;
    return -1;
}

int AlertPanel::firstOtherButtonIndex() const {
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_ && i != destructiveIndex_) return i;
    return -1;
}

void AlertPanel::show() {
    assert(pf::isMainThread());
    // The panel must already be owned by a shared_ptr, since the stack holds it shared.
    auto self = std::static_pointer_cast<AlertPanel>(shared_from_this());
    AlertStack::shared().push(std::move(self));
}

bool AlertPanel::isVisible() const { return AlertStack::shared().contains(*this); }

void AlertPanel::dismissWithClickedButtonIndex(int index, bool animated) {
    assert(pf::isMainThread());
    // A panel not on the stack, including one dismissed already, is left alone, so a second
    // dismissal sends no second notice.
    if (!isVisible()) return;
    // Keeps the panel alive after the stack lets go, until did-dismiss has been sent.
    auto self = std::static_pointer_cast<AlertPanel>(shared_from_this());
    notifyWillDismiss(index);
    AlertStack::shared().remove(*this);
    if (!animated) {
        notifyDidDismiss(index);
        return;
    }
    pf::RunLoop::main().performAfter(
        kDismissSeconds, [self, index] { self->notifyDidDismiss(index); }, {pf::kCommonRunLoopModes});
}

bool AlertPanel::tapButton(int index) {
    assert(pf::isMainThread());
    if (AlertStack::shared().top().get() != this || index < 0 || index >= numberOfButtons()) return false;
    // Keeps the panel alive while the delegate runs, even if the delegate takes it off the stack.
    auto self = std::static_pointer_cast<AlertPanel>(shared_from_this());
    notifyClicked(index);
    // The delegate may have dismissed the panel itself.
    dismissWithClickedButtonIndex(index, true);
    return true;
}

}  // namespace pf::ui
