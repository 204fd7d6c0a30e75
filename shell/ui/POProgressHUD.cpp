/*
 * Runs a progress overlay's whole life on the main thread. create() sizes the overlay to its host
 * and subscribes it to device turns. show() and hide() pass through optional grace and
 * minimum-show timers into the fade helpers, and every hide path ends in done(), which tells the
 * delegate once. Worker threads reach the overlay only through the thread-aware setters, which
 * store mode and progress atomically and send view work to the main thread through onMain.
 * layoutSubviews works out the box size into width_ and height_, which draw() then reads to paint
 * the box.
 */
#include "shell/ui/POProgressHUD.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "shell/ui/POProgressHUDDelegate.h"
#include "shell/ui/PORoundProgressView.h"

using pf::ui::AffineTransform;
using pf::ui::Color;
using pf::ui::Label;
using pf::ui::Rect;
using pf::ui::Size;
using pf::ui::View;

namespace {

constexpr double kSpacing = 4;  // between the indicator, the label and the details

// Font shrinking is turned off so the label keeps the font size that layout measured the text
// with.
void configureLabel(Label& label, const pf::ui::Font& font, const std::string& text) {
    label.setFont(font);
    label.setAdjustsFontSizeToFitWidth(false);
    label.setTextAlignment(pf::ui::TextAlignment::Center);
    label.setOpaque(false);
    label.setBackgroundColor(Color::clear());
    label.setTextColor(Color::white());
    label.setText(text);
}

}  // namespace

// Flexible margins on all four sides keep the overlay centred when its host resizes, and alpha 0
// keeps it invisible until shown. The labels are made now but added as subviews only once layout
// has text for them. Mode starts indeterminate, so updateIndicators places a wheel right away.
POProgressHUD::POProgressHUD(Token, const Rect& frame) : View(frame) {
    setAutoresizingMask(pf::ui::autoresizing::FlexibleLeftMargin | pf::ui::autoresizing::FlexibleRightMargin |
                        pf::ui::autoresizing::FlexibleTopMargin | pf::ui::autoresizing::FlexibleBottomMargin);
    setOpaque(false);
    setBackgroundColor(Color::clear());
    setAlpha(0);
    label_ = std::make_shared<Label>(bounds());
    detailsLabel_ = std::make_shared<Label>(bounds());
    updateIndicators();
}

// The timers and the observer call back through weak references, but they are stopped here so none
// fires or stays registered once the overlay is gone.
POProgressHUD::~POProgressHUD() {
    if (graceTimer_) graceTimer_->invalidate();
    if (minShowTimer_) minShowTimer_->invalidate();
    if (orientationObserver_) pf::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
}

std::shared_ptr<POProgressHUD> POProgressHUD::create(const std::shared_ptr<View>& view) {
    if (!view) throw ViewIsNilException();
    assert(pf::isMainThread());
    auto hud = std::make_shared<POProgressHUD>(Token{}, view->bounds());
    // Only a window host gets a rotation here. The overlay has no superview yet, so only the angle
    // and the landscape swap of its own bounds take effect.
    if (dynamic_cast<pf::ui::Window*>(view.get())) hud->setTransformForCurrentOrientation(false);
    std::weak_ptr<View> weak = hud;
    // The callback captures a weak reference, so the notification centre does not keep the overlay
    // alive. The token is kept so removeFromSuperview and the destructor can unregister it.
    hud->orientationObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        weak, pf::ui::kDeviceOrientationDidChangeNotification, [weak](const pf::Notification&) {
            // Posted on the main thread by the application; the owner is alive here.
            if (auto v = weak.lock()) static_cast<POProgressHUD&>(*v).deviceOrientationDidChange();
        });
    return hud;
}

std::shared_ptr<POProgressHUD> POProgressHUD::showHUDAddedTo(const std::shared_ptr<View>& view, bool animated) {
    auto hud = create(view);
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

bool POProgressHUD::hideHUDForView(View& view, bool animated) {
    assert(pf::isMainThread());
    const auto& subviews = view.subviews();
    // Walks the subviews from last to first, so only the topmost overlay is hidden. Removal is
    // switched on before hide, so done() takes it off the view.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto hud = std::dynamic_pointer_cast<POProgressHUD>(*it)) {
            hud->setRemoveFromSuperViewOnHide(true);
            hud->hide(animated);
            return true;
        }
    }
    return false;
}

