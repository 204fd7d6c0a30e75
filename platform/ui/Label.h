#pragma once

#include <string>

#include "platform/ui/AttributedText.h"
#include "platform/ui/Font.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/View.h"

namespace pf::ui {

// Text shown read-only, in one font and colour, optionally with coloured
// stretches. A new label is clear and not opaque; it shows one line in black
// system text of 17 points.
//
// Thread safety: main thread only.
class Label : public View {
public:
    explicit Label(const Rect& frame = {});

    const std::string& text() const { return text_; }
    // Plain text; drops any coloured stretches.
    virtual void setText(const std::string& text);
    AttributedText attributedText() const { return {text_, runs_}; }
    void setAttributedText(const AttributedText& text);

    const Font& font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    // Lines shown at most; 0 for as many as the text needs.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool on) { adjustsFontSize_ = on; }
    // A disabled label is drawn greyed.
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // The text's measured size: one line when numberOfLines is 1, otherwise
    // wrapped within size.width (no limit when it is 0) and cut to
    // numberOfLines lines.
    Size sizeThatFits(Size size) const override;

private:
    std::string text_;
    std::vector<ColorRun> runs_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
    bool adjustsFontSize_ = false;
    bool enabled_ = true;
};

}  // namespace pf::ui
