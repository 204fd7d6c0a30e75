/*
 * Stores the tab items and the selected index, asking for a redraw only when a setter receives a
 * value different from the one stored.
 */
#include "platform/ui/TabBar.h"

namespace pf::ui {

TabBar::TabBar(const Rect& frame) : View(frame) {}

void TabBar::setItems(std::vector<TabBarItem> items) {
    if (items == items_) return;
    items_ = std::move(items);
    setNeedsDisplay();
}

void TabBar::setSelectedIndex(int index) {
    if (index == selectedIndex_) return;
    selectedIndex_ = index;
    setNeedsDisplay();
}

}  // namespace pf::ui
