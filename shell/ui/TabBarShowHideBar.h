#pragma once

namespace pf::ui {
class TabBarController;
}

// Hides the tab bar of `tabs` below the screen, giving the content the full
// screen height, or brings it back with the content ending at its top edge.
// A screen sends it with true before it pushes another one, and a tab's root
// screen with false once it has appeared. Works in either orientation.
void setHidden(pf::ui::TabBarController& tabs, bool hidden);
