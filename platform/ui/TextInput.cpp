/*
 * Shared editing core of TextField and TextView: the text and a selection counted in UTF-16 units.
 * Every user edit goes through edit(), which begins editing, clamps the range, asks
 * shouldChangeText, replaces, puts the caret after the replacement and calls didChangeText; the
 * first-responder overrides ask shouldBeginEditing or shouldEndEditing before the base class acts.
 */
#include "platform/ui/TextInput.h"

#include "platform/ui/Control.h"
#include "platform/ui/ScrollView.h"
// They declare the two instantiations below extern; seen first, they keep
// the declaration ahead of the definition wherever this file is compiled.
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

namespace pf::ui {

template <class Base>
void TextInput<Base>::setText(const std::string& text) {
    text_ = text;
    // The caret goes to the end: for "abc" the selection becomes {3, 0}.
    selection_ = {utf16Length(text_), 0};
    this->setNeedsDisplay();
}

template <class Base>
void TextInput<Base>::setSelectedRange(TextRange range) {
    selection_ = clampRange(range, utf16Length(text_));
}

template <class Base>
bool TextInput<Base>::becomeFirstResponder() {
    // An existing first responder returns true without asking shouldBeginEditing again.
    if (this->isFirstResponder()) return true;
    if (!this->canBecomeFirstResponder()) return false;
    if (!shouldBeginEditing()) return false;
    return Base::becomeFirstResponder();
}

template <class Base>
bool TextInput<Base>::resignFirstResponder() {
    if (this->isFirstResponder() && !shouldEndEditing()) return false;
    return Base::resignFirstResponder();
}

template <class Base>
void TextInput<Base>::didBecomeFirstResponder() {
    editing_ = true;
    didBeginEditing();
}

template <class Base>
void TextInput<Base>::didResignFirstResponder() {
    editing_ = false;
    didEndEditing();
}

template <class Base>
bool TextInput<Base>::startEditingIfNeeded() {
    if (!editing_) becomeFirstResponder();
    // editing_ is set only by didBecomeFirstResponder, so it, not the call's result, tells whether
    // editing runs.
    return editing_;
}

template <class Base>
void TextInput<Base>::clearTextWithoutRedraw() {
    text_.clear();
    selection_ = {};
}

template <class Base>
bool TextInput<Base>::edit(TextRange range, const std::string& replacement) {
    if (!startEditingIfNeeded()) return false;
    TextRange r = clampRange(range, utf16Length(text_));
    if (!shouldChangeText(r, replacement)) return false;
    text_ = replaceRange(text_, r, replacement);
    // For "hello", range {1, 3} and "EY", the text becomes "hEYo" and the caret {3, 0}.
    selection_ = {r.location + utf16Length(replacement), 0};
    this->setNeedsDisplay();
    didChangeText();
    return true;
}

template <class Base>
bool TextInput<Base>::insertText(const std::string& text) {
    return edit(selection_, text);
}

template <class Base>
bool TextInput<Base>::deleteBackward() {
    TextRange r = selection_;
    if (r.length == 0) {
        // A caret at the start deletes nothing and returns false without beginning editing.
        if (r.location == 0) return false;
        r = characterBefore(text_, r.location);
    }
    return edit(r, {});
}

template <class Base>
bool TextInput<Base>::replaceText(TextRange range, const std::string& text) {
    return edit(range, text);
}

template class TextInput<Control>;
template class TextInput<ScrollView>;

}  // namespace pf::ui
