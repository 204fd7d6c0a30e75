#pragma once

namespace pf::ui {

class ActionSheet;

// What a screen hears from an action sheet it put up.
class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    // The user tapped a button; the sheet goes away afterwards.
    virtual void actionSheetClickedButtonAtIndex(ActionSheet&, int buttonIndex) { (void)buttonIndex; }
    virtual void actionSheetWillDismissWithButtonIndex(ActionSheet&, int buttonIndex) { (void)buttonIndex; }
    // The sheet has gone from the screen.
    virtual void actionSheetDidDismissWithButtonIndex(ActionSheet&, int buttonIndex) { (void)buttonIndex; }
};

}  // namespace pf::ui
