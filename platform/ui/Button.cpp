/*
 * Keeps titles, title colours, images and background images in maps keyed by the whole state
 * bitmask, which lookUp reads by exact match, then the Normal entry, then a fallback. refreshTitle
 * keeps the title label in step and runs after each title setter and after each enabled, selected
 * or highlighted override has updated Control, so the label shows the present state's text and
 * colour. Image setters only ask for a redraw, and layout stretches the label over the whole
 * bounds.
 */
#include "platform/ui/Button.h"

#include <algorithm>

namespace pf::ui {
namespace {

// The blue of standard button titles.
Color systemTint() { return Color::rgb(0, 122.0 / 255, 1); }

}  // namespace

Button::Button(ButtonType type, const Rect& frame) : Control(frame), type_(type) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFont(Font::system(type == ButtonType::Custom ? 18 : 15));
    // Only the Normal colour is seeded, so every other state without its own colour takes this one
    // through lookUp.
    if (type != ButtonType::Custom) titleColors_[ControlState::Normal] = systemTint();
    else titleColors_[ControlState::Normal] = Color::white();
    addSubview(titleLabel_);
    setOpaque(false);
}

// Matching uses the whole bitmask, not single bits: Highlighted|Selected (5) matches only key 5,
// so a value set for Selected (4) alone is skipped and the Normal (0) entry is used.
template <class V>
V Button::lookUp(const std::map<unsigned, V>& byState, unsigned state, V fallback) {
    auto it = byState.find(state);
    if (it != byState.end()) return it->second;
    it = byState.find(ControlState::Normal);
    return it != byState.end() ? it->second : fallback;
}

void Button::setTitle(const std::string& title, unsigned state) {
    titles_[state] = title;
    refreshTitle();
}

std::string Button::title(unsigned state) const { return lookUp(titles_, state, std::string()); }

void Button::setTitleColor(Color color, unsigned state) {
    titleColors_[state] = color;
    refreshTitle();
}

// The constructor seeds the Normal colour, so the lookup ends there before reaching the white
// fallback.
Color Button::titleColor(unsigned state) const { return lookUp(titleColors_, state, Color::white()); }

void Button::setImage(const Image& image, unsigned state) {
    images_[state] = image;
    // Images are not drawn through the label, so only a redraw is asked for and refreshTitle is
    // not called.
    setNeedsDisplay();
}

Image Button::image(unsigned state) const { return lookUp(images_, state, Image{}); }

void Button::setBackgroundImage(const Image& image, unsigned state) {
    backgroundImages_[state] = image;
    setNeedsDisplay();
}

Image Button::backgroundImage(unsigned state) const { return lookUp(backgroundImages_, state, Image{}); }

void Button::setEnabled(bool enabled) {
    // The base call comes first so that state() already holds the new flag when refreshTitle reads
    // it.
    Control::setEnabled(enabled);
    refreshTitle();
}

void Button::setSelected(bool selected) {
    Control::setSelected(selected);
    refreshTitle();
}

void Button::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    refreshTitle();
}

void Button::refreshTitle() {
    titleLabel_->setText(currentTitle());
    titleLabel_->setTextColor(titleColor(state()));
    titleLabel_->setEnabled(isEnabled());
    setNeedsLayout();
}

void Button::layoutSubviews() { titleLabel_->setFrame(bounds()); }

// The proposed size is ignored; with a title of 80×20 and an image of 30×30 the answer is 80×30.
Size Button::sizeThatFits(Size) const {
    Size text = titleLabel_->sizeThatFits({0, 0});
    Size img = currentImage().size;
    return {std::max(text.width, img.width), std::max(text.height, img.height)};
}

}  // namespace pf::ui
