/*
 * Builds and runs a fading notice. The constructor stores the image, text and styling, then calls
 * the three view getters, which create the views and add them as subviews, place the label under
 * the icon and fit the box to them. A presentation is a chain: fade in, wait through performBlock,
 * fade out. Each animation completion either continues the chain or, when it did not finish, ends
 * through endInterrupted. Either way the completion runs once and isAnimating is cleared.
 */
#include "shell/ui/NTNotifyHUD.h"

#include <cassert>
#include <cmath>

#include "platform/foundation/Threads.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "shell/ui/PerformBlockAfterDelay.h"

using pf::ui::Color;
using pf::ui::Image;
using pf::ui::Rect;

std::shared_ptr<NTNotifyHUD> NTNotifyHUD::notifyHUDWithImage(const Image& image, const std::string& text) {
    return std::make_shared<NTNotifyHUD>(image, text);
}

std::shared_ptr<NTNotifyHUD> NTNotifyHUD::notifyHUDWithImage(const Image& image, const std::string& text,
                                                             const Rect& frame) {
    return std::make_shared<NTNotifyHUD>(image, text, frame);
}

NTNotifyHUD::NTNotifyHUD(const Image& image, const std::string& text, const Rect& frame) : View(frame) {
    // No view exists yet, so these setters only store values that the getters read when they
    // create the views.
    setImage(image);
    setText(text);
    setRoundness(10);
    setBorderColor(Color::clear());
    setDestinationOpacity(0.75);
    setCurrentOpacity(0);  // its first accesses make the three views
    // Added in this order so the box lies beneath the icon and the text.
    addSubview(backgroundView());
    addSubview(imageView());
    addSubview(textLabel());
    recalculateHeight();
}

// --- Views made on first use --------------------------------------------------

const std::shared_ptr<pf::ui::View>& NTNotifyHUD::backgroundView() {
    if (!backgroundView_) {
        // Starts as large as the notice's bounds; recalculateHeight later changes only its height.
        backgroundView_ = std::make_shared<pf::ui::View>(bounds());
        backgroundView_->setCornerRadius(roundness_);
        backgroundView_->setBorderWidth(1);
        backgroundView_->setBackgroundColor(Color::grey(0, 0));
        // The qualified call runs View's own setter, even on a box whose type has a different one.
        backgroundView_->View::setBorderColor(borderColor_);
    }
    return backgroundView_;
}

const std::shared_ptr<pf::ui::ImageView>& NTNotifyHUD::imageView() {
    if (!imageView_) {
        auto view = std::make_shared<pf::ui::ImageView>(Rect{});
        view->setBackgroundColor(Color::clear());
        view->setContentMode(pf::ui::ContentMode::Center);  // the icon is not scaled
        // With no image, the view keeps an empty frame at the origin, so the label starts 6 points
        // from the top.
        if (!image_.isNull()) {
            view->setImage(image_);
            const double boxWidth = backgroundView()->frame().width();
            // Centres the icon horizontally, 10 points from the top; e.g. a 40-point-wide icon in
            // a 200-point box sits at x = 80.
            view->setFrame({(boxWidth - image_.size.width) / 2, 10, image_.size.width, image_.size.height});
        }
        view->setAlpha(0);
        imageView_ = std::move(view);
    }
    return imageView_;
}

const std::shared_ptr<pf::ui::Label>& NTNotifyHUD::textLabel() {
    if (!textLabel_) {
        const Rect box = backgroundView()->frame();
        // Example with a 200 by 100 box and a 40-point-tall icon: maxY is 50, so the label sits at
        // y = 56 and is 190 wide and 50 tall before fitting.
        auto label = std::make_shared<pf::ui::Label>(Rect{5, std::floor(imageView()->frame().maxY() + 6),
                                                          std::floor(box.width() - 10), std::floor(box.height() / 2)});
        label->setFont(pf::ui::Font::boldSystem(18));
        label->setTextColor(Color::white());
        label->setAlpha(0);
        label->setBackgroundColor(Color::clear());
        label->setTextAlignment(pf::ui::TextAlignment::Center);
        label->setNumberOfLines(0);
        if (!text_.empty()) label->setText(text_);
        textLabel_ = std::move(label);  // before the two calls below, which read it
        adjustTextLabel(*textLabel_);
        recalculateHeight();
    }
    return textLabel_;
}

