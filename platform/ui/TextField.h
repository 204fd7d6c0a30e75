#pragma once

#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextFieldDelegate.h"
#include "platform/ui/TextInputTraits.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/TextRange.h"

namespace pf::ui {

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
// When the clear button shows.
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };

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
class TextField : public Control {
public:
    explicit TextField(const Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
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
    TextInputTraits& inputTraits() { return traits_; }
    const TextInputTraits& inputTraits() const { return traits_; }

    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }

    bool isEditing() const { return editing_; }
    // The selection (the cursor when empty), in UTF-16 units.
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange range);

    // The user's typing. Each fails (false) when the field is not editing
    // and cannot start, or when the delegate refuses.
    bool insertText(const std::string& text);  // replaces the selection
    bool deleteBackward();                      // the selection, or the unit before the cursor
    bool replaceText(TextRange range, const std::string& text);
    bool clearText();    // the clear button
    bool pressReturn();  // the return key: asks the delegate, sends EditingDidEndOnExit

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool wantsKeyboard() const override { return true; }

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    bool startEditingIfNeeded();
    bool edit(TextRange range, const std::string& replacement);

    std::string text_;
    std::string placeholder_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::Never;
    bool clearsOnBeginEditing_ = false;
    TextInputTraits traits_;
    std::weak_ptr<TextFieldDelegate> delegate_;
    bool editing_ = false;
    TextRange selection_;
};

}  // namespace pf::ui
