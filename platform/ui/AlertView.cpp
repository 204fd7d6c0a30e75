/*
 * Builds an alert box in the middle of the screen. The constructor stores the title, message and
 * weak delegate, then adds the buttons. setAlertViewStyle replaces the text fields, and
 * layoutSubviews derives the box's height from the text, fields and button rows, then centres it.
 * The three notify overrides pass AlertPanel's click and dismissal calls on to the delegate, if it
 * still exists.
 */
#include "platform/ui/AlertView.h"

#include "platform/ui/Application.h"
#include "platform/ui/TextMetrics.h"

namespace pf::ui {
namespace {

constexpr double kWidth = 270;

}  // namespace

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles)
    : message_(std::move(message)), delegate_(std::move(delegate)) {
    setTitle(std::move(title));
    setBackgroundColor(Color::grey(0.97));
    setCornerRadius(13);
    // The cancel button is added first so it gets index 0; with an empty title there is none and
    // the cancel index stays -1.
    if (!cancelButtonTitle.empty()) setCancelButtonIndex(addButtonWithTitle(cancelButtonTitle));
    for (const std::string& t : otherButtonTitles) addButtonWithTitle(t);
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
    style_ = style;
    // Old fields leave the view before new ones are made, so changing the style never piles up
    // fields.
    for (auto& f : fields_) f->removeFromSuperview();
    fields_.clear();
    auto field = [this](bool secure, const std::string& placeholder) {
        auto f = std::make_shared<TextField>();
        f->setBorderStyle(TextBorderStyle::Line);
        f->setPlaceholder(placeholder);
        // Secure entry shows dots; capitalisation and correction are off so logins and passwords
        // are taken as typed.
        f->inputTraits().secureTextEntry = secure;
        f->inputTraits().autocapitalizationType = AutocapitalizationType::None;
        f->inputTraits().autocorrectionType = AutocorrectionType::No;
        fields_.push_back(f);
        addSubview(f);
    };
    switch (style) {
    case AlertViewStyle::Default:
        break;
    case AlertViewStyle::SecureTextInput:
        field(true, "");
        break;
    case AlertViewStyle::PlainTextInput:
        field(false, "");
        break;
    case AlertViewStyle::LoginAndPasswordInput:
        field(false, "Login");
        field(true, "Password");
        break;
    }
    // The box's height depends on the fields, so it is laid out again.
    setNeedsLayout();
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const {
    if (index < 0 || index >= static_cast<int>(fields_.size())) return nullptr;
    return fields_[index];
}

void AlertView::didBecomeTop() {
    setNeedsLayout();
    // This also runs when the alert returns to the top after a newer panel leaves, so the first
    // field gets the keyboard again.
    if (!fields_.empty()) fields_.front()->becomeFirstResponder();
}

void AlertView::layoutSubviews() {
    // Title and message wrapped in the box, then the fields, then the
    // buttons (side by side when there are two, else one under another).
    Font body = Font::system(13);
    // 270 - 32 leaves a 238-point text width with 16 points on each side.
    double inner = kWidth - 32;
    double y = 20;
    if (!title().empty()) y += TextMetrics::boundingSize(title(), Font::boldSystem(17), {inner, 0}).height;
    if (!message_.empty()) y += 4 + TextMetrics::boundingSize(message_, body, {inner, 0}).height;
    for (auto& f : fields_) {
        y += 8;
        f->setFrame({16, y, inner, 24});
        y += 24;
    }
    y += 20;
    // Two buttons share one row; any other count gives one row each. With no text and no fields,
    // three buttons give 20 + 20 + 132 = 172, while two give 20 + 20 + 44 = 84.
    int rows = numberOfButtons() == 2 ? 1 : numberOfButtons();
    y += rows * 44;
    Rect screen = Application::shared().screenBounds();
    // The computed height y becomes the frame's height, centred on the current screen bounds.
    setFrame({(screen.width() - kWidth) / 2, (screen.height() - y) / 2, kWidth, y});
}

void AlertView::notifyClicked(int index) {
    // The delegate is weak; when it is gone nothing is called.
    if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, index);
}

void AlertView::notifyWillDismiss(int index) {
    if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, index);
}

void AlertView::notifyDidDismiss(int index) {
    if (auto d = delegate()) d->alertViewDidDismissWithButtonIndex(*this, index);
}

}  // namespace pf::ui
