/*
 * Lays a grey window one level above the system status bar and shows a single centred message in a
 * label that sits inside a clear content view. create builds the views, subscribes to the status
 * bar's frame-will-change notification through a weak reference, and lays the bar out for the
 * current frame; the destructor removes that observer. showStatusMessage and hide fade the alpha,
 * and fadeGeneration_ lets only the most recent call's completion touch the label. A rotation
 * fades the bar out, applies a transform and label size for the status bar's orientation, takes
 * the new frame, and fades back in.
 */
#include "shell/ui/VTCustomStatusBar.h"

#include <cassert>
#include <numbers>

#include "platform/foundation/Device.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Threads.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"

using pf::ui::AffineTransform;
using pf::ui::Application;
using pf::ui::Color;
using pf::ui::Rect;

namespace {

// Used by show and hide; rotation fades use Application::kRotationSeconds instead.
constexpr double kFadeSeconds = 0.5;

}  // namespace

// Only sets the frame; create adds the views, the observer and the initial layout.
VTCustomStatusBar::VTCustomStatusBar(Token, const Rect& frame) : Window(frame) {}

std::shared_ptr<VTCustomStatusBar> VTCustomStatusBar::create() {
    assert(pf::isMainThread());
    auto bar = std::make_shared<VTCustomStatusBar>(Token{}, Application::shared().statusBarFrame());
    bar->setBackgroundColor(Color::midGrey());
    // One level above the status bar, so the bar is drawn over it.
    bar->setWindowLevel(Window::kLevelStatusBar + 1);
    bar->setHidden(false);

    // At first the label fills the content view; the later setSubView*Frame calls replace its
    // frame with a strip 20 points high.
    bar->contentView_ = std::make_shared<pf::ui::View>(bar->bounds());
    bar->contentView_->setBackgroundColor(Color::clear());
    const Rect b = bar->bounds();
    bar->messageLabel_ = std::make_shared<pf::ui::Label>(Rect{0, 0, b.width(), b.height()});
    bar->messageLabel_->setFont(pf::ui::Font::system(12));
    bar->messageLabel_->setTextColor(Color::black());
    bar->messageLabel_->setBackgroundColor(Color::clear());
    bar->messageLabel_->setTextAlignment(pf::ui::TextAlignment::Center);
    bar->contentView_->addSubview(bar->messageLabel_);
    bar->addSubview(bar->contentView_);

    // The closure held by the notification center captures only a weak pointer, so it never keeps
    // the bar alive, and it does nothing once the bar is gone.
    std::weak_ptr<pf::ui::View> weak = bar;
    bar->frameObserver_ = pf::NotificationCenter::defaultCenter().addObserver(
        weak, pf::ui::kStatusBarFrameWillChangeNotification, [weak](const pf::Notification& n) {
            if (auto v = weak.lock()) static_cast<VTCustomStatusBar&>(*v).willRotateScreenEvent(n);
        });
    bar->initializeToDefaultState();
    return bar;
}

VTCustomStatusBar::~VTCustomStatusBar() {
    // Zero means no observer was registered.
    if (frameObserver_) pf::NotificationCenter::defaultCenter().removeObserver(frameObserver_);
}

void VTCustomStatusBar::initializeToDefaultState() {
    rotateStatusBarWithFrame(Application::shared().statusBarFrame());
}

void VTCustomStatusBar::showStatusMessage(const std::string& message) {
    // Example: show (generation 1) and then hide (generation 2) within 0.5 seconds; show's
    // completion sees 2, not 1, and leaves the label empty, while hide's completion clears the
    // label and hides the bar.
    const std::uint64_t generation = ++fadeGeneration_;
    setHidden(false);
    // Starts transparent with an empty label, so the text appears only after the fade has
    // finished.
    setAlpha(0);
    messageLabel_->setText("");
    std::weak_ptr<pf::ui::View> weak = weak_from_this();
    View::animate(kFadeSeconds, [this] { setAlpha(1); }, [weak, generation, message](bool) {
        auto v = weak.lock();
        auto* bar = static_cast<VTCustomStatusBar*>(v.get());
        if (bar && bar->fadeGeneration_ == generation) bar->messageLabel_->setText(message);
    });
}