std::shared_ptr<POProgressHUD> POProgressHUD::self() {
    // The static cast holds because this object is a POProgressHUD owned through a shared_ptr made
    // by create().
    return std::static_pointer_cast<POProgressHUD>(shared_from_this());
}

void POProgressHUD::onMain(std::function<void(POProgressHUD&)> work) {
    // On the main thread the work runs before the setter returns. From a worker it is queued and
    // the setter returns before the view changes.
    if (pf::isMainThread()) {
        work(*this);
        return;
    }
    // Weak: an overlay its screen has dropped meanwhile needs no update.
    std::weak_ptr<View> weak = weak_from_this();
    pf::performOnMain(
        [weak, work = std::move(work)] {
            if (auto v = weak.lock()) work(static_cast<POProgressHUD&>(*v));
        },
        false);
}

// --- Thread-aware setters ----------------------------------------------------

void POProgressHUD::setMode(int mode) {
    // Mode 0 again rebuilds the wheel; any other mode again changes nothing.
    if (mode != kModeIndeterminate && mode_.load() == mode) return;
    // The store comes before the post, so mode() read right afterwards already gives the new mode
    // while the indicator is still being rebuilt on the main thread.
    mode_.store(mode);
    onMain([](POProgressHUD& hud) {
        hud.updateIndicators();
        hud.setNeedsLayout();
        hud.setNeedsDisplay();
    });
}

void POProgressHUD::setProgress(float progress) {
    progress_.store(progress);
    // In other modes progress is stored but not pushed to a view. A pie made later by a switch to
    // determinate starts at zero until the next setProgress.
    if (mode_.load() != kModeDeterminate) return;
    onMain([](POProgressHUD& hud) {
        hud.updateProgress();
        hud.setNeedsDisplay();
    });
}

void POProgressHUD::setLabelText(std::optional<std::string> text) {
    // The text is stored only when this runs on the main thread, so labelText() read before then
    // still gives the old value.
    onMain([text = std::move(text)](POProgressHUD& hud) {
        hud.updateLabelText(text);
        hud.setNeedsLayout();
        hud.setNeedsDisplay();
    });
}

void POProgressHUD::setDetailsLabelText(std::optional<std::string> text) {
    onMain([text = std::move(text)](POProgressHUD& hud) {
        hud.updateDetailsLabelText(text);
        hud.setNeedsLayout();
        hud.setNeedsDisplay();
    });
}

void POProgressHUD::updateLabelText(std::optional<std::string> text) {
    if (labelText_ != text) labelText_ = std::move(text);
}

void POProgressHUD::updateDetailsLabelText(std::optional<std::string> text) {
    if (detailsLabelText_ != text) detailsLabelText_ = std::move(text);
}

void POProgressHUD::updateProgress() {
    // Only a pie takes progress. A wheel or custom view ignores it, and once clean-up has cleared
    // indicator_ the cast gives null and nothing happens.
    if (auto pie = std::dynamic_pointer_cast<PORoundProgressView>(indicator_)) pie->setProgress(progress_.load());
}

void POProgressHUD::updateIndicators() {
    // The old indicator leaves the view first, so only one indicator is a subview at a time.
    // Custom mode without a custom view, and any unknown mode value, fall through to the wheel.
    if (indicator_) indicator_->removeFromSuperview();
    const int mode = mode_.load();
    if (mode == kModeCustomView && customView_) {
        indicator_ = customView_;
    } else if (mode == kModeDeterminate) {
        indicator_ = std::make_shared<PORoundProgressView>();
    } else {
        auto wheel = std::make_shared<pf::ui::ActivityIndicatorView>(pf::ui::ActivityIndicatorStyle::WhiteLarge);
        wheel->startAnimating();
        indicator_ = wheel;
    }
    addSubview(indicator_);
}

// --- Task ---------------------------------------------------------------------

