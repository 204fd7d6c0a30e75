/*
 * Runs a screen's life on the main thread: view() loads the view once (from the nib or as a plain
 * screen-sized view) and then calls viewDidLoad, and the relation queries walk up the parent_
 * chain. Presenting and dismissing only record the new relation and ask the Application for a
 * layout pass when a visible window will show it; the completions wait in presentationCompletions_
 * for the window, or go to runLater when nothing on screen changes. The appearance calls come in
 * begin/end pairs: each sends its own hook first and then passes the call to shownChildren(), so
 * containers always hear of a change before their children.
 */
#include "platform/ui/ViewController.h"

#include <cassert>

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Nib.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace pf::ui {
namespace {

// Completions owed when nothing on screen will show the change: a later turn,
// never inside the call.
void runLater(std::vector<std::function<void()>> completions) {
    // An empty list posts nothing, so no run-loop turn is spent.
    if (completions.empty()) return;
    // The posted closure owns the completions; null entries are skipped when it runs.
    pf::RunLoop::main().post([completions = std::move(completions)] {
        for (auto& f : completions)
            if (f) f();
    });
}

}  // namespace

// Every screen's controller starts here, so this one check covers them all.
ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) { assert(pf::isMainThread()); }

// Back-pointers are cleared only while they still point here, so a view or presentation already
// taken over by another controller keeps its new owner.
ViewController::~ViewController() {
    assert(pf::isMainThread());
    if (view_ && view_->owner_ == this) view_->owner_ = nullptr;
    if (presented_ && presented_->presenting_ == this) presented_->presenting_ = nullptr;
}

std::shared_ptr<View> ViewController::view() {
    assert(pf::isMainThread());
    // loading_ guards against re-entry: a loadView or nib builder that calls view() gets null
    // instead of recursing.
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        // Covers an overridden loadView that set no view, so view() returns null only during
        // loading.
        if (!view_) setView(std::make_shared<View>(Application::shared().screenBounds()));
        loading_ = false;
        // Keeps the controller alive through viewDidLoad; keep is null when the controller is not
        // held by a shared_ptr.
        std::shared_ptr<ViewController> keep = weak_from_this().lock();
        viewDidLoad();
    }
    return view_;
}

// The old view loses its owner only if that owner is still this controller.
void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ && view_->owner_ == this) view_->owner_ = nullptr;
    view_ = std::move(view);
    if (view_) view_->owner_ = this;
}

void ViewController::loadView() {
    if (!nibName_.empty()) {
        // The builder gets *this so that it can connect the screen's outlets.
        if (auto v = Nib::instantiate(nibName_, *this)) {
            setView(std::move(v));
            return;
        }
        // The error is logged and execution falls through to the plain view below.
        pf::log(pf::LogLevel::Error, "interface file \"" + nibName_ + "\" made no view; the screen is left empty");
    }
    setView(std::make_shared<View>(Application::shared().screenBounds()));
}

unsigned ViewController::supportedInterfaceOrientations() const {
    return pf::Device::shared().idiom() == pf::Device::Idiom::Tablet ? orientationmask::All
                                                                      : orientationmask::AllButUpsideDown;
}

InterfaceOrientation ViewController::preferredInterfaceOrientationForPresentation() const {
    unsigned mask = supportedInterfaceOrientations();
    InterfaceOrientation current = interfaceOrientation();
    // The current orientation wins when allowed; otherwise the first allowed one in the order
    // below. Example: a landscape-only mask in portrait gives LandscapeLeft.
    if (mask & maskOf(current)) return current;
    for (auto o : {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft,
                   InterfaceOrientation::LandscapeRight, InterfaceOrientation::PortraitUpsideDown})
        if (mask & maskOf(o)) return o;
    // Reached only with a mask that allows none of the four orientations.
    return InterfaceOrientation::Portrait;
}

InterfaceOrientation ViewController::interfaceOrientation() const {
    return Application::shared().statusBarOrientation();
}

void ViewController::setTitle(const std::string& title) {
    title_ = title;
    navigationItem_.title = title;
    tabBarItem_.title = title;
    // The parent relayouts so that its bars pick up the new title.
    if (parent_ && parent_->view_) parent_->view_->setNeedsLayout();
}

void ViewController::setEdgesForExtendedLayout(unsigned edges) {
    edges_ = edges;
    if (parent_ && parent_->view_) parent_->view_->setNeedsLayout();
}

// Loads the view first if it has not been loaded.
double ViewController::topLayoutGuideLength() { return view()->safeAreaInsets().top; }

