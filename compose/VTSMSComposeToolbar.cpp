/*
 * Makes the message screens' toolbar and lays it out with the table: the bar sits at the bottom
 * above the inset, and the table fills the space above it.
 */
#include "compose/VTSMSComposeToolbar.h"

#include <algorithm>

#include "core/util/VTContactsUtil.h"
#include "platform/ui/Application.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"

std::shared_ptr<pf::ui::Toolbar> VTSMSComposeToolbar::make() {
    auto toolbar = std::make_shared<pf::ui::Toolbar>();
    toolbar->setTranslucent(false);
    // Before iOS 7 the bar is black. Later versions use the default style with a blue tint.
    if (VTContactsUtil::belowOS7()) {
        toolbar->setBarStyle(pf::ui::BarStyle::Black);
    } else {
        toolbar->setTintColor(pf::ui::Color::rgb(0, 0.478, 1));
        toolbar->setBarStyle(pf::ui::BarStyle::Default);
    }
    return toolbar;
}

void VTSMSComposeToolbar::layOut(const pf::ui::View& view, double bottomInset, pf::ui::Toolbar* toolbar,
                                 pf::ui::TableView* table) {
    const bool landscape = pf::ui::isLandscape(pf::ui::Application::shared().statusBarOrientation());
    const pf::ui::Rect frame = view.frame();
    const double barHeight = landscape ? kLandscapeHeight : kHeight;
    // In portrait, a 568-high view with inset 0 gives barTop 524 and a 524-high table. When the
    // view is shorter than the inset plus the bar, barTop clamps to 0.
    const double barTop = std::max(0.0, frame.height() - bottomInset - barHeight);
    if (toolbar) toolbar->setFrame({0, barTop, frame.width(), barHeight});
    if (table) table->setFrame({0, 0, frame.width(), barTop});
}