void POProgressHUD::showWhileExecuting(std::function<void()> task, bool animated) {
    assert(pf::isMainThread());
    if (taskInProgress_.load()) {
        // The worker reads task_ until it returns; a second task would race it.
        pf::log(pf::LogLevel::Warning, "POProgressHUD: a task is running already; the new one is not started");
        return;
    }
    // task_ is set before the flag and the thread start, so the worker always finds the task in
    // place.
    task_ = std::move(task);
    taskInProgress_.store(true);
    pf::detachNewThread(
        [hud = self()]() mutable {
            hud->task_();
            // The overlay goes back to the main thread with the clean-up, so
            // neither it nor the task's captures are let go on this thread.
            pf::performOnMain([hud = std::move(hud)] { hud->cleanUp(); }, false);
        },
        "po.hud.task");
    // The clean-up is posted to the main thread, which is busy here, so it runs only after this
    // call returns and show comes before the hide.
    show(animated);
}

void POProgressHUD::cleanUp() {
    // With the flag cleared first, a grace timer that is still pending finds no task and leaves
    // the box unshown. The indicator is dropped but stays a subview, and layout sizes the box
    // without it. The hide reuses the animation choice of the last show.
    taskInProgress_.store(false);
    indicator_ = nullptr;
    task_ = nullptr;
    hide(useAnimation_);
}

// --- Showing and hiding -------------------------------------------------------

void POProgressHUD::show(bool animated) {
    assert(pf::isMainThread());
    useAnimation_ = animated;
    isFinished_ = false;
    // With a grace time, show only arms a timer, and a repeated show restarts the wait. Without
    // one, the box appears at once.
    if (graceTime_ > 0) {
        if (graceTimer_) graceTimer_->invalidate();
        std::weak_ptr<View> weak = weak_from_this();
        graceTimer_ = pf::RunLoop::main().performAfter(graceTime_, [weak] {
            if (auto v = weak.lock()) static_cast<POProgressHUD&>(*v).handleGraceTimer();
        });
    } else {
        setNeedsDisplay();
        showUsingAnimation(useAnimation_);
    }
}

void POProgressHUD::hide(bool animated) {
    assert(pf::isMainThread());
    useAnimation_ = animated;
    // A box hidden before its grace time ended must not appear afterwards.
    if (graceTimer_) graceTimer_->invalidate();
    if (minShowTimer_ && minShowTimer_->isValid()) return;  // the pending hide will do
    // Example: with minShowTime 1 and the box shown 0.3 seconds ago, a 0.7-second timer is armed
    // and handleMinShowTimer fades the box out. If the box never became visible (showStarted_
    // absent), it hides at once.
    if (minShowTime_ > 0 && showStarted_) {
        const double shown = pf::Clock::now() - *showStarted_;
        if (shown < minShowTime_) {
            std::weak_ptr<View> weak = weak_from_this();
            minShowTimer_ = pf::RunLoop::main().performAfter(minShowTime_ - shown, [weak] {
                if (auto v = weak.lock()) static_cast<POProgressHUD&>(*v).handleMinShowTimer();
            });
            return;
        }
    }
    hideUsingAnimation(useAnimation_);
}

void POProgressHUD::hide(bool animated, double afterDelay) {
    // This timer is not kept, and the weak capture lets it skip an overlay that has been freed.
    std::weak_ptr<View> weak = weak_from_this();
    pf::RunLoop::main().performAfter(afterDelay, [weak, animated] {
        if (auto v = weak.lock()) static_cast<POProgressHUD&>(*v).hide(animated);
    });
}

void POProgressHUD::handleGraceTimer() {
    // The box appears after the grace time only while a task still runs. A task that ended within
    // the grace time, or a show() without a task, never shows the box.
    if (!taskInProgress_.load()) return;
    setNeedsDisplay();
    showUsingAnimation(useAnimation_);
}

void POProgressHUD::handleMinShowTimer() { hideUsingAnimation(useAnimation_); }

void POProgressHUD::showUsingAnimation(bool animated) {
    isFinished_ = false;
    // Alpha is reset so each showing fades in from invisible. Zoom starts 1.5 times larger on top
    // of the rotation and animates to the rotation alone. showStarted_ is stamped at the start of
    // the fade, so the fade counts toward the minimum show time.
    setAlpha(0);
    if (animated) {
        if (animationType_ == kAnimationZoom) setTransform(rotationTransform_.concat(AffineTransform::scale(1.5, 1.5)));
        showStarted_ = pf::Clock::now();
        View::animate(kFadeSeconds, [this] {
            setAlpha(1);
            if (animationType_ == kAnimationZoom) setTransform(rotationTransform_);
        });
    } else {
        showStarted_ = pf::Clock::now();
        setAlpha(1);
    }
}

