#include "platform/ui/TextField.h"

namespace pf::ui {

TextField::TextField(const Rect& frame) : Control(frame) { setOpaque(false); }

void TextField::setText(const std::string& text) {
    text_ = text;
    std::size_t end = utf16Length(text_);
    selection_ = {end, 0};
    setNeedsDisplay();
}

void TextField::setSelectedRange(TextRange range) { selection_ = clampRange(range, utf16Length(text_)); }

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    return Control::becomeFirstResponder();
}

bool TextField::resignFirstResponder() {
    if (isFirstResponder()) {
        if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
    }
    return Control::resignFirstResponder();
}

void TextField::didBecomeFirstResponder() {
    editing_ = true;
    if (clearsOnBeginEditing_) text_.clear();
    selection_ = {utf16Length(text_), 0};
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendAction(ControlEvents::EditingDidBegin);
}

void TextField::didResignFirstResponder() {
    editing_ = false;
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendAction(ControlEvents::EditingDidEnd);
}

bool TextField::startEditingIfNeeded() {
    if (!editing_) becomeFirstResponder();
    return editing_;
}

bool TextField::edit(TextRange range, const std::string& replacement) {
    if (!startEditingIfNeeded()) return false;
    TextRange r = clampRange(range, utf16Length(text_));
    if (auto d = delegate(); d && !d->textFieldShouldChangeCharacters(*this, r, replacement)) return false;
    text_ = replaceRange(text_, r, replacement);
    selection_ = {r.location + utf16Length(replacement), 0};
    setNeedsDisplay();
    sendAction(ControlEvents::EditingChanged);
    return true;
}

bool TextField::insertText(const std::string& text) { return edit(selection_, text); }

bool TextField::deleteBackward() {
    TextRange r = selection_;
    if (r.length == 0) {
        if (r.location == 0) return false;
        r = characterBefore(text_, r.location);
    }
    return edit(r, {});
}

bool TextField::replaceText(TextRange range, const std::string& text) { return edit(range, text); }

bool TextField::clearText() {
    if (!startEditingIfNeeded()) return false;
    if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
    text_.clear();
    selection_ = {};
    setNeedsDisplay();
    sendAction(ControlEvents::EditingChanged);
    return true;
}

bool TextField::pressReturn() {
    if (!editing_) return false;
    if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return false;
    sendAction(ControlEvents::EditingDidEndOnExit);
    return true;
}

}  // namespace pf::ui
