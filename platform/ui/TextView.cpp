#include "platform/ui/TextView.h"

namespace pf::ui {

TextView::TextView(const Rect& frame) : ScrollView(frame) { setBackgroundColor(Color::white()); }

void TextView::setText(const std::string& text) {
    text_ = text;
    selection_ = {utf16Length(text_), 0};
    setNeedsDisplay();
}

void TextView::setEditable(bool editable) {
    editable_ = editable;
    if (!editable) resignFirstResponder();
}

void TextView::setSelectedRange(TextRange range) { selection_ = clampRange(range, utf16Length(text_)); }

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
    return ScrollView::becomeFirstResponder();
}

bool TextView::resignFirstResponder() {
    if (isFirstResponder()) {
        if (auto d = delegate(); d && !d->textViewShouldEndEditing(*this)) return false;
    }
    return ScrollView::resignFirstResponder();
}

void TextView::didBecomeFirstResponder() {
    editing_ = true;
    if (auto d = delegate()) d->textViewDidBeginEditing(*this);
}

void TextView::didResignFirstResponder() {
    editing_ = false;
    if (auto d = delegate()) d->textViewDidEndEditing(*this);
}

std::shared_ptr<ScrollViewDelegate> TextView::delegateForScrolling() const {
    if (auto d = delegate()) return d;
    return ScrollView::delegateForScrolling();
}

bool TextView::edit(TextRange range, const std::string& replacement) {
    if (!editing_) becomeFirstResponder();
    if (!editing_) return false;
    TextRange r = clampRange(range, utf16Length(text_));
    if (auto d = delegate(); d && !d->textViewShouldChangeText(*this, r, replacement)) return false;
    text_ = replaceRange(text_, r, replacement);
    selection_ = {r.location + utf16Length(replacement), 0};
    setNeedsDisplay();
    if (auto d = delegate()) d->textViewDidChange(*this);
    return true;
}

bool TextView::insertText(const std::string& text) { return edit(selection_, text); }

bool TextView::deleteBackward() {
    TextRange r = selection_;
    if (r.length == 0) {
        if (r.location == 0) return false;
        r = characterBefore(text_, r.location);
    }
    return edit(r, {});
}

bool TextView::replaceText(TextRange range, const std::string& text) { return edit(range, text); }

}  // namespace pf::ui
