/*
 * Builds an action sheet on AlertPanel. The constructor adds the destructive button, then the
 * other buttons, then the cancel button. Buttons added later go in before the cancel one. The
 * panel's notices are passed on to a delegate held weakly, and layout sets the sheet along the
 * bottom of the screen.
 */
#include "platform/ui/ActionSheet.h"

#include "platform/ui/Application.h"

namespace pf::ui {

ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                         const std::string& cancelButtonTitle, const std::string& destructiveButtonTitle,
                         const std::vector<std::string>& otherButtonTitles)
    : delegate_(std::move(delegate)) {
    setTitle(std::move(title));
    setBackgroundColor(Color::grey(0.97));
    // Calls the base version directly; with no cancel index set yet, each add appends.
    if (!destructiveButtonTitle.empty()) setDestructiveButtonIndex(AlertPanel::addButtonWithTitle(destructiveButtonTitle));
    for (const std::string& t : otherButtonTitles) AlertPanel::addButtonWithTitle(t);
    if (!cancelButtonTitle.empty()) setCancelButtonIndex(AlertPanel::addButtonWithTitle(cancelButtonTitle));
}

int ActionSheet::addButtonWithTitle(const std::string& title) {
    int cancel = cancelButtonIndex();
    if (cancel < 0) return AlertPanel::addButtonWithTitle(title);
    // Keep the cancel button last.
    auto& titles = buttonTitles();
    // Example: with titles [Delete, Cancel] and cancel at 1, adding Share gives [Delete, Share,
    // Cancel]; 1 is returned and cancel moves to 2.
    titles.insert(titles.begin() + cancel, title);
    setCancelButtonIndex(cancel + 1);
    setNeedsLayout();
    return cancel;
}

void ActionSheet::showInView(View&) { show(); }

void ActionSheet::layoutSubviews() {
    // Example: a title and 3 buttons give 44 + 171 + 8 = 223 points, placed 8 points above the
    // screen's bottom with 8-point side margins.
    double height = (title().empty() ? 0 : 44) + numberOfButtons() * 57 + 8;
    Rect screen = Application::shared().screenBounds();
    setFrame({8, screen.height() - height - 8, screen.width() - 16, height});
}

void ActionSheet::notifyClicked(int index) {
    // Once the weakly held delegate is gone, notices are dropped.
    if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(*this, index);
}

void ActionSheet::notifyWillDismiss(int index) {
    if (auto d = delegate()) d->actionSheetWillDismissWithButtonIndex(*this, index);
}

void ActionSheet::notifyDidDismiss(int index) {
    if (auto d = delegate()) d->actionSheetDidDismissWithButtonIndex(*this, index);
}

}  // namespace pf::ui
