#pragma once

#include <memory>
#include <vector>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/BarStyle.h"
#include "platform/ui/View.h"

namespace pf::ui {

// A bar of buttons, usually along the bottom of a screen. Its items are
// shown from left to right; flexible spaces share what room is left.
//
// Thread safety: main thread only.
class Toolbar : public View {
public:
    explicit Toolbar(const Rect& frame = {});

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style) { barStyle_ = style; }
    Color tintColor() const { return tintColor_; }
    void setTintColor(Color color) { tintColor_ = color; }
    Color barTintColor() const { return barTintColor_; }
    void setBarTintColor(Color color) { barTintColor_ = color; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }

private:
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    BarStyle barStyle_ = BarStyle::Default;
    Color tintColor_;
    Color barTintColor_;
    bool translucent_ = true;
};

}  // namespace pf::ui
