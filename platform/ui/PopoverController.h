#pragma once

#include <memory>

#include "platform/ui/Geometry.h"

namespace pf::ui {

class PopoverController;
class View;
class ViewController;
class Window;

// The sides a popover's arrow may point to (bits); the popover lies on the
// other side of the point it comes from.
namespace popoverarrow {
inline constexpr unsigned Up = 1;     // the popover lies below
inline constexpr unsigned Down = 2;   // above
inline constexpr unsigned Left = 4;   // to the right
inline constexpr unsigned Right = 8;  // to the left
inline constexpr unsigned Any = 15;
inline constexpr unsigned Unknown = 0;
}  // namespace popoverarrow

// What the screen that opened a popover hears when the user closes it by
// tapping outside it (never when the screen closes it itself).
class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    // False keeps the popover up.
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

// A screen shown in a box pointing at a place of another screen (a tablet's
// way to show a picker): the content controller's view in a window of its
// own in front of the application's windows, not the key window. The screen
// readers show it as an overlay; the user closes it by tapping outside it
// (userTapOutside, the script driver's "tap-outside"). Text fields inside a
// popover do not take the keyboard here.
//
// The popover owns its window and, while shown, its content controller;
// whoever opened it keeps the PopoverController (going away closes it).
//
// Thread safety: main thread only.
class PopoverController : public std::enable_shared_from_this<PopoverController> {
public:
    // In front of the normal windows, behind the status bar and alerts.
    static constexpr double kWindowLevel = 500;
    // The content's size until set otherwise.
    static constexpr double kDefaultWidth = 320;
    static constexpr double kDefaultHeight = 480;
    // Kept free between the box and the screen's edges.
    static constexpr double kScreenMargin = 10;

    explicit PopoverController(std::shared_ptr<ViewController> contentViewController);
    ~PopoverController();
    PopoverController(const PopoverController&) = delete;
    PopoverController& operator=(const PopoverController&) = delete;

    const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
    void setContentViewController(std::shared_ptr<ViewController> controller);
    Size popoverContentSize() const { return contentSize_; }
    void setPopoverContentSize(Size size);

    // Shows the popover pointing at `rect` of `view`, on the first of the
    // allowed sides where it fits (else the first allowed one, moved onto
    // the screen). Showing it again moves it.
    void presentPopoverFromRect(const Rect& rect, View& view, unsigned arrowDirections, bool animated);
    // Closes it; the delegate is not told.
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return visible_; }
    // The side the arrow points to while shown; Unknown otherwise.
    unsigned popoverArrowDirection() const { return visible_ ? arrow_ : popoverarrow::Unknown; }
    // The box on the screen while shown.
    Rect popoverFrame() const;

    std::shared_ptr<PopoverControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<PopoverControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The user taps outside the popover shown last: it closes unless its
    // delegate keeps it, and the delegate is told. False when no popover is
    // shown.
    static bool userTapOutside();

private:
    void hide();

    std::shared_ptr<ViewController> content_;
    Size contentSize_{kDefaultWidth, kDefaultHeight};
    std::shared_ptr<Window> window_;  // made on first show
    bool visible_ = false;
    unsigned arrow_ = popoverarrow::Unknown;
    std::weak_ptr<PopoverControllerDelegate> delegate_;
};

}  // namespace pf::ui
