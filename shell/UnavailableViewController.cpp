/*
 * Builds the placeholder's view: a white background and a centred, dark-grey notice of any number
 * of lines, a third of the way down and inset 20 points on each side.
 */
#include "shell/UnavailableViewController.h"

#include "core/util/Translate.h"
#include "platform/ui/Label.h"

UnavailableViewController::UnavailableViewController(const std::string& title) { setTitle(title); }

void UnavailableViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    auto v = view();
    v->setBackgroundColor(pf::ui::Color::white());
    const pf::ui::Rect bounds = v->bounds();
    noticeLabel_ = std::make_shared<pf::ui::Label>(pf::ui::Rect{20, bounds.height() / 3, bounds.width() - 40, 60});
    // The label widens with the view, and its flexible top and bottom margins let it move with
    // resizes.
    noticeLabel_->setAutoresizingMask(pf::ui::autoresizing::FlexibleWidth | pf::ui::autoresizing::FlexibleTopMargin |
                                      pf::ui::autoresizing::FlexibleBottomMargin);
    noticeLabel_->setNumberOfLines(0);
    noticeLabel_->setTextAlignment(pf::ui::TextAlignment::Center);
    noticeLabel_->setTextColor(pf::ui::Color::darkGrey());
    noticeLabel_->setText(
        tr("This part of Tabulink is not available yet."));
    v->addSubview(noticeLabel_);
}
