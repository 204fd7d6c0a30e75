/*
 * Builds the bar from a rounded text field and a hidden system Cancel button and routes their
 * control events to the delegate. Showing Cancel only unhides it; the next layout narrows the
 * field to make room.
 */
#include "platform/ui/SearchBar.h"

namespace pf::ui {
namespace {

// Cancel's width in points; with its 8-point gap it takes 70 points off the field while shown.
constexpr double kCancelWidth = 62;

}  // namespace

SearchBar::SearchBar(const Rect& frame) : View(frame) {
    field_ = std::make_shared<TextField>();
    field_->setBorderStyle(TextBorderStyle::RoundedRect);
    field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
    cancelButton_ = std::make_shared<Button>(ButtonType::System);
    cancelButton_->setTitle("Cancel");
    cancelButton_->setHidden(true);
    addSubview(field_);
    addSubview(cancelButton_);
    // The bar owns both subviews, so `this` outlives their actions while
    // `alive_` does.
    field_->addTarget(TargetAction<Control>(alive_,
                                            [this](Control&) {
                                                // The delegate is looked up at each event, so
                                                // whichever delegate is set at that moment hears it.
                                                if (auto d = delegate())
                                                    d->searchBarTextDidChange(*this, field_->text());
                                            }),
                      ControlEvents::EditingChanged);
    cancelButton_->addTarget(TargetAction<Control>(alive_,
                                                   [this](Control&) {
                                                       if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
                                                   }),
                             ControlEvents::TouchUpInside);
}

void SearchBar::setShowsCancelButton(bool shows, bool) {
    cancelButton_->setHidden(!shows);
    // Cancel's frame is set in every layout even while hidden, so a layout pass is all showing it
    // needs.
    setNeedsLayout();
}

void SearchBar::layoutSubviews() {
    Rect b = bounds();
    double cancel = showsCancelButton() ? kCancelWidth + 8 : 0;
    // Example: a 320×44 bar with Cancel shown gives the field {8, 6, 234, 32} and Cancel {250, 6,
    // 62, 32}; std::max keeps sizes at 0 on tiny bars.
    field_->setFrame({8, 6, std::max(0.0, b.width() - 16 - cancel), std::max(0.0, b.height() - 12)});
    cancelButton_->setFrame({b.width() - kCancelWidth - 8, 6, kCancelWidth, std::max(0.0, b.height() - 12)});
}

}  // namespace pf::ui
