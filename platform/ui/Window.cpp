/*
 * Keeps a window's registration with the Application, its first responder and its chain of
 * presented controllers, and turns changes to that chain into visible screens during the layout
 * pass. runLayoutPass rebuilds the chain from each controller's presented_ link and compares it
 * with shownChain_. When they differ, updatePresentation adds the new top view, begins the
 * appearance transitions and hands a cleanup closure to transition_. A new change first calls
 * finish on any pending transition. The first responder changes through changeFirstResponder,
 * where the old responder may refuse.
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <cassert>

#include "platform/foundation/Threads.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"

namespace pf::ui {
namespace {

// Linear search by pointer equality, not by controller contents.
bool windowListContains(const std::vector<std::shared_ptr<ViewController>>& list, const std::shared_ptr<ViewController>& c) {
    return std::find(list.begin(), list.end(), c) != list.end();
}

// Longer chains of presentations are taken as a loop.
constexpr std::size_t kMaxChain = 64;

}  // namespace

// Calls View::setHidden directly so that Window::setHidden sends no windowShown or responder
// notice for a window that was never shown. The raw pointer registered here is removed in the
// destructor, so the Application never keeps a destroyed window.
Window::Window(const Rect& frame) : View(frame) {
    View::setHidden(true);
    Application::shared().registerWindow(this);
}

Window::~Window() {
    Application::shared().unregisterWindow(this);
}

// Setting the same controller again does nothing. Otherwise the root's view is added only by the
// next layout pass, not here.
void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    assert(pf::isMainThread());
    if (controller == root_) return;
    root_ = std::move(controller);
    Application::shared().setNeedsLayoutPass();
}

// The window becomes key before it is shown, so the Application already sees it as key when
// setHidden sends windowShown.
void Window::makeKeyAndVisible() {
    makeKeyWindow();
    setHidden(false);
}

void Window::makeKeyWindow() { Application::shared().setKeyWindow(this); }

bool Window::isKeyWindow() const { return Application::shared().keyWindow() == this; }

// Notices go out only on a real change: hidden to shown sends windowShown, and shown to hidden
// sends a responder notice if a first responder exists. The first responder itself is kept.
void Window::setHidden(bool hidden) {
    bool was = isHidden();
    View::setHidden(hidden);
    if (was && !hidden) Application::shared().windowShown(this);
    if (!was && hidden && firstResponder_) Application::shared().firstResponderChanged();
}

// Reads shownChain_, so before the first layout pass this returns root_ even though its view is
// not in the window yet.
std::shared_ptr<ViewController> Window::topPresentedController() const {
    if (!shownChain_.empty()) return shownChain_.back();
    return root_;
}

// Walks down through the last shown child at each level. If a child is not owned by a shared_ptr,
// lock yields null and the result is null.
std::shared_ptr<ViewController> Window::visibleViewController() const {
    std::shared_ptr<ViewController> c = topPresentedController();
    while (c) {
        auto shown = c->shownChildren();
        if (shown.empty()) break;
        c = shown.back()->weak_from_this().lock();
    }
    return c;
}

// Only the top inset is set. For example, with a 20-point status bar, a window at y 0 gets a top
// inset of 20, and one at y 44 gets 0.
EdgeInsets Window::systemInsets() const {
    Application& app = Application::shared();
    EdgeInsets in;
    if (!app.isStatusBarHidden() && frame().minY() <= 0) in.top = app.statusBarFrame().height();
    return in;
}

// Handing over to the current responder returns true and sends no notice. If the old responder
// refuses, nothing changes and false is returned. While it resigns, switchingResponder_ stops
// clearFirstResponder from sending a notice, so exactly one notice goes out, after the new view is
// set.
bool Window::changeFirstResponder(View* view) {
    if (firstResponder_ == view) return true;
    switchingResponder_ = true;
    if (firstResponder_ && !firstResponder_->resignFirstResponder()) {
        switchingResponder_ = false;
        return false;
    }
    switchingResponder_ = false;
    firstResponder_ = view;
    view->wantsFirstResponder_ = false;
    view->didBecomeFirstResponder();
    Application::shared().firstResponderChanged();
    return true;
}

void Window::clearFirstResponder() {
    firstResponder_ = nullptr;
    if (!switchingResponder_) Application::shared().firstResponderChanged();
}

// A null root gives an empty chain. A cycle of presented_ links stops at kMaxChain entries instead
// of looping forever.
std::vector<std::shared_ptr<ViewController>> Window::modelChain() const {
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto c = root_; c && chain.size() < kMaxChain; c = c->presented_) chain.push_back(c);
    return chain;
}

void Window::runLayoutPass() {
    // The strong reference keeps the window alive while controller callbacks run during the pass.
    // Hidden windows defer presentation changes until they are shown.
    std::shared_ptr<View> keep = weak_from_this().lock();
    if (isHidden()) return;
    updatePresentation();
    if (!shownChain_.empty()) {
        std::shared_ptr<ViewController> top = shownChain_.back();
        top->updateShownTree();
    }
    layoutIfNeeded();
    displayTree(*this);
}

// Comparing the vectors of shared_ptr compares pointers element by element. Finishing the pending
// transition first lets its cleanup run against the chain it was made for.
void Window::updatePresentation() {
    auto model = modelChain();
    if (model == shownChain_) return;
    finishPresentationTransition();
    std::shared_ptr<ViewController> from = shownChain_.empty() ? nullptr : shownChain_.back();
    std::shared_ptr<ViewController> to = model.empty() ? nullptr : model.back();
    // An animation is used only when both ends exist, and the request is consumed by this one
    // change.
    bool animated = transitionAnimated_ && from && to;
    transitionAnimated_ = false;

    // Only the top screen of the chain is in the window once a change is
    // over; the one coming back or coming up is put in first.
    if (to) {
        std::shared_ptr<View> v = to->view();
        // The view is added only if it is not already a subview. It is sized to the bounds with a
        // flexible mask, so it follows later window resizes.
        if (v->superview() != this) {
            v->setFrame(bounds());
            v->setAutoresizingMask(autoresizing::FlexibleWidth | autoresizing::FlexibleHeight);
            addSubview(v);
        }
        ViewController::prepareForAppearance(*to);
    }
    // When the top controller is unchanged, for example because only a lower entry changed,
    // neither controller gets appearance calls.
    if (from && from != to) from->beginAppearanceTransition(false, animated);
    if (to && to != from) to->beginAppearanceTransition(true, animated);
    // The previous chain is moved out before the assignment so the closure can see which
    // controllers left.
    std::vector<std::shared_ptr<ViewController>> old = std::move(shownChain_);
    shownChain_ = model;
    layoutIfNeeded();

    // The closure holds copies of the chains and both ends, which keeps those controllers alive
    // until it runs. It then removes every view except the top one from the window.
    auto end = [this, old, model, from, to] {
        for (const auto* list : {&old, &model})
            for (auto& c : *list)
                if (c != to && c->isViewLoaded() && c->view()->superview() == this) c->view()->removeFromSuperview();
        // A dropped controller keeps its presenting_ link only if its presenter still points back
        // to it.
        for (auto& c : old)
            if (!windowListContains(model, c) && c->presenting_ && c->presenting_->presented_ != c) c->presenting_ = nullptr;
        // A presented screen has appeared before the one beneath has gone.
        if (to && to != from) to->endAppearanceTransition();
        if (from && from != to) from->endAppearanceTransition();
        // Completions are collected and cleared before any is called. A completion that presents
        // or dismisses can then add new completions without disturbing this loop.
        std::vector<std::function<void()>> done;
        for (const auto* list : {&old, &model})
            for (auto& c : *list) {
                for (auto& f : c->presentationCompletions_) done.push_back(std::move(f));
                c->presentationCompletions_.clear();
            }
        for (auto& f : done)
            if (f) f();
    };
    transition_.start(std::move(end), animated, ViewController::kTransitionSeconds, weak_from_this());
}

void Window::finishPresentationTransition() { transition_.finish(); }

// Parents are drawn before their children. Looping over a copy of subviews lets display() add or
// remove subviews safely.
void Window::displayTree(View& view) {
    if (view.needsDisplay()) view.display();
    auto copy = view.subviews();
    for (auto& s : copy) displayTree(*s);
}

// The frame is set first so the controller sees the new size. Only the topmost presented
// controller is told about the rotation.
void Window::rotate(InterfaceOrientation orientation, const Rect& frame, double duration) {
    setFrame(frame);
    if (auto top = topPresentedController()) top->rotate(orientation, duration);
}

}  // namespace pf::ui
