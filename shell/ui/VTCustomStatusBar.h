#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Window.h"

namespace pf::ui {
class Label;
}

// A grey bar laid over the status bar that shows one short message in small
// black text (the contacts screen shows "Updating..." on it while it reloads
// the address book). It turns with the status bar for as long as it exists.
//
// Thread safety: main thread only.
class VTCustomStatusBar : public pf::ui::Window {
public:
    // A visible bar over the status bar's current frame, above its level.
    static std::shared_ptr<VTCustomStatusBar> create();
    ~VTCustomStatusBar() override;

    // Shows the bar with a fade of 0.5 seconds; the message appears once the
    // fade has ended.
    void showStatusMessage(const std::string& message);
    // Fades the bar out over 0.5 seconds, then clears the message and hides
    // the bar.
    void hide();

    void initializeToDefaultState();
    // The status bar is about to take the frame in the notification.
    void willRotateScreenEvent(const pf::Notification& notification);
    // Fades out, takes `frame`, fades back in.
    void rotateStatusBarAnimatedWithFrame(const pf::ui::Rect& frame);
    // Turns the bar to the status bar's orientation and gives it `frame`.
    void rotateStatusBarWithFrame(const pf::ui::Rect& frame);
    void setSubViewVFrame();
    void setSubViewHFrame();

    const std::shared_ptr<pf::ui::Label>& messageLabel() const { return messageLabel_; }
    void setMessageLabel(std::shared_ptr<pf::ui::Label> label) { messageLabel_ = std::move(label); }
    const std::shared_ptr<pf::ui::View>& contentView() const { return contentView_; }
    void setContentView(std::shared_ptr<pf::ui::View> view) { contentView_ = std::move(view); }

    struct Token {};  // lets make_shared reach the constructor, nobody else
    VTCustomStatusBar(Token, const pf::ui::Rect& frame);

private:
    std::shared_ptr<pf::ui::Label> messageLabel_;
    std::shared_ptr<pf::ui::View> contentView_;
    pf::NotificationCenter::Token frameObserver_ = 0;
    // Moves with every show and hide; the end of a fade that a later show or
    // hide has overtaken changes nothing.
    std::uint64_t fadeGeneration_ = 0;
};
