/*
 * Connects TextInput's editing hooks to the optional, weakly held delegate and to control events:
 * with no delegate, or once it is gone, every question is answered yes.
 */
#include "platform/ui/TextField.h"

namespace pf::ui {

TextField::TextField(const Rect& frame) : TextInput(frame) { setOpaque(false); }

bool TextField::shouldBeginEditing() {
    auto d = delegate();
    return !d || d->textFieldShouldBeginEditing(*this);
}

bool TextField::shouldEndEditing() {
    auto d = delegate();
    return !d || d->textFieldShouldEndEditing(*this);
}

bool TextField::shouldChangeText(TextRange range, const std::string& replacement) {
    auto d = delegate();
    return !d || d->textFieldShouldChangeCharacters(*this, range, replacement);
}

void TextField::didBeginEditing() {
    if (clearsOnBeginEditing_) clearTextWithoutRedraw();
    // The caret goes after the last UTF-16 unit, also after a clear.
    setSelectedRange({utf16Length(text()), 0});
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendAction(ControlEvents::EditingDidBegin);
}

void TextField::didEndEditing() {
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendAction(ControlEvents::EditingDidEnd);
}

void TextField::didChangeText() { sendAction(ControlEvents::EditingChanged); }

bool TextField::clearText() {
    // Fails without asking the delegate when editing cannot begin.
    if (!startEditingIfNeeded()) return false;
    if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
    // setText sends nothing, so EditingChanged is sent here.
    setText({});
    didChangeText();
    return true;
}

bool TextField::pressReturn() {
    // Unlike clearText, the return key never begins editing.
    if (!isEditing()) return false;
    if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return false;
    sendAction(ControlEvents::EditingDidEndOnExit);
    return true;
}

}  // namespace pf::ui
