#pragma once

namespace pf::ui {
class NavigationBar;
}

// The one navigation-bar look of every screen: blue tint and title on an
// opaque light grey bar, light status bar text. Through a bar appearance
// from system version 15 on, through the bar's own colours before.
void applyDefaultNavigationBarLook(pf::ui::NavigationBar& bar);
