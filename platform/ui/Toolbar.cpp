/*
 * Keeps the toolbar's items and marks it for redrawing whenever they are replaced.
 */
#include "platform/ui/Toolbar.h"

namespace pf::ui {

Toolbar::Toolbar(const Rect& frame) : View(frame) {}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    items_ = std::move(items);
    setNeedsDisplay();
}

}  // namespace pf::ui
