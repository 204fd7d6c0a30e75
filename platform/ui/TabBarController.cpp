/*
 * Keeps the tab screens and the selected index, and swaps the selected screen's view into the
 * content view. The setters only filter and record, then changed() asks for layout; the container
 * view's layoutSubviews refreshes the tab bar, and the prepareShownChildren and
 * updateShownChildren overrides move the views and drive the appearance calls. shown_ is kept
 * apart from the selection so the outgoing screen keeps its parent until its view has left.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>
#include <cassert>

#include "platform/foundation/Log.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/Application.h"

namespace pf::ui {
namespace {

// Matches by raw pointer, so it works for this as well as for shared pointers.
bool tabListContains(const std::vector<std::shared_ptr<ViewController>>& list, const ViewController* c) {
    return std::any_of(list.begin(), list.end(), [c](const auto& e) { return e.get() == c; });
}

}  // namespace

// The controller's own view: keeps the tab bar's items current.
class TabBarController::ContainerView : public View {
public:
    using View::View;
    // Each layout of this view copies the children's tab items and the selection into the bar;
    // dynamic_cast gives null, and nothing happens, under any other owner.
    void layoutSubviews() override {
        if (auto* tabs = dynamic_cast<TabBarController*>(owningController())) tabs->refreshTabBar();
    }
};

TabBarController::TabBarController() : tabBar_(std::make_shared<TabBar>()) {}

TabBarController::~TabBarController() {
    // Releases each tab, then the shown screen, which may be one already dropped from the list but
    // still on screen.
    for (auto& c : children_) releaseChild(*c);
    if (shown_) releaseChild(*shown_);
}

void TabBarController::changed() {
    // The isViewLoaded check keeps changed() from loading the view; the app-wide pass is where the
    // shown screen is swapped.
    if (isViewLoaded()) view()->setNeedsLayout();
    Application::shared().setNeedsLayoutPass();
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool) {
    assert(pf::isMainThread());
    std::vector<std::shared_ptr<ViewController>> accepted;
    for (auto& c : controllers) {
        // Left out: null, this controller itself, repeats, a presented controller, and one whose
        // parent is another container; each gets a warning and the rest are still taken.
        if (!c || c.get() == this || tabListContains(accepted, c.get()) || c->presentingViewController() ||
            (c->parentViewController() && c->parentViewController() != this)) {
            pf::log(pf::LogLevel::Warning, "setViewControllers: left out a controller that cannot be a tab");
            continue;
        }
        accepted.push_back(c);
    }
    // Example: old tabs A B C with B shown and visible, new list C A: B is released later, after
    // its view leaves, not here.
    std::vector<std::shared_ptr<ViewController>> old = std::move(children_);
    children_ = std::move(accepted);
    for (auto& c : children_) adoptChild(*c);
    // The one on screen keeps its parent until it has gone.
    for (auto& c : old)
        if (!tabListContains(children_, c.get()) && !(c == shown_ && isVisible())) releaseChild(*c);
    // Example: index 2 with a new list of two tabs becomes 0; index 1 stays 1 even if a different
    // screen now sits there.
    if (children_.empty()) selected_ = -1;
    else if (selected_ < 0 || selected_ >= int(children_.size())) selected_ = 0;
    changed();
}

void TabBarController::setSelectedIndex(int index) {
    // An out-of-range index returns before changed(), so no layout is asked for.
    if (index < 0 || index >= int(children_.size())) return;
    selected_ = index;
    changed();
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    // Every setter keeps selected_ within children_ or at -1, so the index is safe here.
    return selected_ < 0 ? nullptr : children_[selected_];
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& controller) {
    auto it = std::find(children_.begin(), children_.end(), controller);
    // A controller that is not a tab leaves the selection as it is.
    if (it != children_.end()) setSelectedIndex(int(it - children_.begin()));
}

bool TabBarController::shouldAutorotate() const {
    auto s = selectedViewController();
    // With no tabs the base class answers.
    return s ? s->shouldAutorotate() : ViewController::shouldAutorotate();
}

unsigned TabBarController::supportedInterfaceOrientations() const {
    auto s = selectedViewController();
    return s ? s->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

void TabBarController::loadView() {
    auto v = std::make_shared<ContainerView>(Application::shared().screenBounds());
    Rect b = v->bounds();
    // The content view spans the whole view, including the strip under the tab bar.
    content_ = std::make_shared<View>(b);
    content_->setAutoresizingMask(autoresizing::FlexibleWidth | autoresizing::FlexibleHeight);
    // Example: on a 320×480 screen the bar gets {0, 431, 320, 49}; FlexibleTopMargin keeps it on
    // the bottom edge when the view resizes.
    tabBar_->setFrame({0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight});
    tabBar_->setAutoresizingMask(autoresizing::FlexibleWidth | autoresizing::FlexibleTopMargin);
    v->addSubview(content_);
    v->addSubview(tabBar_);
    setView(v);
}

void TabBarController::refreshTabBar() {
    std::vector<TabBarItem> items;
    // Copies each item as it is now; TabBar skips the redraw when nothing differs.
    for (auto& c : children_) items.push_back(c->tabBarItem());
    tabBar_->setItems(std::move(items));
    tabBar_->setSelectedIndex(selected_);
}

void TabBarController::place(const std::shared_ptr<ViewController>& controller) {
    // Loads the container view first so content_ exists.
    view();
    std::shared_ptr<View> v = controller->view();
    // Only a view not yet in the content view gets the content's bounds; one already there keeps
    // its frame.
    if (v->superview() != content_.get()) {
        v->setFrame(content_->bounds());
        content_->addSubview(v);
    }
    v->setAutoresizingMask(autoresizing::FlexibleWidth | autoresizing::FlexibleHeight);
}

std::vector<ViewController*> TabBarController::shownChildren() const {
    // At most one child is on screen.
    if (!shown_) return {};
    return {shown_.get()};
}

void TabBarController::prepareShownChildren() {
    std::shared_ptr<ViewController> want = selectedViewController();
    // Swaps in the selected screen with no appearance calls, unlike updateShownChildren.
    if (shown_ && shown_ != want) {
        // The view is removed only while it is still inside content_; one moved elsewhere is left
        // alone.
        if (shown_->isViewLoaded() && shown_->view()->superview() == content_.get()) shown_->view()->removeFromSuperview();
        if (!tabListContains(children_, shown_.get())) releaseChild(*shown_);
    }
    shown_ = want;
    if (want) place(want);
    refreshTabBar();
}

void TabBarController::updateShownChildren() {
    std::shared_ptr<ViewController> to = selectedViewController();
    // The tab bar is refreshed even when the shown screen stays the same.
    refreshTabBar();
    if (to == shown_) return;
    std::shared_ptr<ViewController> from = shown_;
    if (to) {
        place(to);
        // The new view is placed before the appearance calls, so it is already in the content view
        // when they run.
        prepareForAppearance(*to);
    }
    if (from) from->beginAppearanceTransition(false, false);
    if (to) to->beginAppearanceTransition(true, false);
    shown_ = to;
    // Layout runs with both views present, between the will- and did- calls, in the order the
    // header gives.
    view()->layoutIfNeeded();
    if (from && from->isViewLoaded() && from->view()->superview() == content_.get()) from->view()->removeFromSuperview();
    if (from) from->endAppearanceTransition();
    if (to) to->endAppearanceTransition();
    // A screen dropped from the list kept its parent while shown; it is released only now that its
    // view is gone.
    if (from && !tabListContains(children_, from.get())) releaseChild(*from);
}

}  // namespace pf::ui
