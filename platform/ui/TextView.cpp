/*
 * Connects TextInput's editing hooks to TextViewDelegate. Each should-hook allows the action when
 * no delegate is alive, and each did-hook reports only to a delegate that still exists.
 */
#include "platform/ui/TextView.h"

namespace pf::ui {

TextView::TextView(const Rect& frame) : TextInput(frame) { setBackgroundColor(Color::white()); }

void TextView::setEditable(bool editable) {
    editable_ = editable;
    // Switching editing off also ends any editing in progress by giving up first responder.
    if (!editable) resignFirstResponder();
}

bool TextView::shouldBeginEditing() {
    auto d = delegate();
    return !d || d->textViewShouldBeginEditing(*this);
}

bool TextView::shouldEndEditing() {
    auto d = delegate();
    return !d || d->textViewShouldEndEditing(*this);
}

bool TextView::shouldChangeText(TextRange range, const std::string& replacement) {
    auto d = delegate();
    return !d || d->textViewShouldChangeText(*this, range, replacement);
}

void TextView::didBeginEditing() {
    if (auto d = delegate()) d->textViewDidBeginEditing(*this);
}

void TextView::didEndEditing() {
    if (auto d = delegate()) d->textViewDidEndEditing(*this);
}

void TextView::didChangeText() {
    if (auto d = delegate()) d->textViewDidChange(*this);
}

std::shared_ptr<ScrollViewDelegate> TextView::delegateForScrolling() const {
    // A text view's delegate is also its scroll delegate. Only when it has none does the scroll
    // view's own delegate get the scrolling calls.
    if (auto d = delegate()) return d;
    return ScrollView::delegateForScrolling();
}

}  // namespace pf::ui
