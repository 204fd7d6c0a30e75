#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/View.h"

namespace pf::ui {

class NavigationController;
class TabBarController;
class Window;

// Bits of ViewController::edgesForExtendedLayout: the edges where the
// controller's view runs under the bars of its containers.
namespace rectedge {
inline constexpr unsigned None = 0;
inline constexpr unsigned Top = 1;
inline constexpr unsigned Left = 2;
inline constexpr unsigned Bottom = 4;
inline constexpr unsigned Right = 8;
inline constexpr unsigned All = 15;
}  // namespace rectedge

// One screen: it owns its view and is told, in the phone's order, when the
// view loads, appears, is laid out and disappears.
//
// A screen subclasses ViewController, is made with std::make_shared, and
// overrides the hooks it needs (each is empty here, so calling the base is
// optional). Its view comes from the interface file ("nib") named at
// construction, a C++ builder registered with Nib that makes the view and
// connects the screen's outlets; without a nib name, or when loadView is
// overridden, it gets a plain view as large as the screen.
//
// Loading happens on the first call of view(), never in the constructor:
// viewDidLoad runs once, right after. Appearance calls come from the
// containers and the window (NavigationController, TabBarController, modal
// presentation, Window): viewWillAppear / viewWillDisappear when a change of
// screens starts, then viewWillLayoutSubviews / viewDidLayoutSubviews, then
// viewDidAppear / viewDidDisappear when it ends (at once without animation,
// on the clock after the transition's duration with it). Changes of screens
// made in one turn of the main run loop take effect together, at the
// end-of-turn layout pass.
//
// Ownership: a container owns its children and a presenting controller owns
// the controller it presents; parentViewController() and
// presentingViewController() are plain pointers, valid while the relation
// lasts. A controller owns its view; the view points back without owning.
//
// Thread safety: main thread only.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    // The state of a controller's view on screen.
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    // Seconds an animated change of screens (push, pop, presentation) takes.
    static constexpr double kTransitionSeconds = 0.35;

    explicit ViewController(std::string nibName = {});
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    const std::string& nibName() const { return nibName_; }
    // Loads the view on first use (loadView, then viewDidLoad).
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // Sets the view; for loadView overrides (the nib builder's result goes
    // through here too).
    void setView(std::shared_ptr<View> view);

    // Makes the view: from the nib when one is named (a plain view, with an
    // error in the log, when the nib is not registered), else a plain view of
    // the screen's size.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}

    // Rotation answers: asked of the controller at the top of the screen (the
    // window's root or the last one presented; containers pass the question
    // on as they see fit). The default allows every orientation but upside
    // down on a phone and every one on a tablet.
    virtual bool shouldAutorotate() const { return true; }
    virtual unsigned supportedInterfaceOrientations() const;
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const;
    // The interface has turned; the view already has its new size. Sent to
    // the visible controllers only, containers first.
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation orientation, double duration) {
        (void)orientation;
        (void)duration;
    }
    // The status bar's orientation.
    InterfaceOrientation interfaceOrientation() const;

    const std::string& title() const { return title_; }
    // Also the title of the navigation item and of the tab bar item.
    void setTitle(const std::string& title);
    NavigationItem& navigationItem() { return navigationItem_; }
    // What a tab bar shows for this controller (a navigation controller
    // shows its root's).
    virtual TabBarItem& tabBarItem() { return tabBarItem_; }

    unsigned edgesForExtendedLayout() const { return edges_; }
    void setEdgesForExtendedLayout(unsigned edges);
    // How much of the view's top the status and navigation bars cover.
    double topLayoutGuideLength();

    // Relations. Null when there is none.
    ViewController* parentViewController() const { return parent_; }
    // The nearest ancestor that is a navigation (tab bar) controller.
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;
    virtual std::vector<std::shared_ptr<ViewController>> childViewControllers() const { return {}; }

    // Modal presentation. The controller that presents is the top-most
    // container of this one; it must not be presenting already (the call is
    // then refused with a warning and nothing happens). `completion` runs
    // once the presented screen has appeared (or in a later turn when the
    // presenter is not on screen).
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents, or, when it presents nothing,
    // the presentation it (or an ancestor) is part of; with it go the
    // controllers presented on top. `completion` runs once the screen beneath
    // has appeared (in a later turn when nothing was presented).
    void dismissViewController(bool animated, std::function<void()> completion = {});
    // What this controller or the nearest of its ancestors presents.
    std::shared_ptr<ViewController> presentedViewController() const;
    ViewController* presentingViewController() const { return presenting_; }

    Appearance appearance() const { return appearance_; }
    bool isVisible() const { return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared; }

    // The appearance calls, for containers and windows: begin sends
    // viewWill(Dis)Appear and passes it to the shown children; end sends
    // viewDid(Dis)Appear likewise. A call that would repeat the state the
    // controller is in already is ignored.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

protected:
    // For containers: make `child` theirs, or let it go.
    void adoptChild(ViewController& child) { child.parent_ = this; }
    void releaseChild(ViewController& child) {
        if (child.parent_ == this) child.parent_ = nullptr;
    }
    // The children whose views are on screen while this controller is.
    virtual std::vector<ViewController*> shownChildren() const { return {}; }
    // Before this container appears: show what its model says, without
    // appearance calls (nothing of it was on screen).
    virtual void prepareShownChildren() {}
    // While this container is on screen: change to what its model says, with
    // appearance calls. Run by the layout pass.
    virtual void updateShownChildren() {}
    // Ends at once a change of children still animating.
    virtual void finishChildTransition() {}
    // Loads the views a controller about to appear will show (its own and
    // those of the children it will show), so that they load before any
    // appearance call of the change, as on the phone.
    static void prepareForAppearance(ViewController& controller);

private:
    friend class Window;
    friend class Application;

    void rotate(InterfaceOrientation orientation, double duration);
    void updateShownTree();
    void collectTree(std::vector<std::shared_ptr<ViewController>>& out);

    std::string nibName_;
    std::shared_ptr<View> view_;
    bool loading_ = false;
    std::string title_;
    NavigationItem navigationItem_;
    TabBarItem tabBarItem_;
    unsigned edges_ = rectedge::All;

    ViewController* parent_ = nullptr;      // set and cleared by the parent
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;  // set and cleared by the presentation
    bool presentationAnimated_ = false;
    // Run once the window has shown the change of presentation.
    std::vector<std::function<void()>> presentationCompletions_;

    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;
};

}  // namespace pf::ui
