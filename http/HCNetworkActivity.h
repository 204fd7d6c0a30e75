#pragma once

#include <functional>
#include <mutex>

// How many request streams are on the wire in the whole process, and the
// indicator that tells the user so: shown when the first stream is
// scheduled, hidden half a second after the last one goes unless another has
// come meanwhile (so back-to-back requests do not make it flicker). The
// request class reaches the one shared instance through its class
// operations (isNetworkInUse, showNetworkActivityIndicator, ...).
//
// The indicator is whatever the program installs (app/ProgramSetup: the
// status bar's); none by default, so this layer shows nothing of its own.
//
// Thread safety: every member from any thread. The indicator is called on
// the main thread, in the order the counts changed, and must not call back
// into this object.
class HCNetworkActivity {
public:
    // Shows (true) or hides (false) the indicator; main thread.
    using Indicator = std::function<void(bool visible)>;

    static constexpr double kHideDelay = 0.5;

    static HCNetworkActivity& shared();

    HCNetworkActivity(const HCNetworkActivity&) = delete;
    HCNetworkActivity& operator=(const HCNetworkActivity&) = delete;

    void setIndicator(Indicator indicator);
    // Off: the counts go on, the indicator is left alone.
    void setShouldUpdateIndicator(bool update);

    // One stream more on the wire; shows the indicator.
    void streamScheduled();
    // One stream fewer; the last one hides the indicator after kHideDelay.
    void streamUnscheduled();
    bool isNetworkInUse() const;

    void showIndicator();
    void hideIndicator();
    // Main thread: hides the indicator kHideDelay later unless a stream is
    // on the wire again by then.
    void hideIndicatorAfterDelay();
    void hideIndicatorIfNeeded();

private:
    HCNetworkActivity() = default;

    // Calls the indicator on the main thread (at once when already there).
    // Called with mutex_ held, so the calls keep the order of the counts.
    void showLocked(bool visible);

    mutable std::mutex mutex_;  // guards the three fields below
    unsigned count_ = 0;
    bool shouldUpdateIndicator_ = true;
    Indicator indicator_;
};
