#include "shell/ui/TabBarShowHideBar.h"

#include <memory>
#include <vector>

#include "platform/foundation/Device.h"
#include "platform/ui/Application.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarController.h"

using pf::ui::Rect;
using pf::ui::View;

void setHidden(pf::ui::TabBarController& tabs, bool hidden) {
    // The screen's height as the interface stands: its short side in landscape.
    const auto screen = pf::Device::shared().screenSize();
    const bool landscape = pf::ui::isLandscape(pf::ui::Application::shared().statusBarOrientation());
    double y = landscape ? screen.width : screen.height;
    if (!hidden) y -= tabs.tabBar()->frame().height();

    // Held weakly: the controller may be gone when the second step runs.
    std::weak_ptr<View> weakRoot = tabs.view();
    View::animate(
        0,
        [&tabs, hidden, y] {
            for (const auto& v : std::vector<std::shared_ptr<View>>(tabs.view()->subviews())) {
                Rect f = v->frame();
                if (std::dynamic_pointer_cast<pf::ui::TabBar>(v)) {
                    v->setFrame({f.x(), y, f.width(), f.height()});
                } else if (hidden) {
                    v->setFrame({f.x(), f.y(), f.width(), y});
                }
            }
        },
        // Not after an interruption: a hide that came meanwhile holds.
        [weakRoot, hidden, y](bool finished) {
            if (hidden || !finished) return;
            auto root = weakRoot.lock();
            if (!root) return;
            View::animate(0, [&root, y] {
                for (const auto& v : std::vector<std::shared_ptr<View>>(root->subviews())) {
                    if (std::dynamic_pointer_cast<pf::ui::TabBar>(v)) continue;
                    Rect f = v->frame();
                    v->setFrame({f.x(), f.y(), f.width(), y});
                }
            });
        });
}
