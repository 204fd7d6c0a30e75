/*
 * Runs the application singleton: its delegate, lifecycle state, windows, status bar and interface
 * orientation. Lifecycle events move state_ through Active, Inactive and Background with delegate
 * calls around each step, and once terminated_ is set, later background and foreground events are
 * ignored. Windows register themselves, and windows() orders the visible ones by level, then by
 * shownSeq. Screen changes funnel into setNeedsLayoutPass, which posts at most one layoutPass per
 * turn. Each round of the pass lays out the visible windows and then tries a rotation, and rounds
 * repeat up to kMaxPassRounds.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <cassert>

#include "platform/foundation/Device.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/AlertStack.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace pf::ui {
namespace {

// A pass that keeps asking for another one is cut off here (and resumed in a
// later turn) rather than spinning.
constexpr int kMaxPassRounds = 8;

// Shape of the rectangle sent under kStatusBarFrameUserInfoKey.
pf::Value rectValue(const Rect& r) {
    return pf::Dictionary{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
}

// The orientation the interface should have with `top` on top while the
// device is turned to `device`; Unknown to stay as it is.
InterfaceOrientation wantedOrientation(const ViewController& top, InterfaceOrientation device,
                                       InterfaceOrientation current) {
    // A zero mask means the controller names no orientation, so nothing turns.
    unsigned mask = top.supportedInterfaceOrientations();
    if (mask == 0) return InterfaceOrientation::Unknown;
    if (top.shouldAutorotate() && (mask & maskOf(device))) return device;
    // The current orientation is kept while it is allowed, even when shouldAutorotate is false.
    // Example: a mask of Portrait and LandscapeLeft with the device at LandscapeRight while in
    // Portrait gives Unknown, so the interface stays put.
    if (mask & maskOf(current)) return InterfaceOrientation::Unknown;
    InterfaceOrientation preferred = top.preferredInterfaceOrientationForPresentation();
    if (mask & maskOf(preferred)) return preferred;
    // Last resort, in a fixed order: the first allowed of these four.
    for (auto o : {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft,
                   InterfaceOrientation::LandscapeRight, InterfaceOrientation::PortraitUpsideDown})
        if (mask & maskOf(o)) return o;
    return InterfaceOrientation::Unknown;
}

}  // namespace

Application& Application::shared() {
    static Application app;
    return app;
}

void Application::reset() {
    assert(pf::isMainThread());
    delegate_.reset();
    state_ = ApplicationState::Active;
    terminated_ = false;
    keyWindow_ = nullptr;
    openedURLs_.clear();
    statusBarHidden_ = false;
    statusBarStyle_ = StatusBarStyle::Default;
    orientation_ = InterfaceOrientation::Portrait;
    idleTimerDisabled_ = false;
    networkActivity_ = false;
    keyboardShown_ = false;
    // Alerts are dropped too, but windows stay registered.
    AlertStack::shared().reset();
}

void Application::launch(std::shared_ptr<ApplicationDelegate> delegate, const pf::Dictionary& options) {
    assert(pf::isMainThread());
    delegate_ = std::move(delegate);
    terminated_ = false;
    // With no delegate nobody is told, and state_ stays as it was.
    if (!delegate_) return;
    // The local copy keeps the delegate alive even if its own callbacks replace delegate_.
    auto d = delegate_;
    d->applicationDidFinishLaunching(*this, options);
    state_ = ApplicationState::Active;
    d->applicationDidBecomeActive(*this);
    setNeedsLayoutPass();
}

std::vector<Window*> Application::windows() const {
    std::vector<WindowEntry> shown;
    for (const WindowEntry& e : windows_)
        if (!e.window->isHidden()) shown.push_back(e);
    // stable_sort plus shownSeq gives back-to-front order within a level. A visible window never
    // passed through windowShown keeps seq 0 and sorts behind the others of its level.
    std::stable_sort(shown.begin(), shown.end(), [](const WindowEntry& a, const WindowEntry& b) {
        if (a.window->windowLevel() != b.window->windowLevel())
            return a.window->windowLevel() < b.window->windowLevel();
        return a.shownSeq < b.shownSeq;
    });
    std::vector<Window*> out;
    for (const WindowEntry& e : shown) out.push_back(e.window);
    return out;
}

void Application::registerWindow(Window* window) { windows_.push_back({window, 0}); }

void Application::unregisterWindow(Window* window) {
    std::erase_if(windows_, [window](const WindowEntry& e) { return e.window == window; });
    // Cleared so keyWindow never points at a departed window.
    if (keyWindow_ == window) keyWindow_ = nullptr;
}

void Application::windowShown(Window* window) {
    for (WindowEntry& e : windows_)
        if (e.window == window) e.shownSeq = nextShownSeq_++;
    setNeedsLayoutPass();
}

void Application::setKeyWindow(Window* window) { keyWindow_ = window; }

bool Application::openURL(const std::string& url) {
    assert(pf::isMainThread());
    openedURLs_.push_back(url);
    pf::log("opened " + url);
    return true;
}

void Application::setStatusBarHidden(bool hidden) {
    assert(pf::isMainThread());
    statusBarHidden_ = hidden;
    // Every window is marked, hidden ones included, because the status bar's space affects their
    // layout.
    for (const WindowEntry& e : windows_) e.window->setNeedsLayout();
}

void Application::setStatusBarStyle(StatusBarStyle style, bool) { statusBarStyle_ = style; }

Rect Application::statusBarFrame() const {
    // Width follows the orientation: a 320 by 480 device turned landscape gives {0, 0, 480, 20}.
    if (statusBarHidden_) return {};
    return {0, 0, screenBounds().width(), kStatusBarHeight};
}

Rect Application::screenBounds() const {
    pf::Device::Size s = pf::Device::shared().screenSize();
    if (isLandscape(orientation_)) return {0, 0, s.height, s.width};
    return {0, 0, s.width, s.height};
}

void Application::enterBackground() {
    assert(pf::isMainThread());
    if (terminated_ || state_ == ApplicationState::Background) return;
    goToBackground();
}

void Application::goToBackground() {
    auto d = delegate_;
    // Between the two calls state() reads Inactive; Background is set only after
    // applicationDidEnterBackground returns.
    if (d) d->applicationWillResignActive(*this);
    state_ = ApplicationState::Inactive;
    if (d) d->applicationDidEnterBackground(*this);
    state_ = ApplicationState::Background;
}

void Application::enterForeground() {
    assert(pf::isMainThread());
    // Only a background application comes forward; repeated calls do nothing.
    if (terminated_ || state_ != ApplicationState::Background) return;
    auto d = delegate_;
    if (d) d->applicationWillEnterForeground(*this);
    state_ = ApplicationState::Inactive;
    if (d) d->applicationDidBecomeActive(*this);
    state_ = ApplicationState::Active;
}

void Application::terminate() {
    assert(pf::isMainThread());
    // Marked first: the delegate's work may run the loop, and an end asked
    // for meanwhile must not start the sequence again.
    if (terminated_) return;
    terminated_ = true;
    // The background's work (keeping what the user would lose) runs first,
    // as when the user leaves a phone's application and it is ended later.
    if (state_ != ApplicationState::Background) goToBackground();
    if (auto d = delegate_) d->applicationWillTerminate(*this);
}

void Application::receiveMemoryWarning() {
    assert(pf::isMainThread());
    if (auto d = delegate_) d->applicationDidReceiveMemoryWarning(*this);
    // Controllers are gathered first, then told, so changes made while handling the warning do not
    // disturb the walk over the trees.
    std::vector<std::shared_ptr<ViewController>> all;
    for (const WindowEntry& e : windows_)
        if (auto root = e.window->rootViewController()) root->collectTree(all);
    for (auto& c : all) c->didReceiveMemoryWarning();
}

bool Application::openURLFromOtherProgram(const std::string& url, const pf::Dictionary& options) {
    assert(pf::isMainThread());
    auto d = delegate_;
    // Without a delegate the answer is false.
    return d && d->applicationOpenURL(*this, url, options);
}

void Application::setDeviceOrientation(InterfaceOrientation orientation) {
    assert(pf::isMainThread());
    // The notification goes out before the attempt, so observers learn of the device turn before
    // the interface turns.
    if (orientation == InterfaceOrientation::Unknown) return;
    pf::Device::shared().setOrientation(toDeviceOrientation(orientation));
    pf::NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification);
    attemptRotation();
}

void Application::attemptRotation() {
    Window* key = keyWindow_;
    // A missing or hidden key window, or one with no top controller, blocks rotation.
    if (!key || key->isHidden()) return;
    auto top = key->topPresentedController();
    if (!top) return;
    InterfaceOrientation device = fromDeviceOrientation(pf::Device::shared().orientation());
    InterfaceOrientation wanted = wantedOrientation(*top, device, orientation_);
    if (wanted == InterfaceOrientation::Unknown || wanted == orientation_) return;
    rotateInterface(wanted);
}

void Application::rotateInterface(InterfaceOrientation orientation) {
    // Read before orientation_ changes, since screenBounds depends on it; it identifies the
    // windows that filled the screen.
    Rect oldScreen = screenBounds();
    orientation_ = orientation;
    Rect newScreen = screenBounds();
    if (!statusBarHidden_) {
        // orientation_ is already the new one, so the frame sent is the new one.
        pf::Dictionary info{{kStatusBarFrameUserInfoKey, rectValue(statusBarFrame())}};
        pf::NotificationCenter::defaultCenter().post(kStatusBarFrameWillChangeNotification, nullptr, info);
    }
    // Windows that filled the screen turn with it; others (status bar
    // overlays) follow the notification themselves.
    std::vector<std::shared_ptr<View>> keep;
    // windows_ holds raw pointers, so each window is held in a shared_ptr while it rotates.
    for (const WindowEntry& e : windows_)
        if (auto v = e.window->weak_from_this().lock()) keep.push_back(v);
    for (auto& v : keep) {
        auto* w = static_cast<Window*>(v.get());
        // Only an exact match with the old screen counts as full-screen.
        if (w->frame() == oldScreen) w->rotate(orientation, newScreen, kRotationSeconds);
    }
    setNeedsLayoutPass();
}

void Application::firstResponderChanged() {
    bool shown = false;
    for (const WindowEntry& e : windows_) {
        View* r = e.window->firstResponder();
        // The keyboard counts as shown when any visible window's first responder wants it.
        if (r && r->wantsKeyboard() && !e.window->isHidden()) shown = true;
    }
    // Notifications go out only when that answer changes.
    if (shown == keyboardShown_) return;
    keyboardShown_ = shown;
    // In a later turn, as the keyboard moves: observers may change the
    // first responder again.
    const char* name = shown ? kKeyboardDidShowNotification : kKeyboardWillHideNotification;
    pf::RunLoop::main().post([name] { pf::NotificationCenter::defaultCenter().post(name); });
}

void Application::setNeedsLayoutPass() {
    assert(pf::isMainThread());
    if (inPass_) {
        // A request made during the pass just asks for another round.
        passAgain_ = true;
        return;
    }
    if (passScheduled_) return;
    passScheduled_ = true;
    pf::RunLoop::main().post([] {
        Application& app = Application::shared();
        // A pass run directly in the meantime has cleared passScheduled_, so this posted call then
        // does nothing.
        if (app.passScheduled_) app.layoutPass();
    });
}

void Application::layoutPass() {
    assert(pf::isMainThread());
    if (inPass_) {
        passAgain_ = true;
        return;
    }
    passScheduled_ = false;
    inPass_ = true;
    for (int round = 0; round < kMaxPassRounds; ++round) {
        passAgain_ = false;
        std::vector<std::shared_ptr<View>> shown;
        // The visible windows are listed afresh each round and held alive while they lay out.
        for (Window* w : windows())
            if (auto v = w->weak_from_this().lock()) shown.push_back(v);
        for (auto& v : shown) static_cast<Window*>(v.get())->runLayoutPass();
        // A rotation here requests a pass while inPass_ is set, which sets passAgain_ and so
        // forces another round.
        attemptRotation();
        if (!passAgain_) break;
    }
    inPass_ = false;
    // If all eight rounds kept asking, the remaining work goes to the next turn rather than
    // looping here.
    if (passAgain_) {
        pf::log(pf::LogLevel::Warning, "layout pass: still changing after several rounds; going on next turn");
        passAgain_ = false;
        setNeedsLayoutPass();
    }
}

}  // namespace pf::ui
