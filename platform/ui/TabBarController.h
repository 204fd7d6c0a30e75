#pragma once

#include <memory>
#include <vector>

#include "platform/ui/TabBar.h"
#include "platform/ui/ViewController.h"

namespace pf::ui {

// Screens side by side behind a bar of tabs along the bottom; the selected
// one is shown. Its view holds two subviews: the content view, which the
// selected screen's view fills and follows, and the tab bar (49 points high
// at the bottom). Code that hides the bar moves or resizes these two.
//
// The selection changes at once; what is on screen changes at the next
// layout pass (old viewWillDisappear, new viewWillAppear, new layout, old
// viewDidDisappear, new viewDidAppear), without animation.
//
// Rotation answers are those of the selected screen.
//
// Thread safety: main thread only.
class TabBarController : public ViewController {
public:
    TabBarController();
    ~TabBarController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return children_; }
    // Entries that are null, repeated or in another container are left out.
    // The selection stays on the same index when it still exists, else the
    // first tab.
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);

    // -1 when there are no tabs.
    int selectedIndex() const { return selected_; }
    // An index out of range is ignored.
    void setSelectedIndex(int index);
    std::shared_ptr<ViewController> selectedViewController() const;
    void setSelectedViewController(const std::shared_ptr<ViewController>& controller);

    const std::shared_ptr<TabBar>& tabBar() const { return tabBar_; }
    // The view the selected screen's view fills.
    const std::shared_ptr<View>& contentView() const { return content_; }

    std::vector<std::shared_ptr<ViewController>> childViewControllers() const override { return children_; }
    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
    void loadView() override;

protected:
    std::vector<ViewController*> shownChildren() const override;
    void prepareShownChildren() override;
    void updateShownChildren() override;

private:
    class ContainerView;

    void refreshTabBar();
    void place(const std::shared_ptr<ViewController>& controller);
    void changed();

    std::vector<std::shared_ptr<ViewController>> children_;
    int selected_ = -1;
    std::shared_ptr<ViewController> shown_;  // whose view is in the content view
    std::shared_ptr<TabBar> tabBar_;
    std::shared_ptr<View> content_;
};

}  // namespace pf::ui
