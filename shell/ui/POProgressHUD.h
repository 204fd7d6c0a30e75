#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace pf {
class Timer;
}
namespace pf::ui {
class Label;
}

class POProgressHUDDelegate;

// The modal progress overlay every long task runs under: a clear view laid
// over a screen's whole view, with a dark rounded box in the middle holding
// an indicator (spinning wheel, progress pie or a custom view), an optional
// bold label and an optional details label (shown only with the label). It
// fades in and out and may dim the rest of the screen.
//
// Typical use, from a screen that is the delegate:
//
//   hud_ = POProgressHUD::create(view());
//   view()->addSubview(hud_);
//   hud_->setMode(POProgressHUD::kModeDeterminate);
//   hud_->setDelegate(std::dynamic_pointer_cast<POProgressHUDDelegate>(shared_from_this()));
//   hud_->setLabelText(tr("Importing..."));
//   hud_->showWhileExecuting([self = shared_from_this(), hud = hud_.get()] {
//       ... work, calling hud->setProgress(f) now and then ...
//   }, true);
//   // later, on the main thread, the screen's hudWasHidden(hud) removes the
//   // overlay from its view, drops it and carries on
//
// Showing waits `graceTime` seconds before the box appears, and once shown
// the box stays at least `minShowTime` seconds. Each hide ends in one
// hudWasHidden call to the delegate on the main thread, however many timers
// or interrupted fades lead to it.
//
// Thread safety: main thread only, except the thread-aware setters setMode,
// setProgress, setLabelText and setDetailsLabelText, which a task may call
// from its worker thread: they store mode and progress at once (both may be
// read from any thread) and hand all view work to the main thread without
// waiting. The text setters store nothing until that work runs.
//
// Ownership: views live in std::shared_ptr; make one with create(). The
// delegate is held weakly. While a task runs, its worker thread holds the
// overlay, so the task may use a plain pointer to it.
class POProgressHUD : public pf::ui::View {
public:
    // Indicator modes.
    static constexpr int kModeIndeterminate = 0;  // spinning wheel
    static constexpr int kModeDeterminate = 1;    // PORoundProgressView
    static constexpr int kModeCustomView = 2;     // customView(), or the wheel when there is none
    // Animation types.
    static constexpr int kAnimationFade = 0;
    static constexpr int kAnimationZoom = 1;  // fade, growing in and shrinking out
    static constexpr double kFadeSeconds = 0.3;

    // Thrown by create() for a null view.
    class ViewIsNilException : public std::invalid_argument {
    public:
        ViewIsNilException() : std::invalid_argument("The view used in the POProgressHUD initializer is nil.") {}
        static constexpr const char* kName = "POProgressHUDViewIsNillException";
    };

    // An overlay as large as `view` (a window too), invisible until shown;
    // the caller adds it to that same view. Over a window it takes the
    // interface's rotation at once. It follows device turns until it is
    // removed from its superview.
    static std::shared_ptr<POProgressHUD> create(const std::shared_ptr<pf::ui::View>& view);
    // Makes an overlay for `view`, adds it and shows it.
    static std::shared_ptr<POProgressHUD> showHUDAddedTo(const std::shared_ptr<pf::ui::View>& view,
                                                         bool animated);
    // Hides the last overlay among `view`'s subviews and has it removed once
    // hidden; false when there is none.
    static bool hideHUDForView(pf::ui::View& view, bool animated);

    ~POProgressHUD() override;

    // Thread-aware setters (see above).
    int mode() const { return mode_.load(); }
    // Setting the current mode again does nothing, except mode 0, which makes
    // a new wheel.
    void setMode(int mode);
    float progress() const { return progress_.load(); }
    // Stored at once; shown only in the determinate mode.
    void setProgress(float progress);
    // Absent: the label is not shown.
    const std::optional<std::string>& labelText() const { return labelText_; }
    void setLabelText(std::optional<std::string> text);
    const std::optional<std::string>& detailsLabelText() const { return detailsLabelText_; }
    void setDetailsLabelText(std::optional<std::string> text);

    // Shows the box, after the grace time when there is one.
    void show(bool animated);
    // Hides the box, after what is left of the minimum show time; then the
    // delegate is told.
    void hide(bool animated);
    void hide(bool animated, double afterDelay);
    // Shows the overlay and runs `task` on a new worker thread; once it has
    // returned, the overlay is hidden on the main thread and the delegate is
    // told. The task is let go on the main thread. One task at a time: a
    // second call while one runs is refused.
    void showWhileExecuting(std::function<void()> task, bool animated);

