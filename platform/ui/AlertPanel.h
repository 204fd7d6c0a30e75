#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

namespace pf::ui {

// What AlertView and ActionSheet share: a title, a row of buttons of which
// the user taps one, and a place on the application's alert stack.
//
// The user's tap (tapButton) reports the click, then the dismissal begins:
// "will dismiss" at once, the panel leaves the screen, and "did dismiss"
// kDismissSeconds later on the clock. A panel dismissed in code
// (dismissWithClickedButtonIndex) gets the two dismissal calls only.
//
// Thread safety: main thread only.
class AlertPanel : public View {
public:
    static constexpr double kDismissSeconds = 0.2;

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title) { title_ = title; }
    // The text under the title; empty for none.
    virtual std::string message() const { return {}; }

    // Appends a button; answers its index.
    virtual int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    // Empty for an index out of range.
    std::string buttonTitleAtIndex(int index) const;
    // The first button with that title, or -1.
    int indexOfButton(const std::string& title) const;
    // -1 when there is none.
    int cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int index) { cancelIndex_ = index; }
    // The first button that is neither the cancel nor the destructive one; -1 when none.
    int firstOtherButtonIndex() const;
    // -1 when there is none (only action sheets have one).
    int destructiveButtonIndex() const { return destructiveIndex_; }

    // The fields the user types into; empty for most panels.
    virtual std::vector<std::shared_ptr<TextField>> textFields() const { return {}; }

    // Puts the panel on the alert stack.
    void show();
    // On the stack, visible or waiting under a newer one.
    bool isVisible() const;
    // Takes the panel away as if `index` had been tapped, without the click call.
    void dismissWithClickedButtonIndex(int index, bool animated);

    // The user taps button `index` of the panel on top of the stack; false
    // when the panel is not on top or there is no such button.
    bool tapButton(int index);

    // Called by the stack when the panel becomes the visible one.
    virtual void didBecomeTop() {}

protected:
    AlertPanel() = default;
    void setDestructiveButtonIndex(int index) { destructiveIndex_ = index; }
    std::vector<std::string>& buttonTitles() { return buttons_; }

    // The delegate calls of the subclass.
    virtual void notifyClicked(int index) = 0;
    virtual void notifyWillDismiss(int index) = 0;
    virtual void notifyDidDismiss(int index) = 0;

private:
    std::string title_;
    std::vector<std::string> buttons_;
    int cancelIndex_ = -1;
    int destructiveIndex_ = -1;
};

}  // namespace pf::ui
