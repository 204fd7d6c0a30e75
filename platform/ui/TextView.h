#pragma once

#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInputTraits.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/TextRange.h"
#include "platform/ui/TextViewDelegate.h"

namespace pf::ui {

// Several lines of text, editable unless switched off.
//
// Editing begins when the view becomes first responder (the delegate may
// refuse) and ends when it resigns. While editing, the user's typing goes
// through insertText, deleteBackward and replaceText: each asks the delegate
// first and, when allowed, changes the text, moves the cursor after the
// change and tells the delegate textViewDidChange. Setting the text in code
// asks and tells nothing.
//
// Thread safety: main thread only.
class TextView : public ScrollView {
public:
    explicit TextView(const Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    const Font& font() const { return font_; }
    void setFont(const Font& font) { font_ = font; }
    Color textColor() const { return textColor_; }
    void setTextColor(Color color) { textColor_ = color; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    TextInputTraits& inputTraits() { return traits_; }
    const TextInputTraits& inputTraits() const { return traits_; }

    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { delegate_ = std::move(delegate); }

    bool isEditing() const { return editing_; }
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange range);

    // The user's typing; false when the view cannot edit or the delegate refuses.
    bool insertText(const std::string& text);
    bool deleteBackward();
    bool replaceText(TextRange range, const std::string& text);

    bool canBecomeFirstResponder() const override { return editable_; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool wantsKeyboard() const override { return true; }

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    std::shared_ptr<ScrollViewDelegate> delegateForScrolling() const override;

private:
    bool edit(TextRange range, const std::string& replacement);

    std::string text_;
    Font font_ = Font::system(12);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    bool editable_ = true;
    TextInputTraits traits_;
    std::weak_ptr<TextViewDelegate> delegate_;
    bool editing_ = false;
    TextRange selection_;
};

}  // namespace pf::ui
