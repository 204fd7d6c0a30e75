#pragma once

#include <memory>
#include <vector>

#include "platform/ui/InterfaceOrientation.h"
#include "platform/ui/PendingTransition.h"
#include "platform/ui/View.h"

namespace pf::ui {

class ViewController;

// The top of a view hierarchy, shown on the screen with the other visible
// windows (higher levels in front). It holds the root controller, the
// controllers presented over it, and the first responder of its views.
//
// A new window is hidden; makeKeyAndVisible (or setHidden(false)) shows it.
// Its root controller appears at the next layout pass after both are there,
// so a launch that builds the window and then finishes its own work sees the
// first screen appear only afterwards, as on the phone.
//
// Ownership: whoever made the window owns it (the application delegate);
// the Application knows the windows that exist without owning them. The
// window owns its root controller; the root owns what it presents.
//
// Thread safety: main thread only.
class Window : public View {
public:
    static constexpr double kLevelNormal = 0;
    static constexpr double kLevelStatusBar = 1000;
    static constexpr double kLevelAlert = 2000;

    explicit Window(const Rect& frame = {});
    ~Window() override;

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    double windowLevel() const { return level_; }
    void setWindowLevel(double level) { level_ = level; }
    void setHidden(bool hidden) override;

    View* firstResponder() const { return firstResponder_; }

    // The controller the user sees: the last one presented over the root
    // (or the root), then down through the containers' shown children.
    std::shared_ptr<ViewController> visibleViewController() const;
    // The last controller presented over the root, or the root.
    std::shared_ptr<ViewController> topPresentedController() const;

    // What the status bar covers at the top (the screen has nothing at the
    // bottom); zero for a window not at the top of the screen.
    EdgeInsets systemInsets() const;

private:
    friend class View;
    friend class ViewController;
    friend class Application;

    bool changeFirstResponder(View* view);
    void clearFirstResponder();

    // The layout pass's work for this window: change to the presented
    // controllers and children the model says, then lay out and draw.
    void runLayoutPass();
    void updatePresentation();
    void finishPresentationTransition();
    std::vector<std::shared_ptr<ViewController>> modelChain() const;
    void displayTree(View& view);
    // The interface turned: resize and tell the visible controllers.
    void rotate(InterfaceOrientation orientation, const Rect& frame, double duration);

    std::shared_ptr<ViewController> root_;
    // The controllers whose screens are in the window: root first, then each
    // one presented over the one before.
    std::vector<std::shared_ptr<ViewController>> shownChain_;
    bool transitionAnimated_ = false;  // how the next change of presentation goes
    PendingTransition transition_;
    View* firstResponder_ = nullptr;  // always a view inside this window
    bool switchingResponder_ = false;  // one responder hands over to another
    double level_ = kLevelNormal;
};

}  // namespace pf::ui
