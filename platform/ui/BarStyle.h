#pragma once

namespace pf::ui {

// The look of navigation bars, toolbars and search bars.
enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

}  // namespace pf::ui