void POProgressHUD::hideUsingAnimation(bool animated) {
    // Without animation, done() runs at once. The animated fade stops at alpha 0.02, with zoom
    // shrinking to half size, and done() then sets alpha to 0.
    if (!animated) {
        setAlpha(0);
        done();
        return;
    }
    std::weak_ptr<View> weak = weak_from_this();
    View::animate(
        kFadeSeconds,
        [this] {
            setAlpha(0.02);
            if (animationType_ == kAnimationZoom)
                setTransform(rotationTransform_.concat(AffineTransform::scale(0.5, 0.5)));
        },
        // Also when interrupted (a removal, a newer animation): the delegate
        // waits for this to carry on.
        [weak](bool) {
            if (auto v = weak.lock()) static_cast<POProgressHUD&>(*v).done();
        });
}

void POProgressHUD::done() {
    // A second path to the end (two hides, an interrupted fade) reports nothing.
    if (isFinished_) return;
    isFinished_ = true;
    // The local reference keeps the overlay alive through the delegate call, so removal afterwards
    // still works on a live object.
    auto keep = self();  // the delegate usually drops its reference here
    setAlpha(0);
    if (auto d = delegate_.lock()) d->hudWasHidden(keep);
    if (removeFromSuperViewOnHide_) removeFromSuperview();
}

void POProgressHUD::removeFromSuperview() {
    // Unregistering first stops device turns from resizing an overlay that has no superview. The
    // token goes back to 0 so the destructor does not unregister it again.
    if (orientationObserver_) {
        pf::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
        orientationObserver_ = 0;
    }
    View::removeFromSuperview();
}

// --- Layout and drawing -------------------------------------------------------

void POProgressHUD::layoutSubviews() {
    const Rect all = bounds();
    const double W = all.width();
    const double H = all.height();

    // The indicator's size; none once the task has ended.
    const Size ind = indicator_ ? indicator_->bounds().size : Size{};
    // The box starts as the indicator plus a margin on each side: a 37-point pie with margin 20
    // gives 77 by 77. The indicator is centred in the overlay and shifted by the offsets.
    double boxWidth = ind.width + 2 * margin_;
    double boxHeight = ind.height + 2 * margin_;
    Rect indFrame{std::floor((W - ind.width) / 2) + xOffset_, std::floor((H - ind.height) / 2) + yOffset_,
                  ind.width, ind.height};

    if (labelText_) {
        const Size measured = pf::ui::TextMetrics::sizeOfText(*labelText_, labelFont_);
        // The label width is capped at the overlay width less two margins on each side, so a long
        // label never widens the box past W - 2 * margin.
        const double lw = std::min(measured.width, W - 4 * margin_);
        const double lh = measured.height;
        configureLabel(*label_, labelFont_, *labelText_);
        if (boxWidth < lw + 2 * margin_) boxWidth = lw + 2 * margin_;
        boxHeight += lh + kSpacing;
        // Example in 320 by 480 with a 37-point indicator and a label 19 high: boxHeight becomes
        // 77 + 23 = 100. The indicator's y of 221 moves up 11 to 210, and the label sits at
        // floor(210 + 37 + 4) = 251, so the pair stays centred.
        indFrame.origin.y -= std::floor(lh / 2 + kSpacing / 2);
        Rect labelFrame{std::floor((W - lw) / 2) + xOffset_, std::floor(indFrame.y() + ind.height + kSpacing), lw, lh};

        if (detailsLabelText_) {
            configureLabel(*detailsLabel_, detailsLabelFont_, *detailsLabelText_);
            detailsLabel_->setNumberOfLines(0);
            // The details wrap to any number of lines within the width left and the height left.
            // Centring them lifts the indicator and the label by half their height plus half the
            // spacing.
            const Size d = pf::ui::TextMetrics::boundingSize(*detailsLabelText_, detailsLabelFont_,
                                                             {W - 4 * margin_, H - boxHeight - 2 * margin_},
                                                             detailsLabel_->lineBreakMode());
            if (boxWidth < d.width + 2 * margin_) boxWidth = d.width + 2 * margin_;
            boxHeight += d.height + kSpacing;
            const double up = std::floor(d.height / 2 + kSpacing / 2);
            indFrame.origin.y -= up;
            labelFrame.origin.y -= up;
            detailsLabel_->setFrame({std::floor((W - d.width) / 2) + xOffset_, labelFrame.y() + lh + kSpacing,
                                     d.width, d.height});
            // Layout runs many times, so each label is added only when it is not yet a subview.
            if (detailsLabel_->superview() != this) addSubview(detailsLabel_);
        }
        label_->setFrame(labelFrame);
        if (label_->superview() != this) addSubview(label_);
    }
    if (indicator_) indicator_->setFrame(indFrame);

    if (square_) {
        // Square makes both sides the larger one only where that still fits inside the overlay
        // less the margins; in 320 by 480, a 120 by 100 box becomes 120 by 120. minSize then
        // overrides both sides.
        const double side = std::max(boxWidth, boxHeight);
        if (side <= W - 2 * margin_) boxWidth = side;
        if (side <= H - 2 * margin_) boxHeight = side;
    }
    boxWidth = std::max(boxWidth, minSize_.width);
    boxHeight = std::max(boxHeight, minSize_.height);
    // These sizes only paint the box; the subview frames above are placed from the overlay centre
    // on their own.
    width_ = boxWidth;
    height_ = boxHeight;
}

