#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace pf {
class Timer;
}

namespace pf::ui {

class View;

// One View::animate call: the views whose animatable properties it changed
// and the completion it owes. The new values are in place as soon as the
// animation block returns; only the completion waits.
//
// The completion runs once: with finished = true from a timer on the main run
// loop `duration` seconds of clock time later, or with finished = false in a
// later turn as soon as a newer animation changes one of the same views or
// one of them leaves its superview (View::removeFromSuperview).
//
// Thread safety: main thread only.
class Animation : public std::enable_shared_from_this<Animation> {
public:
    static void run(double duration, const std::function<void()>& animations,
                    std::function<void(bool finished)> completion);

    // Called by the animatable setters of View before they change a value.
    static void noteChange(View& view);
    // Ends the pending animations of `view` and of everything inside it with
    // finished = false.
    static void interruptTree(View& view);

    // Animations whose completion has not run yet.
    static std::size_t pendingCount();

    explicit Animation(std::function<void(bool)> completion) : completion_(std::move(completion)) {}

private:
    void finish(bool finished);

    std::function<void(bool)> completion_;
    std::vector<std::weak_ptr<View>> views_;
    std::shared_ptr<pf::Timer> timer_;
    bool done_ = false;
};

}  // namespace pf::ui
