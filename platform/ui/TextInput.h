#pragma once

#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/TextInputTraits.h"
#include "platform/ui/TextRange.h"

namespace pf::ui {

// The editing that TextField and TextView share, on top of the view each is
// built on (`Base`: Control or ScrollView): the text and its selection, the
// input traits, and editing that begins when the view becomes first responder
// and ends when it resigns, each only if the delegate agrees.
//
// While editing, the user's typing goes through insertText, deleteBackward
// and replaceText: each change is cut to fit the text, asked of the delegate,
// made, leaves the cursor after it, and is then reported. Setting the text in
// code asks and reports nothing. A subclass speaks for its own delegate
// through the private hooks below.
//
// Defined for Control and ScrollView only (TextInput.cpp).
//
// Thread safety: main thread only.
template <class Base>
class TextInput : public Base {
public:
    const std::string& text() const { return text_; }
    // Puts the cursor at the end of the new text.
    void setText(const std::string& text);
    TextInputTraits& inputTraits() { return traits_; }
    const TextInputTraits& inputTraits() const { return traits_; }

    bool isEditing() const { return editing_; }
    // The selection (the cursor when empty), in UTF-16 units.
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange range);  // cut to fit the text

    // The user's typing. Each fails (false) when the view is not editing and
    // cannot start, or when the delegate refuses.
    bool insertText(const std::string& text);  // replaces the selection
    bool deleteBackward();                      // the selection, or the character before the cursor
    bool replaceText(TextRange range, const std::string& text);

    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool wantsKeyboard() const override { return true; }

protected:
    explicit TextInput(const Rect& frame) : Base(frame) {}

    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

    // True when editing, after becoming first responder if it was not.
    bool startEditingIfNeeded();
    // Empties the text and puts the cursor at its start, without marking the
    // view for drawing.
    void clearTextWithoutRedraw();

private:
    // The delegate's answers: may editing begin, end, or the user replace
    // `range` (already cut to fit) by `replacement`?
    virtual bool shouldBeginEditing() = 0;
    virtual bool shouldEndEditing() = 0;
    virtual bool shouldChangeText(TextRange range, const std::string& replacement) = 0;
    // What the delegate (and a control's targets) hear: editing has begun
    // (the view is editing already), has ended, the user changed the text.
    virtual void didBeginEditing() = 0;
    virtual void didEndEditing() = 0;
    virtual void didChangeText() = 0;

    bool edit(TextRange range, const std::string& replacement);

    std::string text_;
    TextInputTraits traits_;
    bool editing_ = false;
    TextRange selection_;
};

}  // namespace pf::ui
