#pragma once

#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/TextRange.h"
#include "platform/ui/TextViewDelegate.h"

namespace pf::ui {

extern template class TextInput<ScrollView>;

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
class TextView : public TextInput<ScrollView> {
public:
    explicit TextView(const Rect& frame = {});

    // text, inputTraits, the selection, editing and the user's typing
    // (insertText, deleteBackward, replaceText) come from TextInput.
    const Font& font() const { return font_; }
    void setFont(const Font& font) { font_ = font; }
    Color textColor() const { return textColor_; }
    void setTextColor(Color color) { textColor_ = color; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);

    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { delegate_ = std::move(delegate); }

    bool canBecomeFirstResponder() const override { return editable_; }

protected:
    std::shared_ptr<ScrollViewDelegate> delegateForScrolling() const override;

private:
    bool shouldBeginEditing() override;
    bool shouldEndEditing() override;
    bool shouldChangeText(TextRange range, const std::string& replacement) override;
    void didBeginEditing() override;
    void didEndEditing() override;
    void didChangeText() override;

    Font font_ = Font::system(12);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    bool editable_ = true;
    std::weak_ptr<TextViewDelegate> delegate_;
};

}  // namespace pf::ui