    std::shared_ptr<POProgressHUDDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<POProgressHUDDelegate> delegate) { delegate_ = std::move(delegate); }

    int animationType() const { return animationType_; }
    void setAnimationType(int type) { animationType_ = type; }
    // Alpha of the black box.
    double opacity() const { return opacity_; }
    void setOpacity(double opacity) { opacity_ = opacity; }
    const pf::ui::Font& labelFont() const { return labelFont_; }
    void setLabelFont(const pf::ui::Font& font) { labelFont_ = font; }
    const pf::ui::Font& detailsLabelFont() const { return detailsLabelFont_; }
    void setDetailsLabelFont(const pf::ui::Font& font) { detailsLabelFont_ = font; }
    // The current indicator view; null once the task has ended (the view
    // stays on screen until the overlay goes).
    const std::shared_ptr<pf::ui::View>& indicator() const { return indicator_; }
    void setIndicator(std::shared_ptr<pf::ui::View> indicator) { indicator_ = std::move(indicator); }
    const std::shared_ptr<pf::ui::View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<pf::ui::View> view) { customView_ = std::move(view); }
    // The box's size as the last layout made it.
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    double height() const { return height_; }
    void setHeight(double height) { height_ = height; }
    double xOffset() const { return xOffset_; }
    void setXOffset(double offset) { xOffset_ = offset; }
    double yOffset() const { return yOffset_; }
    void setYOffset(double offset) { yOffset_ = offset; }
    pf::ui::Size minSize() const { return minSize_; }
    void setMinSize(pf::ui::Size size) { minSize_ = size; }
    bool isSquare() const { return square_; }
    void setSquare(bool square) { square_ = square; }
    double margin() const { return margin_; }
    void setMargin(double margin) { margin_ = margin; }
    bool dimBackground() const { return dimBackground_; }
    void setDimBackground(bool dim) { dimBackground_ = dim; }
    double graceTime() const { return graceTime_; }
    void setGraceTime(double seconds) { graceTime_ = seconds; }
    double minShowTime() const { return minShowTime_; }
    void setMinShowTime(double seconds) { minShowTime_ = seconds; }
    const std::shared_ptr<pf::Timer>& graceTimer() const { return graceTimer_; }
    const std::shared_ptr<pf::Timer>& minShowTimer() const { return minShowTimer_; }
    bool taskInProgress() const { return taskInProgress_.load(); }
    bool removeFromSuperViewOnHide() const { return removeFromSuperViewOnHide_; }
    void setRemoveFromSuperViewOnHide(bool remove) { removeFromSuperViewOnHide_ = remove; }
    // Clock time the box last became visible; absent until then.
    std::optional<double> showStarted() const { return showStarted_; }
    // The last hide has completed.
    bool isFinished() const { return isFinished_; }
    bool useAnimation() const { return useAnimation_; }
    const pf::ui::AffineTransform& rotationTransform() const { return rotationTransform_; }
    const std::shared_ptr<pf::ui::Label>& label() const { return label_; }
    const std::shared_ptr<pf::ui::Label>& detailsLabel() const { return detailsLabel_; }

    // Stops following device turns, then leaves the superview.
    void removeFromSuperview() override;
    void layoutSubviews() override;
    void draw(pf::ui::GraphicsContext& context, const pf::ui::Rect& rect) override;

    struct Token {};  // lets make_shared reach the constructor, nobody else
    POProgressHUD(Token, const pf::ui::Rect& frame);

private:
    std::shared_ptr<POProgressHUD> self();
    // Runs `work` now on the main thread, else posts it there without waiting.
    void onMain(std::function<void(POProgressHUD&)> work);
    void updateIndicators();
    void updateLabelText(std::optional<std::string> text);
    void updateDetailsLabelText(std::optional<std::string> text);
    void updateProgress();
    void cleanUp();
    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);
    void done();
    void handleGraceTimer();
    void handleMinShowTimer();
    void deviceOrientationDidChange();
    void setTransformForCurrentOrientation(bool animated);

    // Written by a worker's setters, read on the main thread.
    std::atomic<int> mode_{kModeIndeterminate};
    std::atomic<float> progress_{0};
    // Set and cleared on the main thread; readable anywhere.
    std::atomic<bool> taskInProgress_{false};

    // Main thread only from here on.
    int animationType_ = kAnimationFade;
    std::function<void()> task_;  // held from the start of the task until clean-up
    bool useAnimation_ = false;
    double yOffset_ = 0;
    double xOffset_ = 0;
    double width_ = 0;
    double height_ = 0;
    pf::ui::Size minSize_;
    bool square_ = false;
    double margin_ = 20;
    bool dimBackground_ = false;
    double graceTime_ = 0;
    double minShowTime_ = 0;
    std::shared_ptr<pf::Timer> graceTimer_;
    std::shared_ptr<pf::Timer> minShowTimer_;
    std::optional<double> showStarted_;
    std::shared_ptr<pf::ui::View> indicator_;
    std::shared_ptr<pf::ui::Label> label_;
    std::shared_ptr<pf::ui::Label> detailsLabel_;
    std::weak_ptr<POProgressHUDDelegate> delegate_;
    std::optional<std::string> labelText_;
    std::optional<std::string> detailsLabelText_;
    double opacity_ = 0.8;
    pf::ui::Font labelFont_ = pf::ui::Font::boldSystem(16);
    pf::ui::Font detailsLabelFont_ = pf::ui::Font::boldSystem(12);
    bool isFinished_ = false;
    bool removeFromSuperViewOnHide_ = false;
    std::shared_ptr<pf::ui::View> customView_;
    pf::ui::AffineTransform rotationTransform_;
    pf::NotificationCenter::Token orientationObserver_ = 0;
};
