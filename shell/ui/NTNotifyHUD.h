#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace pf::ui {
class ImageView;
class Label;
}  // namespace pf::ui

// A short-lived notice: a dark rounded box with an icon and bold white text
// that fades in, stays a while, fades out and then runs a completion. The
// caller adds it to a view, presents it once and removes it in the
// completion.
//
// The box (backgroundView) is as wide as the notice and as tall as its
// content: the icon 10 points from the top, the text 6 points below the icon
// and 10 points of margin under the text. The notice's own frame keeps the
// size it was made with.
//
// A presentation whose fade is interrupted (the notice leaves its view
// hierarchy, or a newer animation takes over one of its views) skips the
// rest of its course but still ends: the notice turns invisible and the
// completion runs, so its owner can clean up.
//
// Thread safety: main thread only.
class NTNotifyHUD : public pf::ui::View {
public:
    static pf::ui::Rect defaultFrame() { return {0, 0, 200, 100}; }

    static std::shared_ptr<NTNotifyHUD> notifyHUDWithImage(const pf::ui::Image& image, const std::string& text);
    static std::shared_ptr<NTNotifyHUD> notifyHUDWithImage(const pf::ui::Image& image, const std::string& text,
                                                           const pf::ui::Rect& frame);

    NTNotifyHUD(const pf::ui::Image& image, const std::string& text, const pf::ui::Rect& frame = defaultFrame());

    // Fades in over `speed` seconds, stays `duration` seconds, fades out over
    // `speed` seconds, then runs `completion` (may be empty). `view` is not
    // used: the caller has added the notice already.
    void presentWithDuration(double duration, double speed, pf::ui::View* view, std::function<void()> completion);
    // The second half of a presentation: the stay and the fade-out.
    void fadeAfter(double duration, double speed, std::function<void()> completion);

    // Stored only.
    bool bordered() const { return bordered_; }
    void setBordered(bool bordered) { bordered_ = bordered; }
    // From the start of a presentation to its end.
    bool isAnimating() const { return isAnimating_; }
    void setIsAnimating(bool animating) { isAnimating_ = animating; }
    double destinationOpacity() const { return destinationOpacity_; }
    void setDestinationOpacity(double opacity) { destinationOpacity_ = opacity; }
    double currentOpacity() const { return currentOpacity_; }
    // Icon and text fully visible above 0, else invisible; the box black
    // with this alpha.
    void setCurrentOpacity(double opacity);
    const pf::ui::Image& image() const { return image_; }
    void setImage(const pf::ui::Image& image);
    double roundness() const { return roundness_; }
    void setRoundness(double roundness);
    // The box's 1-point border; hides View's own border colour, which the
    // notice does not use.
    pf::ui::Color borderColor() const { return borderColor_; }
    void setBorderColor(pf::ui::Color color);
    const std::string& text() const { return text_; }
    // Shows the text at once, re-centred; the box's height follows at the
    // next layout.
    void setText(const std::string& text);

    // Made on first use.
    const std::shared_ptr<pf::ui::View>& backgroundView();
    void setBackgroundView(std::shared_ptr<pf::ui::View> view) { backgroundView_ = std::move(view); }
    const std::shared_ptr<pf::ui::ImageView>& imageView();
    void setImageView(std::shared_ptr<pf::ui::ImageView> view) { imageView_ = std::move(view); }
    const std::shared_ptr<pf::ui::Label>& textLabel();
    void setTextLabel(std::shared_ptr<pf::ui::Label> label) { textLabel_ = std::move(label); }

    void layoutSubviews() override;

private:
    void adjustTextLabel(pf::ui::Label& label);
    void recalculateHeight();
    // An interrupted presentation ends here.
    void endInterrupted(const std::function<void()>& completion);

    bool bordered_ = false;
    bool isAnimating_ = false;
    double destinationOpacity_ = 0;
    double currentOpacity_ = 0;
    pf::ui::Image image_;
    double roundness_ = 0;
    pf::ui::Color borderColor_;
    std::string text_;
    std::shared_ptr<pf::ui::View> backgroundView_;
    std::shared_ptr<pf::ui::ImageView> imageView_;
    std::shared_ptr<pf::ui::Label> textLabel_;
};
