/*
 * Keeps a stack of child controllers under a navigation bar and shows the top one's view inside a
 * container view. Push, pop and setViewControllers change the stack at once, adopting or releasing
 * children, then call changed, which only records whether to animate and asks for a layout pass.
 * The on-screen swap comes later: updateShownChildren places the new top, runs the appearance
 * calls and, when the transition ends, removes the old view and releases the controllers parked in
 * leaving_. prepareShownChildren shows the top with no transition at all. ContainerView's layout
 * calls layoutContent, which frames the bar and the shown view.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>
#include <cassert>

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"

namespace pf::ui {
namespace {

// The system's own title for a back button, in the device's language, as the
// phone writes it when the screen below has no title of its own.
std::string systemBackTitle() {
    // Matched by exact string against the device language; a language not listed here gets "Back".
    static const struct {
        const char* language;
        const char* title;
    } kTitles[] = {
        {"de", "Zur\u00fcck"}, {"es", "Atr\u00e1s"}, {"fr", "Retour"}, {"it", "Indietro"},
        {"ja", "\u623b\u308b"}, {"pt", "Voltar"}, {"ru", "\u041d\u0430\u0437\u0430\u0434"},
        {"zh-Hans", "\u8fd4\u56de"}, {"zh-Hant", "\u8fd4\u56de"},
    };
    const std::string language = pf::Device::shared().language();
    for (const auto& t : kTitles)
        if (language == t.language) return t.title;
    return "Back";
}

// Compares raw pointers, so a plain pointer matches the shared_ptr that holds the same controller.
bool contains(const std::vector<std::shared_ptr<ViewController>>& list, const ViewController* c) {
    return std::any_of(list.begin(), list.end(), [c](const auto& e) { return e.get() == c; });
}

}  // namespace

// The controller's own view: lays out the bar and the top screen.
class NavigationController::ContainerView : public View {
public:
    using View::View;
    // Nothing is laid out when the owning controller is not a NavigationController.
    void layoutSubviews() override {
        if (auto* nav = dynamic_cast<NavigationController*>(owningController())) nav->layoutContent();
    }
};

// A root that is already a child, is presented, or is itself a navigation controller is dropped
// silently, and the stack starts empty.
NavigationController::NavigationController(std::shared_ptr<ViewController> root)
    : bar_(std::make_shared<NavigationBar>()) {
    if (root && !root->parentViewController() && !root->presentingViewController() &&
        !dynamic_cast<NavigationController*>(root.get())) {
        adoptChild(*root);
        stack_.push_back(std::move(root));
    }
}

// Controllers still in leaving_ are children too, so both lists are released.
NavigationController::~NavigationController() {
    for (auto& c : stack_) releaseChild(*c);
    for (auto& c : leaving_) releaseChild(*c);
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    // A presented controller comes before the top of the stack.
    if (auto p = presentedViewController()) return p;
    return topViewController();
}

void NavigationController::changed(bool animated) {
    // This is overwritten on each call, so several changes before one layout pass animate as the
    // last call asked.
    pendingAnimated_ = animated;
    if (isViewLoaded()) view()->setNeedsLayout();
    Application::shared().setNeedsLayoutPass();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    assert(pf::isMainThread());
    // A child of this controller that is off the stack is one parked in leaving_ during a
    // transition, and it may be pushed again.
    bool leavingHere = controller && controller->parentViewController() == this && !contains(stack_, controller.get());
    if (!controller || (controller->parentViewController() && !leavingHere) || controller->presentingViewController() ||
        controller.get() == this || dynamic_cast<NavigationController*>(controller.get())) {
        pf::log(pf::LogLevel::Warning, "push: the controller cannot go on this stack; nothing pushed");
        return;
    }
    // Taken out of leaving_ so it is not handled as leaving once the running transition ends.
    std::erase(leaving_, controller);
    adoptChild(*controller);
    stack_.push_back(std::move(controller));
    changed(animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    assert(pf::isMainThread());
    // The root is never popped: with fewer than two controllers nothing changes.
    if (stack_.size() < 2) return nullptr;
    std::shared_ptr<ViewController> top = stack_.back();
    stack_.pop_back();
    leave(top);
    changed(animated);
    return top;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const ViewController* controller, bool animated) {
    assert(pf::isMainThread());
    auto it = std::find_if(stack_.begin(), stack_.end(), [controller](const auto& c) { return c.get() == controller; });
    if (it == stack_.end()) return {};
    // These are the controllers above the target, in stack order. When the target is already the
    // top, the list is empty and changed is not called.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    if (popped.empty()) return {};
    stack_.erase(it + 1, stack_.end());
    for (auto& c : popped) leave(c);
    changed(animated);
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
    assert(pf::isMainThread());
    std::vector<std::shared_ptr<ViewController>> accepted;
    for (auto& c : controllers) {
        // Duplicates keep only their first place. Controllers that are already children of this
        // stack are accepted.
        if (!c || c.get() == this || contains(accepted, c.get()) || c->presentingViewController() ||
            dynamic_cast<NavigationController*>(c.get()) ||
            (c->parentViewController() && c->parentViewController() != this)) {
            pf::log(pf::LogLevel::Warning, "setViewControllers: left out a controller that cannot go on this stack");
            continue;
        }
        accepted.push_back(c);
    }
    std::vector<std::shared_ptr<ViewController>> old = std::move(stack_);
    stack_ = std::move(accepted);
    // The new stack is adopted first, so an old controller that stays on it is never released.
    for (auto& c : stack_) {
        std::erase(leaving_, c);
        adoptChild(*c);
    }
    for (auto& c : old)
        if (!contains(stack_, c.get())) leave(c);
    changed(animated);
}

void NavigationController::leave(const std::shared_ptr<ViewController>& controller) {
    // Only the shown top, while on screen, is kept as a child until its disappearing transition
    // ends; every other controller is released at once.
    if (controller == shownTop_ && isVisible()) {
        leaving_.push_back(controller);
    } else {
        releaseChild(*controller);
    }
}

void NavigationController::releaseLeaving() {
    // Moving then clearing leaves leaving_ empty for anything parked while these are released.
    // Controllers pushed back onto the stack meanwhile are kept.
    auto leaving = std::move(leaving_);
    leaving_.clear();
    for (auto& c : leaving)
        if (!contains(stack_, c.get())) releaseChild(*c);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    // layoutContent applies this flag to the bar again on each pass.
    barHidden_ = hidden;
    bar_->setHidden(hidden);
    if (isViewLoaded()) view()->setNeedsLayout();
}

double NavigationController::navigationBarHeight() const {
    bool phone = pf::Device::shared().idiom() == pf::Device::Idiom::Phone;
    // The bar is 32 points high on a phone held in landscape, and 44 everywhere else.
    return phone && isLandscape(Application::shared().statusBarOrientation()) ? 32 : 44;
}

std::optional<std::string> NavigationController::backButtonTitle() const {
    // Titles are tried in this order: the back item of the screen below, that screen's item title,
    // its controller title, then the system word. For a stack [A, B] with no left item on B, no
    // item titles, and A titled "Inbox", the result is "Inbox".
    if (stack_.size() < 2) return std::nullopt;
    NavigationItem& top = stack_.back()->navigationItem();
    if (top.hidesBackButton || top.leftBarButtonItem) return std::nullopt;
    ViewController& below = *stack_[stack_.size() - 2];
    NavigationItem& item = below.navigationItem();
    if (item.backBarButtonItem && !item.backBarButtonItem->title().empty()) return item.backBarButtonItem->title();
    if (!item.title.empty()) return item.title;
    if (!below.title().empty()) return below.title();
    return systemBackTitle();
}

bool NavigationController::tapBackButton() {
    // It pops only when a back button would be shown at all.
    if (!backButtonTitle()) return false;
    return popViewController(true) != nullptr;
}

TabBarItem& NavigationController::tabBarItem() {
    // The root controller's item stands for the whole stack.
    return stack_.empty() ? ViewController::tabBarItem() : stack_.front()->tabBarItem();
}

void NavigationController::loadView() {
    // The container fills the view and resizes with it. The bar is added after it, so it is drawn
    // above the content.
    auto v = std::make_shared<ContainerView>(Application::shared().screenBounds());
    container_ = std::make_shared<View>(v->bounds());
    container_->setAutoresizingMask(autoresizing::FlexibleWidth | autoresizing::FlexibleHeight);
    v->addSubview(container_);
    bar_->setAutoresizingMask(autoresizing::FlexibleWidth);
    v->addSubview(bar_);
    setView(v);
}

void NavigationController::layoutContent() {
    Rect b = view()->bounds();
    double top = view()->safeAreaInsets().top;
    bar_->setFrame({0, top, b.width(), navigationBarHeight()});
    bar_->setHidden(barHidden_);
    container_->setFrame(b);
    if (shownTop_ && shownTop_->isViewLoaded()) {
        // The content starts under the bar when the bar is hidden, translucent, or the top extends
        // under it. For example, an opaque bar at top 20 and 44 high gives y = 64 and height
        // b.height() - 64, clamped at 0.
        bool under = barHidden_ || bar_->isTranslucent() || (shownTop_->edgesForExtendedLayout() & rectedge::Top);
        double y = under ? 0 : bar_->frame().maxY();
        shownTop_->view()->setFrame({0, y, b.width(), std::max(0.0, b.height() - y)});
    }
}

void NavigationController::place(const std::shared_ptr<ViewController>& controller) {
    // Loads this controller's own view first, so that container_ exists.
    view();
    std::shared_ptr<View> v = controller->view();
    if (v->superview() != container_.get()) container_->addSubview(v);
    v->setAutoresizingMask(autoresizing::FlexibleWidth | autoresizing::FlexibleHeight);
    view()->setNeedsLayout();
}

std::vector<ViewController*> NavigationController::shownChildren() const {
    if (!shownTop_) return {};
    return {shownTop_.get()};
}

void NavigationController::prepareShownChildren() {
    // Nothing of this stack was on screen: show its top without transition.
    std::shared_ptr<ViewController> top = topViewController();
    // The old view is removed without appearance calls, and only if it still sits in the
    // container.
    if (shownTop_ && shownTop_ != top && shownTop_->isViewLoaded() &&
        shownTop_->view()->superview() == container_.get())
        shownTop_->view()->removeFromSuperview();
    shownTop_ = top;
    if (top) place(top);
    releaseLeaving();
    pendingAnimated_ = false;
}

void NavigationController::updateShownChildren() {
    std::shared_ptr<ViewController> to = topViewController();
    if (to == shownTop_) return;
    // Any running transition ends first, so its end steps run before the new ones begin.
    finishChildTransition();
    std::shared_ptr<ViewController> from = shownTop_;
    // Animation needs both a view leaving and one arriving.
    bool animated = pendingAnimated_ && from && to;
    pendingAnimated_ = false;
    if (to) {
        place(to);
        prepareForAppearance(*to);
    }
    if (from) from->beginAppearanceTransition(false, animated);
    if (to) to->beginAppearanceTransition(true, animated);
    shownTop_ = to;
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
    auto end = [this, from, to] {
        // A later change may have shown this controller again, so its view is removed only when it
        // is no longer the shown top.
        if (from && from != shownTop_ && from->isViewLoaded() && from->view()->superview() == container_.get())
            from->view()->removeFromSuperview();
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
        releaseLeaving();
    };
    // It gets a weak reference to this controller along with the end steps and whether to animate.
    transition_.start(std::move(end), animated, kTransitionSeconds, weak_from_this());
}

void NavigationController::finishChildTransition() { transition_.finish(); }

}  // namespace pf::ui