void POProgressHUD::draw(pf::ui::GraphicsContext& context, const Rect&) {
    const Rect all = bounds();
    const double W = all.width();
    const double H = all.height();
    if (dimBackground_) {
        // The dimming goes from clear at the centre to 75 % black at radius min(W, H).
        const pf::ui::Gradient gradient{{Color::grey(0, 0), Color::grey(0, 0.75)}, {0, 1}};
        const pf::ui::Point centre{W / 2, H / 2};
        context.drawRadialGradient(gradient, centre, 0, centre, std::min(W, H), false, true);
    }
    // Rounded to the nearest point here, where the layout floors.
    const Rect box{std::round((W - width_) / 2) + xOffset_, std::round((H - height_) / 2) + yOffset_, width_,
                   height_};
    // opacity_ sets the alpha of the black box, which is drawn with a corner radius of 10.
    context.setFillColor(Color::grey(0, opacity_));
    context.addRoundedRect(box, 10);
    context.fillPath();
}

// --- Orientation --------------------------------------------------------------

void POProgressHUD::deviceOrientationDidChange() {
    View* parent = superview();
    if (!parent) return;
    // Over a window the overlay rotates. Under any other parent it only takes the parent's new
    // bounds.
    if (dynamic_cast<pf::ui::Window*>(parent)) {
        setTransformForCurrentOrientation(true);
    } else {
        setFrame(parent->bounds());
        setNeedsDisplay();
    }
}

void POProgressHUD::setTransformForCurrentOrientation(bool animated) {
    if (View* parent = superview()) {
        // The bounds are copied from the parent, then swapped for a quarter turn: a 320 by 480
        // window gives 480 by 320, which the ±90 rotation shows upright.
        setBounds(parent->bounds());
        setNeedsDisplay();
    }
    double degrees = 0;
    switch (pf::ui::Application::shared().statusBarOrientation()) {
    case pf::ui::InterfaceOrientation::LandscapeLeft:
        degrees = -90;
        break;
    case pf::ui::InterfaceOrientation::LandscapeRight:
        degrees = 90;
        break;
    case pf::ui::InterfaceOrientation::PortraitUpsideDown:
        degrees = 180;
        break;
    default:
        break;
    }
    if (degrees == 90 || degrees == -90) {
        const Rect b = bounds();
        setBounds({0, 0, b.height(), b.width()});
    }
    // The rotation is stored so the zoom animations can compose their scaling with it.
    rotationTransform_ = AffineTransform::rotation(degrees * std::numbers::pi / 180);
    if (animated) {
        View::animate(kFadeSeconds, [this] { setTransform(rotationTransform_); });
    } else {
        setTransform(rotationTransform_);
    }
}
