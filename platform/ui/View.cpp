/*
 * Implements the view tree. Each view owns its subviews through shared pointers and points to its
 * superview through a raw pointer, which detaching and destruction clear. Size changes pass down
 * through autoresizing and mark layout, which layoutIfNeeded then runs from the top down, calling
 * the owning controller before and after layoutSubviews. The Window records the first responder. A
 * view asked to become first responder before it is in a window keeps the wish and acts on it in
 * movedToWindow. Points convert by summing frame origins minus bounds origins up to the root.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cassert>

#include "platform/foundation/Log.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pf::ui {
namespace {

// How a change of the superview's size along one axis is shared out among
// the flexible parts (leading margin, size, trailing margin): in proportion
// to their present lengths, or evenly when those are all zero.
void shareOut(double delta, bool flexLead, bool flexSize, bool flexTrail, double lead, double size,
              double trail, double& newLead, double& newSize) {
    newLead = lead;
    newSize = size;
    // The count is used only for the even split when every flexible part has length zero.
    int count = int(flexLead) + int(flexSize) + int(flexTrail);
    if (delta == 0 || count == 0) return;
    // Negative lengths weigh nothing, so a view hanging outside its superview gets no share
    // through them.
    double wLead = flexLead ? std::max(lead, 0.0) : 0;
    double wSize = flexSize ? std::max(size, 0.0) : 0;
    double wTrail = flexTrail ? std::max(trail, 0.0) : 0;
    double total = wLead + wSize + wTrail;
    // Growing the width by 30 with a flexible left margin of 10 and a width of 20 gives a margin
    // of 20 and a width of 40. The trailing margin's share is whatever is left, so it is not
    // returned.
    if (total > 0) {
        newLead += delta * wLead / total;
        newSize += delta * wSize / total;
    } else {
        // When all lengths are zero, 30 shared among three flexible parts adds 10 to each.
        if (flexLead) newLead += delta / count;
        if (flexSize) newSize += delta / count;
    }
}

// The window's child view that holds `view` (the screen layer it belongs to).
const View* layerRoot(const View* view) {
    const View* v = view;
    while (v->superview() && v->superview()->superview()) v = v->superview();
    return v;
}

bool shownWithin(const View* view, const View* top) {
    for (const View* v = view; v; v = v->superview()) {
        // An alpha at or below 0.01 counts as not shown, just as hidden does.
        if (v->isHidden() || v->alpha() <= 0.01) return false;
        if (v == top) return true;
    }
    return false;
}

}  // namespace

// Every view, control, cell, panel and window starts here, so this one
// check covers them all.
View::View(const Rect& frame) : frame_(frame) { assert(pf::isMainThread()); }

View::~View() {
    // The last reference let go on another thread would unlink the
    // subviews under the main thread's feet.
    assert(pf::isMainThread());
    // Subviews held elsewhere may outlive this view, so they must not keep a pointer to it.
    for (auto& s : subviews_) s->superview_ = nullptr;
}

void View::setFrame(const Rect& frame) {
    Animation::noteChange(*this);
    Size old = frame_.size;
    frame_ = frame;
    // Only a change of size autoresizes the subviews and marks layout; a move alone does neither.
    if (old != frame_.size) changeSize(old);
}

void View::setBounds(const Rect& bounds) {
    Animation::noteChange(*this);
    boundsOrigin_ = bounds.origin;
    Size old = frame_.size;
    // A change of the bounds origin alone scrolls the content, which convertPoint accounts for;
    // the frame stays as it is.
    if (old == bounds.size) return;
    // The centre stays where it is.
    Point c = center();
    // A frame of {0, 0, 100, 50}, centred at (50, 25), given bounds of 60 by 40, becomes {20, 5,
    // 60, 40}.
    frame_ = {c.x - bounds.size.width / 2, c.y - bounds.size.height / 2, bounds.size.width, bounds.size.height};
    changeSize(old);
}

void View::setCenter(Point center) {
    Animation::noteChange(*this);
    frame_.origin = {center.x - frame_.size.width / 2, center.y - frame_.size.height / 2};
}

void View::setTransform(const AffineTransform& transform) {
    Animation::noteChange(*this);
    transform_ = transform;
}

void View::setAlpha(double alpha) {
    Animation::noteChange(*this);
    alpha_ = std::clamp(alpha, 0.0, 1.0);
}

void View::setHidden(bool hidden) { hidden_ = hidden; }

void View::setBackgroundColor(Color color) {
    Animation::noteChange(*this);
    backgroundColor_ = color;
}

void View::changeSize(Size oldSize) {
    boundsSizeDidChange();
    if (autoresizesSubviews_) {
        // The loop runs over a copy, so a callback that adds or removes a subview does not break
        // it.
        auto copy = subviews_;
        for (auto& s : copy) s->autoresize(oldSize, frame_.size);
    }
    setNeedsLayout();
}

void View::autoresize(Size oldSuper, Size newSuper) {
    unsigned m = autoresizingMask_;
    Rect f = frame_;
    double x, w, y, h;
    // The old trailing margin is measured against the old superview size. Its new value is
    // whatever the other two parts leave.
    shareOut(newSuper.width - oldSuper.width, m & autoresizing::FlexibleLeftMargin, m & autoresizing::FlexibleWidth,
             m & autoresizing::FlexibleRightMargin, f.x(), f.width(), oldSuper.width - f.maxX(), x, w);
    shareOut(newSuper.height - oldSuper.height, m & autoresizing::FlexibleTopMargin,
             m & autoresizing::FlexibleHeight, m & autoresizing::FlexibleBottomMargin, f.y(), f.height(),
             oldSuper.height - f.maxY(), y, h);
    Rect n{x, y, w, h};
    // The frame is set only when it changed, so no layout is marked needlessly.
    if (n != f) setFrame(n);
}

void View::addSubview(const std::shared_ptr<View>& view) {
    assert(pf::isMainThread());
    // Adding a null view, the view itself or an ancestor is refused, since an ancestor would close
    // a loop in the tree.
    if (!view || view.get() == this || isDescendantOf(view.get())) {
        pf::log(pf::LogLevel::Warning, "addSubview: refused a view that would contain its own superview");
        return;
    }
    // keep holds the view alive while detach removes the old superview's reference.
    std::shared_ptr<View> keep = view;
    // The window before the move lets movedToWindow run only on arrival in a different, non-null
    // window. A move within one window keeps the layout flags.
    Window* before = view->window();
    if (view->superview_) view->detachFromSuperview();
    subviews_.push_back(keep);
    keep->superview_ = this;
    Window* after = window();
    if (after && after != before) keep->movedToWindow(after);
    setNeedsLayout();
}

void View::removeFromSuperview() {
    if (!superview_) return;
    // Keeps this view alive through detach, even if the superview held its last reference.
    std::shared_ptr<View> keep = weak_from_this().lock();
    Animation::interruptTree(*this);
    detachFromSuperview();
}

void View::detachFromSuperview() {
    if (Window* w = window()) {
        View* responder = w->firstResponder();
        // A first responder inside the leaving subtree resigns without being asked, so the window
        // never keeps a responder outside its tree.
        if (responder && (responder == this || responder->isDescendantOf(this))) responder->resignWithoutAsking();
    }
    View* parent = superview_;
    auto& list = parent->subviews_;
    auto it = std::find_if(list.begin(), list.end(), [this](const auto& s) { return s.get() == this; });
    // Without keep, the erase could destroy this view while its own method still writes
    // superview_.
    std::shared_ptr<View> keep = *it;  // the caller may hold the only other reference
    list.erase(it);
    superview_ = nullptr;
    parent->setNeedsLayout();
}

void View::movedToWindow(Window* window) {
    std::vector<View*> views;
    collectViews(views);
    // A view entering a window is laid out and drawn there afresh.
    for (View* v : views) {
        v->needsLayout_ = true;
        v->needsDisplay_ = true;
    }
    for (View* v : views) {
        if (v->wantsFirstResponder_ && v->window() == window) {
            // The wish is cleared before it is acted on, so it is honoured only once.
            v->wantsFirstResponder_ = false;
            v->becomeFirstResponder();
        }
    }
}

void View::collectViews(std::vector<View*>& out) {
    out.push_back(this);
    for (auto& s : subviews_) s->collectViews(out);
}

Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    // The root counts only if it is a Window; a detached tree gives null.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

bool View::isDescendantOf(const View* ancestor) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == ancestor) return true;
    return false;
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // Searches depth first, the view itself before its subviews, and returns the first match in
    // subview order.
    if (tag_ == tag) return weak_from_this().lock();
    for (auto& s : subviews_)
        if (auto found = s->viewWithTag(tag)) return found;
    return nullptr;
}

bool View::isShownOnScreen() const {
    const View* v = this;
    for (;; v = v->superview_) {
        if (v->hidden_ || v->alpha_ <= 0.01) return false;
        if (!v->superview_) break;
    }
    return dynamic_cast<const Window*>(v) != nullptr;
}

void View::setNeedsLayout() {
    needsLayout_ = true;
    // Only a view in a window asks for a pass. Elsewhere the flag waits, and movedToWindow sets it
    // again in any case.
    if (window()) Application::shared().setNeedsLayoutPass();
}

void View::layoutIfNeeded() {
    std::shared_ptr<View> keep = weak_from_this().lock();
    if (needsLayout_) {
        // The flag is cleared before layoutSubviews, so a setNeedsLayout made during it marks the
        // view again.
        needsLayout_ = false;
        // Locking the controller keeps it alive across both calls. viewDidLayoutSubviews goes only
        // to a controller that still owns the view.
        std::shared_ptr<ViewController> owner = owner_ ? owner_->weak_from_this().lock() : nullptr;
        if (owner) owner->viewWillLayoutSubviews();
        layoutSubviews();
        if (owner && owner_ == owner.get()) owner->viewDidLayoutSubviews();
    }
    auto copy = subviews_;
    // A subview removed during an earlier subview's layout is skipped.
    for (auto& s : copy)
        if (s->superview_ == this) s->layoutIfNeeded();
}

// The default is the current size, so sizeToFit changes nothing unless a subclass measures.
Size View::sizeThatFits(Size) const { return frame_.size; }

void View::sizeToFit() {
    Size s = sizeThatFits(frame_.size);
    setFrame({frame_.origin, s});
}

EdgeInsets View::safeAreaInsets() const {
    Window* w = window();
    if (!w) return {};
    Rect me = convertRect(bounds(), nullptr);
    Rect screen = w->bounds();
    EdgeInsets system = w->systemInsets();
    EdgeInsets in;
    // The system inset counts only as far as it reaches into the view. With a system top of 20, a
    // view at y 0 gets 20 and one at y 44 gets 0.
    in.top = std::max(0.0, screen.minY() + system.top - me.minY());
    in.bottom = std::max(0.0, me.maxY() - (screen.maxY() - system.bottom));
    // Bars of the containers in the same screen layer (a presented screen
    // does not see the bars of the one beneath it).
    const View* top = layerRoot(this);
    std::vector<View*> all;
    const_cast<View*>(top)->collectViews(all);
    for (View* v : all) {
        if (!dynamic_cast<NavigationBar*>(v) && !dynamic_cast<TabBar*>(v)) continue;
        // Bars inside the view itself are its content and do not inset it.
        if (v->isDescendantOf(this) || !shownWithin(v, top)) continue;
        Rect bar = v->convertRect(v->bounds(), nullptr);
        if (!bar.intersects(me)) continue;
        // A bar in the upper half covers the view from the top, one in the
        // lower half from the bottom.
        if (bar.midY() < me.midY()) in.top = std::max(in.top, bar.maxY() - me.minY());
        else in.bottom = std::max(in.bottom, me.maxY() - bar.minY());
    }
    return in;
}

Point View::convertPoint(Point point, const View* view) const {
    Point p = point;
    const View* v = this;
    for (; v->superview_; v = v->superview_) {
        // Subtracting the bounds origin makes a scrolled superview shift its content.
        p.x += v->frame_.origin.x - v->boundsOrigin_.x;
        p.y += v->frame_.origin.y - v->boundsOrigin_.y;
    }
    // A null view means the root's coordinates.
    if (!view) return p;
    const View* other = view;
    Point offset{0, 0};
    for (; other->superview_; other = other->superview_) {
        offset.x += other->frame_.origin.x - other->boundsOrigin_.x;
        offset.y += other->frame_.origin.y - other->boundsOrigin_.y;
    }
    // When the two views have different roots, the point comes back in this view's root
    // coordinates.
    if (other != v) return p;  // not in one hierarchy
    return {p.x - offset.x, p.y - offset.y};
}

Rect View::convertRect(const Rect& rect, const View* view) const {
    // Only the origin is converted; the size is kept as it is.
    return {convertPoint(rect.origin, view), rect.size};
}

void View::setNeedsDisplay() {
    needsDisplay_ = true;
    if (window()) Application::shared().setNeedsLayoutPass();
}

void View::draw(GraphicsContext&, const Rect&) {}

void View::display() {
    // Each display draws into a new context of the frame's size, which replaces the last drawing.
    auto context = std::make_shared<GraphicsContext>(frame_.size);
    // The flag is cleared before drawing, so a setNeedsDisplay made during draw stays set.
    needsDisplay_ = false;
    draw(*context, bounds());
    lastDrawing_ = std::move(context);
}

bool View::becomeFirstResponder() {
    assert(pf::isMainThread());
    if (!canBecomeFirstResponder()) return false;
    Window* w = window();
    if (!w) {
        // Outside a window the wish is recorded and counts as success. movedToWindow acts on it
        // when the view arrives.
        wantsFirstResponder_ = true;
        return true;
    }
    if (w->firstResponder() == this) return true;
    return w->changeFirstResponder(this);
}

bool View::resignFirstResponder() {
    wantsFirstResponder_ = false;
    // A view that is not first responder has nothing to resign and succeeds.
    if (!isFirstResponder()) return true;
    resignWithoutAsking();
    return true;
}

void View::resignWithoutAsking() {
    wantsFirstResponder_ = false;
    Window* w = window();
    if (!w || w->firstResponder() != this) return;
    // The window lets go first, so didResignFirstResponder sees the view as no longer first
    // responder.
    w->clearFirstResponder();
    didResignFirstResponder();
}

bool View::isFirstResponder() const {
    Window* w = window();
    return w && w->firstResponder() == this;
}

bool View::endEditing(bool force) {
    wantsFirstResponder_ = false;
    Window* w = window();
    if (!w) return true;
    View* responder = w->firstResponder();
    if (!responder || !responder->isDescendantOf(this)) return true;
    // Overrides of resignFirstResponder may refuse. Only with force does the responder then resign
    // without being asked.
    if (responder->resignFirstResponder()) return true;
    if (!force) return false;
    responder->resignWithoutAsking();
    return true;
}

void View::animate(double duration, const std::function<void()>& animations,
                   std::function<void(bool finished)> completion) {
    Animation::run(duration, animations, std::move(completion));
}

}  // namespace pf::ui
