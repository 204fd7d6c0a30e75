#pragma once

#include <functional>
#include <memory>

namespace pf {
class Timer;
}

namespace pf::ui {

// The end of one screen transition (a navigation push or pop, a
// presentation): run at once, or after the transition's time on the main
// loop unless something finishes it sooner. Each owner (the controller or
// window whose transition it is) holds one.
//
// Thread safety: main thread only.
class PendingTransition {
public:
    PendingTransition() = default;
    ~PendingTransition();  // stops the timer; a pending end is dropped
    PendingTransition(const PendingTransition&) = delete;
    PendingTransition& operator=(const PendingTransition&) = delete;

    // Makes `end` the pending end and runs it now, or, when `animated`, after
    // `seconds` of clock time (in the common run loop modes). The timer holds
    // `owner` weakly: once the owner is gone, it ends nothing.
    void start(std::function<void()> end, bool animated, double seconds, std::weak_ptr<const void> owner);

    // Runs the pending end now, if there is one, and stops the timer. The
    // owner is kept alive while the end runs, which may let go of it.
    void finish();

    // Whether any transition's end is still to come.
    static bool anyPending();
    // Runs every pending end now, as if each transition's time had passed
    // (and those of transitions that the ends start): for a driver acting
    // for the user, who then sees the screen that the transitions lead to
    // without waiting for their animations. Answers whether one was ended.
    static bool finishAll();

private:
    std::function<void()> end_;
    std::shared_ptr<pf::Timer> timer_;
    std::weak_ptr<const void> owner_;
};

}  // namespace pf::ui
