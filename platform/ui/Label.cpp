/*
 * Each setter stores its value and marks the label for redrawing, and sizeThatFits measures the
 * text through TextMetrics.
 */
#include "platform/ui/Label.h"

#include <algorithm>

namespace pf::ui {

Label::Label(const Rect& frame) : View(frame) { setOpaque(false); }

void Label::setText(const std::string& text) {
    text_ = text;
    // Plain text drops any coloured runs.
    runs_.clear();
    setNeedsDisplay();
}

void Label::setAttributedText(const AttributedText& text) {
    text_ = text.text;
    runs_ = text.runs;
    setNeedsDisplay();
}

void Label::setFont(const Font& font) {
    font_ = font;
    setNeedsDisplay();
}

void Label::setTextColor(Color color) {
    textColor_ = color;
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    // Negative counts are clamped to 0, which means as many lines as the text needs.
    numberOfLines_ = std::max(lines, 0);
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    setNeedsDisplay();
}

void Label::setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay();
}

Size Label::sizeThatFits(Size size) const {
    // One line is measured unwrapped and ignores the size offered.
    if (numberOfLines_ == 1) return TextMetrics::sizeOfText(text_, font_);
    // The height cap is lines times line height: 3 lines of 20 points give 60; numberOfLines 0
    // passes a height of 0.
    double maxHeight = numberOfLines_ == 0 ? 0 : numberOfLines_ * TextMetrics::lineHeight(font_);
    return TextMetrics::boundingSize(text_, font_, {size.width, maxHeight}, lineBreakMode_);
}

}  // namespace pf::ui
