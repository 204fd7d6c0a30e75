#pragma once

#include <vector>

#include "platform/ui/TabBarItem.h"
#include "platform/ui/View.h"

namespace pf::ui {

// The bar of tabs along the bottom of a TabBarController. It shows a copy of
// each child's TabBarItem, brought up to date by the controller.
//
// Thread safety: main thread only.
class TabBar : public View {
public:
    static constexpr double kHeight = 49;

    explicit TabBar(const Rect& frame = {});

    const std::vector<TabBarItem>& items() const { return items_; }
    void setItems(std::vector<TabBarItem> items);
    // -1 when there are no items.
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int index);

private:
    std::vector<TabBarItem> items_;
    int selectedIndex_ = -1;
};

}  // namespace pf::ui
