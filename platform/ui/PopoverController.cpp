/*
 * Places a popover's box beside its anchor and shows the content controller in a window of its
 * own. A file-wide list of shown popovers lets userTapOutside reach the one shown last.
 * presentPopoverFromRect tries the allowed sides in the order Up, Down, Left, Right through
 * placed() and makes the window on first use. hide() is the one path out of the visible state, for
 * both dismissal and a tap outside.
 */
#include "platform/ui/PopoverController.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <vector>

#include "platform/foundation/Threads.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pf::ui {

namespace {

// The popovers on screen, in the order they were shown.
std::vector<PopoverController*>& shown() {
    // Raw pointers: each entry is removed by hide() or the destructor, so none outlives its
    // popover.
    static std::vector<PopoverController*> list;
    return list;
}

void forget(PopoverController* popover) {
    auto& list = shown();
    list.erase(std::remove(list.begin(), list.end(), popover), list.end());
}

// Where a box of `size` goes for the arrow `side` at `anchor`, and whether
// it fits on `screen` there.
Rect placed(unsigned side, const Rect& anchor, Size size, const Rect& screen, bool& fits) {
    const double m = PopoverController::kScreenMargin;
    // The box starts centred on the anchor, and the switch then moves one axis against an edge.
    // Example: anchor {100,100,40,20}, size 200x100, Up: x = 120-100 = 20, y = maxY = 120.
    double x = anchor.midX() - size.width / 2;
    double y = anchor.midY() - size.height / 2;
    switch (side) {
    case popoverarrow::Up: y = anchor.maxY(); break;
    case popoverarrow::Down: y = anchor.minY() - size.height; break;
    case popoverarrow::Left: x = anchor.maxX(); break;
    case popoverarrow::Right: x = anchor.minX() - size.width; break;
    default: break;
    }
    const bool alongY = side == popoverarrow::Up || side == popoverarrow::Down;
    // Only the axis the arrow points along decides whether it fits; the other axis is slid onto
    // the screen below.
    fits = alongY ? (y >= screen.minY() + m && y + size.height <= screen.maxY() - m)
                  : (x >= screen.minX() + m && x + size.width <= screen.maxX() - m);
    // Slid along the edge it lies against, then kept on the screen.
    x = std::clamp(x, screen.minX() + m, std::max(screen.minX() + m, screen.maxX() - m - size.width));
    y = std::clamp(y, screen.minY() + m, std::max(screen.minY() + m, screen.maxY() - m - size.height));
    return {x, y, size.width, size.height};
}

}  // namespace

PopoverController::PopoverController(std::shared_ptr<ViewController> contentViewController)
    : content_(std::move(contentViewController)) {}

PopoverController::~PopoverController() {
    forget(this);
    // The window exists only after the first present; giving up the root first lets the content
    // leave the window.
    if (window_) {
        window_->setRootViewController(nullptr);
        window_->setHidden(true);
    }
}

void PopoverController::setContentViewController(std::shared_ptr<ViewController> controller) {
    assert(pf::isMainThread());
    content_ = std::move(controller);
    // While hidden, only the field changes; the next present puts it in the window.
    if (visible_ && window_) window_->setRootViewController(content_);
}

void PopoverController::setPopoverContentSize(Size size) {
    contentSize_ = size;
    // The origin stays; the box is placed anew only on the next present.
    if (visible_ && window_) {
        Rect f = window_->frame();
        window_->setFrame({f.x(), f.y(), size.width, size.height});
    }
}

Rect PopoverController::popoverFrame() const { return visible_ && window_ ? window_->frame() : Rect{}; }

void PopoverController::presentPopoverFromRect(const Rect& rect, View& view, unsigned arrowDirections, bool) {
    assert(pf::isMainThread());
    const Rect screen = Application::shared().screenBounds();
    const Rect anchor = view.convertRect(rect, nullptr);
    const double m = kScreenMargin;
    // The size is capped to the screen less both margins. Example: a screen 320 wide with content
    // 400 wide gives 320 - 2*10 = 300.
    const Size size{std::min(contentSize_.width, std::max(0.0, screen.width() - 2 * m)),
                    std::min(contentSize_.height, std::max(0.0, screen.height() - 2 * m))};
    // With no side bits allowed, every side is, so the loop sets a frame at least once.
    if ((arrowDirections & popoverarrow::Any) == 0) arrowDirections = popoverarrow::Any;

    std::optional<Rect> frame;
    unsigned side = popoverarrow::Unknown;
    for (unsigned s : {popoverarrow::Up, popoverarrow::Down, popoverarrow::Left, popoverarrow::Right}) {
        if (!(arrowDirections & s)) continue;
        bool fits = false;
        Rect r = placed(s, anchor, size, screen, fits);
        // The first allowed side is kept as a fallback. A side that fits replaces it and stops the
        // search: with Up|Left allowed, where Up does not fit and Left does, the result is Left.
        if (!frame) {
            frame = r;
            side = s;
        }
        if (fits) {
            frame = r;
            side = s;
            break;
        }
    }

    if (!window_) {
        window_ = std::make_shared<Window>(*frame);
        window_->setWindowLevel(kWindowLevel);
    }
    window_->setFrame(*frame);
    window_->setRootViewController(content_);
    arrow_ = side;
    // This guard keeps a popover that is presented again from entering the list twice.
    if (!visible_) {
        visible_ = true;
        shown().push_back(this);
    }
    window_->setHidden(false);
}

void PopoverController::dismissPopoverAnimated(bool) {
    assert(pf::isMainThread());
    hide();
}

void PopoverController::hide() {
    if (!visible_) return;
    visible_ = false;
    forget(this);
    // The content leaves with its disappearance calls before the window goes.
    window_->setRootViewController(nullptr);
    Application::shared().layoutPass();
    window_->setHidden(true);
}

bool PopoverController::userTapOutside() {
    assert(pf::isMainThread());
    auto& list = shown();
    if (list.empty()) return false;
    // The list is in show order, so its back is the popover shown last.
    PopoverController* top = list.back();
    // The delegate may let go of the popover while it is told.
    std::shared_ptr<PopoverController> keep = top->weak_from_this().lock();
    auto d = top->delegate();
    // A refusal still counts as handled, so the tap is consumed and the popover stays.
    if (d && !d->popoverControllerShouldDismissPopover(*top)) return true;
    top->hide();
    if (d) d->popoverControllerDidDismissPopover(*top);
    return true;
}

}  // namespace pf::ui
