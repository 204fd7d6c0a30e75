#pragma once

#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextFieldDelegate.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/TextRange.h"

namespace pf::ui {

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
// When the clear button shows.
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

extern template class TextInput<Control>;

// One line of editable text.
//
// Editing begins when the field becomes first responder (the delegate may
// refuse) and ends when it resigns (the delegate may refuse, unless the
// window forces it). While editing, the user's typing goes through
// insertText, deleteBackward, replaceText, clearText and pressReturn: each
// asks the delegate first and, when allowed, changes the text and sends
// EditingChanged. Setting the text in code asks and sends nothing.
//
// Thread safety: main thread only.
class TextField : public TextInput<Control> {
public:
    explicit TextField(const Rect& frame = {});

    // text, inputTraits, the selection, editing and the user's typing
    // (insertText, deleteBackward, replaceText) come from TextInput.
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& placeholder) { placeholder_ = placeholder; }
    const Font& font() const { return font_; }
    void setFont(const Font& font) { font_ = font; }
    Color textColor() const { return textColor_; }
    void setTextColor(Color color) { textColor_ = color; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle style) { borderStyle_ = style; }
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode mode) { clearButtonMode_ = mode; }
    bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
    void setClearsOnBeginEditing(bool clears) { clearsOnBeginEditing_ = clears; }

    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

    // The clear button: fails as the typing does, but asks the delegate
    // textFieldShouldClear.
    bool clearText();
    // The return key, while editing only: asks the delegate, sends
    // EditingDidEndOnExit.
    bool pressReturn();

    bool canBecomeFirstResponder() const override { return isEnabled(); }

private:
    bool shouldBeginEditing() override;
    bool shouldEndEditing() override;
    bool shouldChangeText(TextRange range, const std::string& replacement) override;
    void didBeginEditing() override;
    void didEndEditing() override;
    void didChangeText() override;

    std::string placeholder_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    bool clearsOnBeginEditing_ = false;
    std::weak_ptr<TextFieldDelegate> delegate_;
};

}  // namespace pf::ui
