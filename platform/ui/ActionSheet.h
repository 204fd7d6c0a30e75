#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ActionSheetDelegate.h"
#include "platform/ui/AlertPanel.h"

namespace pf::ui {

// A choice of actions rising from the bottom of the screen. Button order
// (and indices): the destructive button first, then the other buttons in
// the order given, then the cancel button last. Screens tell their sheets
// apart by tag (View::tag).
//
// It lives on the application's alert stack like an alert (AlertStack).
//
// Thread safety: main thread only.
class ActionSheet : public AlertPanel {
public:
    ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate = {},
                const std::string& cancelButtonTitle = {}, const std::string& destructiveButtonTitle = {},
                const std::vector<std::string>& otherButtonTitles = {});

    std::shared_ptr<ActionSheetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) { delegate_ = std::move(delegate); }

    // Buttons added after the cancel button go before it.
    int addButtonWithTitle(const std::string& title) override;

    // Shows the sheet over `view`'s screen.
    void showInView(View& view);

    void layoutSubviews() override;

protected:
    void notifyClicked(int index) override;
    void notifyWillDismiss(int index) override;
    void notifyDidDismiss(int index) override;

private:
    std::weak_ptr<ActionSheetDelegate> delegate_;
};

}  // namespace pf::ui
