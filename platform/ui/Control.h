#pragma once

#include <utility>
#include <vector>

#include "platform/ui/TargetAction.h"
#include "platform/ui/View.h"

namespace pf::ui {

// Bits naming what happened to a control.
struct ControlEvents {
    static constexpr unsigned TouchDown = 1u << 0;
    static constexpr unsigned TouchUpInside = 1u << 6;
    static constexpr unsigned TouchUpOutside = 1u << 7;
    static constexpr unsigned TouchCancel = 1u << 8;
    static constexpr unsigned ValueChanged = 1u << 12;
    static constexpr unsigned EditingDidBegin = 1u << 16;
    static constexpr unsigned EditingChanged = 1u << 17;
    static constexpr unsigned EditingDidEnd = 1u << 18;
    static constexpr unsigned EditingDidEndOnExit = 1u << 19;
};

// Bits of a control's state; titles, colours and images are kept per state.
struct ControlState {
    static constexpr unsigned Normal = 0;
    static constexpr unsigned Highlighted = 1u << 0;
    static constexpr unsigned Disabled = 1u << 1;
    static constexpr unsigned Selected = 1u << 2;
};

// A view the user acts on. Actions registered for events run, in the order
// they were added, when the control sends those events (sendAction), which it
// does when the user taps or edits it. Setting values in code sends nothing.
//
// Thread safety: main thread only.
class Control : public View {
public:
    using View::View;

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    // The state bits for the three flags above.
    unsigned state() const;

    void addTarget(TargetAction<Control> action, unsigned events);
    template <class T, class S>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(S&), unsigned events) {
        addTarget(TargetAction<Control>(target, action), events);
    }
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(), unsigned events) {
        addTarget(TargetAction<Control>(target, action), events);
    }
    // Forgets every action (a reused cell binding its control anew).
    void removeAllTargets() { actions_.clear(); }
    // Number of actions registered for any of `events`.
    std::size_t actionCount(unsigned events) const;

    // Runs the actions registered for any of `events`.
    void sendAction(unsigned events);

    // A finger touching the control and lifting inside it. Nothing happens
    // when the control is disabled, hidden or does not take touches; answers
    // whether the tap reached it.
    bool tap();

protected:
    // The steps of a tap; subclasses that react to touches override them and
    // call the base.
    virtual void touchesBegan();
    virtual void touchesEnded(bool inside);
    virtual void touchesCancelled();

private:
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    std::vector<std::pair<unsigned, TargetAction<Control>>> actions_;
};

}  // namespace pf::ui
