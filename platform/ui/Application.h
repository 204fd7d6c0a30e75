#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/InterfaceOrientation.h"

namespace pf::ui {

class Window;

enum class StatusBarStyle { Default = 0, LightContent = 1 };

enum class ApplicationState {
    Active,      // in front, taking input
    Inactive,    // in front, between states
    Background,  // not on screen
};

// Notifications the Application posts on the default notification center.
// The keyboard ones come in the turn after the first responder changed.
inline constexpr const char* kKeyboardDidShowNotification = "KeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHideNotification";
inline constexpr const char* kDeviceOrientationDidChangeNotification = "DeviceOrientationDidChangeNotification";
// Before the status bar takes a new frame; the user info holds the new frame
// under kStatusBarFrameUserInfoKey as a dictionary of "x", "y", "width" and
// "height".
inline constexpr const char* kStatusBarFrameWillChangeNotification = "StatusBarFrameWillChangeNotification";
inline constexpr const char* kStatusBarFrameUserInfoKey = "StatusBarFrame";

// The running application: its windows, the status bar, links it opened,
// and the events the system delivers to it. Tests, drivers and the program
// inject those events (background, foreground, memory warning, a link handed
// over by another program, a turn of the device) through the members below.
//
// The layout pass: anything that changes what is on screen (a view marked
// for layout or drawing, a push, a pop, a presentation, a tab switch, a
// window shown) asks for one; it runs as a posted call on the main run loop,
// once per turn however many asked. It brings the windows' controllers in
// line with their model (appearance calls), lays out and draws the visible
// windows, and repeats while that work asks for more, up to a limit.
//
// Rotation: setDeviceOrientation records the device's orientation and turns
// the interface when the controller at the top of the key window allows it;
// after every layout pass the interface also turns back to an orientation
// that controller supports when it no longer supports the current one.
//
// Thread safety: main thread only.
class Application {
public:
    static constexpr double kStatusBarHeight = 20;
    static constexpr double kRotationSeconds = 0.3;

    static Application& shared();

    // Back to the state of a fresh start, for tests and drivers: no delegate,
    // no key window, nothing opened, default status bar, portrait, active,
    // not terminated, no alert (see AlertStack). Existing windows stay registered.
    void reset();

    // Starts the application with `delegate`: its launch, then "became active".
    void launch(std::shared_ptr<ApplicationDelegate> delegate, const pf::Dictionary& options = {});
    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    ApplicationState state() const { return state_; }

    // The visible windows, back to front (by level, then by when shown).
    std::vector<Window*> windows() const;
    Window* keyWindow() const { return keyWindow_; }

    // Opens a link in another program: here it is recorded. Answers true.
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }

    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden);
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false);
    InterfaceOrientation statusBarOrientation() const { return orientation_; }
    // Across the top of the screen; empty while hidden.
    Rect statusBarFrame() const;
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool visible) { networkActivity_ = visible; }
    // The screen in the interface's orientation (the device's size turned).
    Rect screenBounds() const;
    bool isKeyboardShown() const { return keyboardShown_; }

    // Injected events.
    void enterBackground();
    void enterForeground();
    // The program ends as the phone ends an application: it resigns active
    // and enters the background (unless it is there already), then the
    // delegate is told that it will terminate. Once per launch: later calls
    // do nothing, and neither do events after it. The program calls it at
    // every end (quit, exit, the end of the input or of a script, SIGTERM
    // and SIGHUP through TerminationSignals) before the process ends.
    void terminate();
    bool isTerminated() const { return terminated_; }
    void receiveMemoryWarning();
    // Another program hands over `url`; answers the delegate's reply.
    bool openURLFromOtherProgram(const std::string& url, const pf::Dictionary& options = {});
    // The device turns to `orientation`.
    void setDeviceOrientation(InterfaceOrientation orientation);

    void setNeedsLayoutPass();
    bool isLayoutPassPending() const { return passScheduled_; }
    // Runs the pass now (the posted call does this; tests may too).
    void layoutPass();

private:
    friend class Window;

    Application() = default;
    void registerWindow(Window* window);
    void unregisterWindow(Window* window);
    void windowShown(Window* window);
    void setKeyWindow(Window* window);
    void firstResponderChanged();
    void attemptRotation();
    // Resign active, then enter the background, telling the delegate.
    void goToBackground();
    void rotateInterface(InterfaceOrientation orientation);

    struct WindowEntry {
        Window* window;
        std::uint64_t shownSeq;  // when it last became visible
    };

    ApplicationState state_ = ApplicationState::Active;
    std::vector<WindowEntry> windows_;  // every window that exists
    // Declared after windows_ so it goes first: a delegate owns windows, and
    // they unregister themselves as they go.
    std::shared_ptr<ApplicationDelegate> delegate_;
    std::uint64_t nextShownSeq_ = 1;
    Window* keyWindow_ = nullptr;
    std::vector<std::string> openedURLs_;
    bool statusBarHidden_ = false;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    bool idleTimerDisabled_ = false;
    bool networkActivity_ = false;
    bool keyboardShown_ = false;
    bool passScheduled_ = false;
    bool inPass_ = false;
    bool passAgain_ = false;
    bool terminated_ = false;  // terminate() has run since the last launch or reset
};

}  // namespace pf::ui
