#pragma once

namespace pf::ui {

class ScrollView;

// What a screen hears from a scroll view (and from the views built on it).
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
};

}  // namespace pf::ui
