#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/PendingTransition.h"
#include "platform/ui/ViewController.h"

namespace pf::ui {

// A stack of screens with a navigation bar: the top one is shown, the bar
// offers a back button to the one below.
//
// The stack changes at once (viewControllers(), topViewController() and the
// children's navigationController() follow the call); what is on screen
// changes at the next layout pass, from the screen shown before to the top
// of the stack then, as on the phone:
//   push B over A:  B viewDidLoad (first time), A viewWillDisappear,
//                   B viewWillAppear, B layout, A viewDidDisappear,
//                   B viewDidAppear
//   pop B back to A: B viewWillDisappear, A viewWillAppear, A layout,
//                   B viewDidDisappear, A viewDidAppear
// With animation the two "did" calls come kTransitionSeconds later on the
// clock; a further change in between ends the running one first. Several
// changes in one turn make one transition. A controller taken off the stack
// keeps its parent until it has disappeared (at once when it was not on
// screen).
//
// The bar sits below the status bar, 44 points high (32 on a phone in
// landscape). The top screen's view starts under the bar when the bar is
// opaque and the screen does not extend under the top edge, else at the top.
//
// Rotation answers are the default ones; a subclass may take them from the
// top screen.
//
// Thread safety: main thread only.
class NavigationController : public ViewController {
public:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<ViewController> topViewController() const;
    // What the user sees of this stack: the top screen, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    // Refused, with a warning, for a controller that is in a container or a
    // presentation already, or is itself a navigation controller.
    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // The controller taken off, or null when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    // Pops down to `controller`; nothing when it is not in the stack.
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* controller,
                                                                     bool animated);
    // Replaces the stack; entries that are null, repeated or in another
    // container are left out.
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);

    const std::shared_ptr<NavigationBar>& navigationBar() const { return bar_; }
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    double navigationBarHeight() const;

    // The back button the bar shows over the top screen: the title of the
    // screen below (its back item's title when it has one, the system's
    // "Back" in the device's language when it has no title), or nothing when
    // the top screen hides it, replaces it with a left item, or is the root.
    std::optional<std::string> backButtonTitle() const;
    // The user taps the back button: an animated pop. False without one.
    bool tapBackButton();

    std::vector<std::shared_ptr<ViewController>> childViewControllers() const override { return stack_; }
    // The root's item, so that a tab shows what its first screen set.
    TabBarItem& tabBarItem() override;
    void loadView() override;

protected:
    std::vector<ViewController*> shownChildren() const override;
    void prepareShownChildren() override;
    void updateShownChildren() override;
    void finishChildTransition() override;

private:
    class ContainerView;

    void layoutContent();
    void place(const std::shared_ptr<ViewController>& controller);
    void leave(const std::shared_ptr<ViewController>& controller);
    void releaseLeaving();
    void changed(bool animated);

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<ViewController> shownTop_;  // whose view is in the container
    // Taken off while on screen; they keep their parent until they are gone.
    std::vector<std::shared_ptr<ViewController>> leaving_;
    bool pendingAnimated_ = false;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<View> container_;
    bool barHidden_ = false;
    PendingTransition transition_;
};

}  // namespace pf::ui