// --- Setters ------------------------------------------------------------------

void NTNotifyHUD::setCurrentOpacity(double opacity) {
    // Example: the constructor's 0.75 shows the icon and text at alpha 1 over black at alpha 0.75.
    const double shown = opacity > 0 ? 1 : 0;
    imageView()->setAlpha(shown);
    textLabel()->setAlpha(shown);
    backgroundView()->setBackgroundColor(Color::grey(0, opacity));
    currentOpacity_ = opacity;
}

void NTNotifyHUD::setImage(const Image& image) {
    // Before the view exists, only the stored value changes, and the getter applies it on
    // creation; the setters below work the same way.
    if (imageView_) imageView_->setImage(image);
    image_ = image;
}

void NTNotifyHUD::setRoundness(double roundness) {
    if (backgroundView_) backgroundView_->setCornerRadius(roundness);
    roundness_ = roundness;
}

void NTNotifyHUD::setBorderColor(Color color) {
    if (backgroundView_) backgroundView_->View::setBorderColor(color);
    borderColor_ = color;
}

void NTNotifyHUD::setText(const std::string& text) {
    if (textLabel_) {
        textLabel_->setText(text);
        adjustTextLabel(*textLabel_);
    }
    text_ = text;
}

// --- Layout -------------------------------------------------------------------

void NTNotifyHUD::adjustTextLabel(pf::ui::Label& label) {
    const double boxWidth = backgroundView()->frame().width();
    Rect f = textLabel()->frame();
    // Restores the full width (box width minus 10) before fitting, so sizeToFit wraps within it
    // and not within an earlier, narrower fit.
    textLabel_->setFrame({f.origin, {boxWidth - 10, f.height()}});
    label.sizeToFit();
    f = textLabel_->frame();
    // Centres by the fitted width: a 120-point fit in a 200-point box gives x = 40.
    textLabel_->setFrame({std::floor((boxWidth - label.frame().width()) / 2), f.y(), f.width(), f.height()});
}

void NTNotifyHUD::recalculateHeight() {
    const Rect box = backgroundView()->frame();
    // Keeps the box's origin and width; a label ending at y = 80 gives a 90-point-tall box.
    backgroundView_->setFrame({box.origin, {box.width(), textLabel()->frame().maxY() + 10}});
}

// Each layout pass fits the box to the label again, which is how a height changed by setText
// reaches the box.
void NTNotifyHUD::layoutSubviews() { recalculateHeight(); }

// --- Presentation -------------------------------------------------------------

void NTNotifyHUD::presentWithDuration(double duration, double speed, pf::ui::View*,
                                      std::function<void()> completion) {
    assert(pf::isMainThread());
    setIsAnimating(true);
    // The animation keeps the notice alive until it ends, so the completion
    // always comes.
    auto self = std::static_pointer_cast<NTNotifyHUD>(shared_from_this());
    // The fade-in animates to destinationOpacity over `speed` seconds.
    View::animate(
        speed, [this] { setCurrentOpacity(destinationOpacity_); },
        [self, duration, speed, completion = std::move(completion)](bool finished) {
            if (finished) self->fadeAfter(duration, speed, completion);
            else self->endInterrupted(completion);
        });
}

void NTNotifyHUD::fadeAfter(double duration, double speed, std::function<void()> completion) {
    auto self = std::static_pointer_cast<NTNotifyHUD>(shared_from_this());
    // Runs the fade-out after `duration` seconds; setting opacity 0 hides the icon and text and
    // clears the box.
    performBlock(
        [self, speed, completion = std::move(completion)] {
            View::animate(
                speed, [&self] { self->setCurrentOpacity(0); },
                [self, completion](bool finished) {
                    if (!finished) {
                        self->endInterrupted(completion);
                        return;
                    }
                    // Cleared before the completion runs, so the completion sees the notice as
                    // idle.
                    self->setIsAnimating(false);
                    if (completion) completion();
                });
        },
        duration);
}

void NTNotifyHUD::endInterrupted(const std::function<void()>& completion) {
    // Whatever interrupted the fade, the notice must not stay on screen or
    // keep its owner waiting.
    setCurrentOpacity(0);
    setIsAnimating(false);
    if (completion) completion();
}