NavigationController* ViewController::navigationController() const {
    // Starts at the parent, so a navigation controller is never its own navigationController().
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* tabs = dynamic_cast<TabBarController*>(p)) return tabs;
    return nullptr;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
    // Starts at this controller itself, unlike the two walks above.
    for (const ViewController* p = this; p; p = p->parent_)
        if (p->presented_) return p->presented_;
    return nullptr;
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
    assert(pf::isMainThread());
    // Refuses null, this controller itself, a container's child, and a controller that is already
    // presented.
    if (!controller || controller.get() == this || controller->parent_ || controller->presenting_) {
        pf::log(pf::LogLevel::Warning, "present: the controller is already shown elsewhere; nothing presented");
        return;
    }
    ViewController* presenter = this;
    while (presenter->parent_) presenter = presenter->parent_;
    if (presenter->presented_) {
        pf::log(pf::LogLevel::Warning, "present: the screen is presenting another already; nothing presented");
        return;
    }
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    if (completion) controller->presentationCompletions_.push_back(std::move(completion));
    // A window is used only when the presenter is visible and its view is loaded.
    Window* window = presenter->isVisible() && presenter->view_ ? presenter->view_->window() : nullptr;
    if (window && !window->isHidden()) {
        // The window reads transitionAnimated_ during the layout pass and runs the completions,
        // which stay on the presented controller until then.
        window->transitionAnimated_ = animated;
        Application::shared().setNeedsLayoutPass();
    } else {
        runLater(std::move(controller->presentationCompletions_));
        // Clearing leaves the vector empty after the move.
        controller->presentationCompletions_.clear();
    }
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    assert(pf::isMainThread());
    ViewController* presenter = nullptr;
    // The first controller up the chain that presents or is presented decides. A presented one is
    // dismissed by its presenter.
    for (ViewController* p = this; p && !presenter; p = p->parent_) {
        if (p->presented_) presenter = p;
        else if (p->presenting_) presenter = p->presenting_;
    }
    if (!presenter) {
        runLater({std::move(completion)});
        return;
    }
    // The presenter was found through presenting_, but an earlier dismissal already took
    // presented_ and its window has not run yet.
    if (!presenter->presented_) {
        // Dismissed already, and the window has yet to show it: the
        // completion comes with that change.
        if (completion) presenter->presentationCompletions_.push_back(std::move(completion));
        return;
    }
    std::shared_ptr<ViewController> dismissed = std::move(presenter->presented_);
    presenter->presented_.reset();
    if (completion) presenter->presentationCompletions_.push_back(std::move(completion));
    Window* window = nullptr;
    // Searches along the chain of presentations for the first visible controller in a window,
    // because the controllers on top go too.
    for (ViewController* c = dismissed.get(); c && !window; c = c->presented_.get())
        if (c->isVisible() && c->view_) window = c->view_->window();
    if (window && !window->isHidden()) {
        // The presentation ends when the window has shown the change; the
        // dismissed controllers keep their presenter until then.
        window->transitionAnimated_ = animated;
        Application::shared().setNeedsLayoutPass();
    } else {
        // Without a window to end the presentation, each dismissed controller loses its presenter
        // now.
        for (ViewController* c = dismissed.get(); c; c = c->presented_.get()) c->presenting_ = nullptr;
        dismissed->presenting_ = nullptr;
        runLater(std::move(presenter->presentationCompletions_));
        presenter->presentationCompletions_.clear();
    }
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // Keeps the controller alive while its hooks run.
    std::shared_ptr<ViewController> keep = weak_from_this().lock();
    if (appearing) {
        // Appearing twice is ignored.
        if (isVisible()) return;
        // A child change that is still animating ends first, so the new state starts from settled
        // children.
        finishChildTransition();
        view();
        // The view and the shown children are ready before viewWillAppear.
        prepareShownChildren();
        appearance_ = Appearance::Appearing;
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (!isVisible()) return;
        finishChildTransition();
        appearance_ = Appearance::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // The children get the call after the parent, in the same direction.
    for (ViewController* c : shownChildren()) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    std::shared_ptr<ViewController> keep = weak_from_this().lock();
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        // Without a begun transition there is neither a hook call nor a recursion.
        return;
    }
    for (ViewController* c : shownChildren()) c->endAppearanceTransition();
}

void ViewController::prepareForAppearance(ViewController& controller) {
    // Views already on screen are not loaded again. The recursion loads the whole tree to be shown
    // before any appearance call.
    if (controller.isVisible()) return;
    controller.finishChildTransition();
    controller.view();
    controller.prepareShownChildren();
    for (ViewController* c : controller.shownChildren()) prepareForAppearance(*c);
}

void ViewController::rotate(InterfaceOrientation orientation, double duration) {
    std::shared_ptr<ViewController> keep = weak_from_this().lock();
    willAnimateRotationToInterfaceOrientation(orientation, duration);
    // Containers turn before their children.
    for (ViewController* c : shownChildren()) c->rotate(orientation, duration);
}

void ViewController::updateShownTree() {
    // Only visible subtrees follow their model; hidden ones are set up by prepareShownChildren
    // when they appear.
    if (!isVisible()) return;
    std::shared_ptr<ViewController> keep = weak_from_this().lock();
    updateShownChildren();
    for (ViewController* c : shownChildren()) c->updateShownTree();
}

void ViewController::collectTree(std::vector<std::shared_ptr<ViewController>>& out) {
    // Adds the controller only when it is held by a shared_ptr; then the children and the
    // presented controller follow, depth-first.
    if (auto self = weak_from_this().lock()) out.push_back(self);
    for (auto& c : childViewControllers()) c->collectTree(out);
    if (presented_) presented_->collectTree(out);
}

}  // namespace pf::ui
