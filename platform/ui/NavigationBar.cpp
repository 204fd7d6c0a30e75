#include "platform/ui/NavigationBar.h"

namespace pf::ui {

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {}

void NavigationBar::setTranslucent(bool translucent) {
    if (translucent_ == translucent) return;
    translucent_ = translucent;
    // Where the content starts depends on it.
    if (View* container = superview()) container->setNeedsLayout();
}

}  // namespace pf::ui
