#pragma once

namespace pf::ui {

class AlertView;

// What a screen hears from an alert it put up. Button indices are those of
// the alert (the cancel button, when there is one, is 0).
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    // The user tapped a button; the alert goes away afterwards.
    virtual void alertViewClickedButtonAtIndex(AlertView&, int buttonIndex) { (void)buttonIndex; }
    virtual void alertViewWillDismissWithButtonIndex(AlertView&, int buttonIndex) { (void)buttonIndex; }
    // The alert has gone from the screen.
    virtual void alertViewDidDismissWithButtonIndex(AlertView&, int buttonIndex) { (void)buttonIndex; }
};

}  // namespace pf::ui
