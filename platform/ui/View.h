#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AffineTransform.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/GraphicsContext.h"

namespace pf::ui {

class Animation;
class ViewController;
class Window;

// Bits of View::autoresizingMask: which margins and sizes follow a change of
// the superview's size.
namespace autoresizing {
inline constexpr unsigned None = 0;
inline constexpr unsigned FlexibleLeftMargin = 1;
inline constexpr unsigned FlexibleWidth = 2;
inline constexpr unsigned FlexibleRightMargin = 4;
inline constexpr unsigned FlexibleTopMargin = 8;
inline constexpr unsigned FlexibleHeight = 16;
inline constexpr unsigned FlexibleBottomMargin = 32;
}  // namespace autoresizing

enum class ContentMode { ScaleToFill = 0, ScaleAspectFit = 1, ScaleAspectFill = 2, Redraw = 3, Center = 4 };

// A rectangle of the screen with the state a phone would draw for it. Nothing
// is rasterised: frame, colours, visibility and subviews are properties that
// tests and the screen describer read.
//
// Ownership: a view owns its subviews; superview() is a plain pointer that
// the superview clears when it lets the view go, so it is valid for as long
// as the view is in its superview. Views live in std::shared_ptr (make them
// with std::make_shared).
//
// Layout: setNeedsLayout() marks a view; the end-of-turn layout pass of the
// Application calls layoutSubviews() on marked views of visible windows,
// between viewWillLayoutSubviews and viewDidLayoutSubviews of the controller
// whose main view it is. A change of a view's size resizes its subviews by
// their autoresizing masks at once.
//
// Drawing: subclasses that draw override draw(); setNeedsDisplay() has the
// layout pass call display(), which records the drawing on a fresh
// GraphicsContext kept as lastDrawing().
//
// Animations: View::animate applies the final values at once and calls the
// completion on the clock (see Animation).
//
// Thread safety: main thread only.
class View : public std::enable_shared_from_this<View> {
public:
    explicit View(const Rect& frame = {});
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry. frame is in the superview's coordinates; bounds in the view's
    // own; both always have the same size. The transform is kept as a
    // property only and does not change the frame.
    Rect frame() const { return frame_; }
    void setFrame(const Rect& frame);
    Rect bounds() const { return {boundsOrigin_, frame_.size}; }
    void setBounds(const Rect& bounds);
    Point center() const { return frame_.center(); }
    void setCenter(Point center);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& transform);

    // Look.
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    Color backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(Color color);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode) { contentMode_ = mode; }
    // The rounded corners and border a phone draws around the view.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius) { cornerRadius_ = radius; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width) { borderWidth_ = width; }
    Color borderColor() const { return borderColor_; }
    void setBorderColor(Color color) { borderColor_ = color; }

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // What the view is called and what it holds, for a user who does not see
    // its picture: "Send" for a button that shows only an arrow, "on" for a
    // tick. Screens set them; the screen as text reads them (ScreenDescriber).
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(const std::string& label) { accessibilityLabel_ = label; }
    const std::string& accessibilityValue() const { return accessibilityValue_; }
    void setAccessibilityValue(const std::string& value) { accessibilityValue_ = value; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }

    // Hierarchy. Adding a view that has another superview moves it; adding a
    // view to itself or to one of its own subviews is refused.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& view);
    // Takes the view out of its superview: it resigns first responder and its
    // animations (and those of its subviews) complete with finished = false.
    virtual void removeFromSuperview();
    // The window the view is in, or null.
    Window* window() const;
    bool isDescendantOf(const View* ancestor) const;
    // This view when it has the tag, else the first match depth-first among
    // the subviews in order; null when none (or when the match is this view
    // and it is not held by a shared_ptr).
    std::shared_ptr<View> viewWithTag(int tag);
    // True when neither this view nor any superview is hidden or transparent
    // (alpha of 0.01 or less) and the top of the chain is a visible window.
    bool isShownOnScreen() const;

    // Layout.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view if it is marked, then its subviews, depth-first.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    // The size the view would like within `size`; the current size here.
    virtual Size sizeThatFits(Size size) const;
    // Resizes the view to sizeThatFits(its current size), keeping the origin.
    void sizeToFit();
    // How far, from each edge, the view is covered by the status bar and by
    // the visible navigation and tab bars of its window (in the view's own
    // coordinates; never negative). Zero outside a window.
    EdgeInsets safeAreaInsets() const;
    // `rect` of this view's coordinates in `view`'s (null: the coordinates
    // of the top of the hierarchy, the window's when in one). Transforms are
    // not applied.
    Rect convertRect(const Rect& rect, const View* view) const;
    Point convertPoint(Point point, const View* view) const;

    // Drawing.
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    // What the view draws, in its own coordinates; nothing here.
    virtual void draw(GraphicsContext& context, const Rect& rect);
    // Draws now into a fresh context of the view's size.
    void display();
    // The commands of the last display(); null before the first.
    std::shared_ptr<const GraphicsContext> lastDrawing() const { return lastDrawing_; }

    // First responder: the one view of a window that receives typing. A view
    // not yet in a window becomes it as soon as it is added to one (the call
    // answers true then). Making another view first responder asks the
    // current one to resign first; when it refuses, the change fails.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    // Resigns the first responder if it is this view or inside it. With
    // `force` a refusal is overridden. Answers whether nothing inside is first
    // responder any more.
    bool endEditing(bool force);
    // True for views that bring up the keyboard while first responder.
    virtual bool wantsKeyboard() const { return false; }

    // Applies `animations` at once; `completion` runs on the main run loop
    // after `duration` seconds of clock time with finished = true, or, with
    // finished = false, as soon as a newer animation changes one of the same
    // views or one of them leaves its superview. Frame, bounds, centre,
    // transform, alpha and background colour count as changes.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool finished)> completion = {});

    // The controller whose main view this is; set by ViewController.
    ViewController* owningController() const { return owner_; }

protected:
    // Hooks for subclasses that hold editing state.
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
    // Called after the size of the bounds changed.
    virtual void boundsSizeDidChange() {}

private:
    friend class Animation;
    friend class ViewController;
    friend class Window;

    void resignWithoutAsking();
    void changeSize(Size oldSize);
    void autoresize(Size oldSuperSize, Size newSuperSize);
    void detachFromSuperview();
    void movedToWindow(Window* window);
    void collectViews(std::vector<View*>& out);

    Rect frame_;
    Point boundsOrigin_;
    AffineTransform transform_;
    double alpha_ = 1;
    bool hidden_ = false;
    Color backgroundColor_;
    bool opaque_ = true;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    Color borderColor_ = Color::black();
    int tag_ = 0;
    std::string accessibilityLabel_;
    std::string accessibilityValue_;
    bool userInteractionEnabled_ = true;
    unsigned autoresizingMask_ = autoresizing::None;
    bool autoresizesSubviews_ = true;

    View* superview_ = nullptr;  // cleared by the superview when it lets go
    std::vector<std::shared_ptr<View>> subviews_;
    ViewController* owner_ = nullptr;  // cleared by the controller when it goes

    bool needsLayout_ = true;
    bool needsDisplay_ = true;
    bool wantsFirstResponder_ = false;  // asked before it was in a window
    std::shared_ptr<const GraphicsContext> lastDrawing_;
    std::vector<std::shared_ptr<Animation>> animations_;  // pending, oldest first
};

}  // namespace pf::ui
