#pragma once

#include <functional>
#include <memory>
#include <type_traits>

#include "platform/foundation/Log.h"

namespace pf::ui {

// What a control or bar item calls when the user acts on it: a member
// function of a target, or a function that lives as long as an owner. The
// target (or owner) is held weakly, so a screen that has gone away is simply
// not called, and no control keeps its screen alive.
//
//   button->addTarget(screen, &Screen::saveAction, ControlEvents::TouchUpInside);
//   sw->addTarget(screen, &Screen::switchChanged, ControlEvents::ValueChanged);  // takes Switch&
//
// A member function may take the sender as its exact class (Switch&); it is
// not called when the sender is of another class.
template <class Sender>
class TargetAction {
public:
    TargetAction() = default;

    template <class T, class S>
    TargetAction(const std::shared_ptr<T>& target, void (T::*action)(S&)) : owner_(target) {
        static_assert(std::is_base_of_v<Sender, S>, "the action must take the sender or a subclass of it");
        std::weak_ptr<T> weak = target;
        fn_ = [weak, action](Sender& sender) {
            auto t = weak.lock();
            if (!t) return;
            if (S* s = dynamic_cast<S*>(&sender)) {
                ((*t).*action)(*s);
            } else {
                pf::log(pf::LogLevel::Error, "target/action: the sender is not of the class the action takes");
            }
        };
    }

    template <class T>
    TargetAction(const std::shared_ptr<T>& target, void (T::*action)()) : owner_(target) {
        std::weak_ptr<T> weak = target;
        fn_ = [weak, action](Sender&) {
            if (auto t = weak.lock()) ((*t).*action)();
        };
    }

    // `fn` runs while `owner` is alive.
    TargetAction(std::weak_ptr<const void> owner, std::function<void(Sender&)> fn)
        : owner_(std::move(owner)), fn_(std::move(fn)) {}

    // True when there is something to call and its target is alive.
    bool isLive() const { return fn_ && !owner_.expired(); }

    // Calls the action; false when there is none or its target has gone.
    bool fire(Sender& sender) const {
        if (!isLive()) return false;
        auto fn = fn_;  // the action may replace this TargetAction
        fn(sender);
        return true;
    }

private:
    std::weak_ptr<const void> owner_;
    std::function<void(Sender&)> fn_;
};

}  // namespace pf::ui
