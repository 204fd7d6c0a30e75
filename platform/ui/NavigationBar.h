#pragma once

#include "platform/ui/BarStyle.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace pf::ui {

// The look of a navigation bar given as one record (the newer way of
// styling it).
struct NavigationBarAppearance {
    bool opaqueBackground = false;  // no background blur
    Color backgroundColor;
    Color titleTextColor = Color::black();
    Color shadowColor = Color::grey(0, 0.3);
    friend bool operator==(const NavigationBarAppearance&, const NavigationBarAppearance&) = default;
};

// The bar at the top of a navigation stack. It shows the top controller's
// NavigationItem; NavigationController places it and reads its look.
// A translucent bar lets the content run under it; an opaque one pushes the
// content below itself unless the controller extends under the top bar.
//
// Thread safety: main thread only.
class NavigationBar : public View {
public:
    explicit NavigationBar(const Rect& frame = {});

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style) { barStyle_ = style; }
    Color tintColor() const { return tintColor_; }
    void setTintColor(Color color) { tintColor_ = color; }
    Color barTintColor() const { return barTintColor_; }
    void setBarTintColor(Color color) { barTintColor_ = color; }
    Color titleTextColor() const { return titleTextColor_; }
    void setTitleTextColor(Color color) { titleTextColor_ = color; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);
    const NavigationBarAppearance& standardAppearance() const { return standard_; }
    void setStandardAppearance(const NavigationBarAppearance& appearance) { standard_ = appearance; }
    const NavigationBarAppearance& scrollEdgeAppearance() const { return scrollEdge_; }
    void setScrollEdgeAppearance(const NavigationBarAppearance& appearance) { scrollEdge_ = appearance; }

private:
    BarStyle barStyle_ = BarStyle::Default;
    Color tintColor_;
    Color barTintColor_;
    Color titleTextColor_ = Color::black();
    bool translucent_ = true;
    NavigationBarAppearance standard_;
    NavigationBarAppearance scrollEdge_;
};

}  // namespace pf::ui