void VTCustomStatusBar::hide() {
    const std::uint64_t generation = ++fadeGeneration_;
    // Starts from full alpha even if a fade-in is still running.
    setAlpha(1);
    std::weak_ptr<pf::ui::View> weak = weak_from_this();
    View::animate(kFadeSeconds, [this] { setAlpha(0); }, [weak, generation](bool) {
        auto v = weak.lock();
        auto* bar = static_cast<VTCustomStatusBar*>(v.get());
        if (!bar || bar->fadeGeneration_ != generation) return;
        bar->messageLabel_->setText("");
        bar->setHidden(true);
    });
}

void VTCustomStatusBar::willRotateScreenEvent(const pf::Notification& notification) {
    const pf::Value& f = notification.userInfo[pf::ui::kStatusBarFrameUserInfoKey];
    rotateStatusBarAnimatedWithFrame(
        {f["x"].doubleValue(), f["y"].doubleValue(), f["width"].doubleValue(), f["height"].doubleValue()});
}

void VTCustomStatusBar::rotateStatusBarAnimatedWithFrame(const Rect& frame) {
    std::weak_ptr<pf::ui::View> weak = weak_from_this();
    // A fade out over kRotationSeconds and then a fade in over the same time, so the whole turn
    // takes twice that long; the new frame is applied while the bar is invisible.
    View::animate(Application::kRotationSeconds, [this] { setAlpha(0); }, [weak, frame](bool) {
        auto v = weak.lock();
        if (!v) return;
        auto& bar = static_cast<VTCustomStatusBar&>(*v);
        bar.rotateStatusBarWithFrame(frame);
        View::animate(Application::kRotationSeconds, [&bar] { bar.setAlpha(1); });
    });
}

void VTCustomStatusBar::rotateStatusBarWithFrame(const Rect& frame) {
    const double pi = std::numbers::pi;
    // For any orientation not listed here the transform is left as it is, but the frame is still
    // applied.
    switch (Application::shared().statusBarOrientation()) {
    case pf::ui::InterfaceOrientation::Portrait:
        setTransform(AffineTransform::identity());
        setSubViewVFrame();
        break;
    case pf::ui::InterfaceOrientation::PortraitUpsideDown:
        setTransform(AffineTransform::rotation(pi));
        setSubViewVFrame();
        break;
    case pf::ui::InterfaceOrientation::LandscapeRight:
        setTransform(AffineTransform::rotation(pi / 2));
        setSubViewHFrame();
        break;
    case pf::ui::InterfaceOrientation::LandscapeLeft:
        setTransform(AffineTransform::rotation(-pi / 2));
        setSubViewHFrame();
        break;
    default:
        break;
    }
    pf::log(pf::format("frame %.2lf %.2lf width=%.2lf height=%.2lf", frame.x(), frame.y(), frame.width(),
                       frame.height()));
    setFrame(frame);
    // Refits the content view to the bounds the new frame gives.
    contentView_->setFrame(bounds());
}

void VTCustomStatusBar::setSubViewVFrame() {
    const auto screen = pf::Device::shared().screenSize();
    pf::log(pf::format("portrait width=%.2lf height=%.2lf", screen.width, screen.height));
    messageLabel_->setFrame({0, 0, screen.width, 20});
}

void VTCustomStatusBar::setSubViewHFrame() {
    const auto screen = pf::Device::shared().screenSize();
    pf::log(pf::format("landscape width=%.2lf height=%.2lf", screen.width, screen.height));
    // Uses the screen's height as the label's width, to match the quarter-turn transform; a 320 by
    // 480 screen gives a label 480 wide.
    messageLabel_->setFrame({0, 0, screen.height, 20});
}
