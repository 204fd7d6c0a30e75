#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/ui/Button.h"
#include "platform/ui/Gradient.h"

// A button that draws itself without images: a rounded rectangle filled
// with a vertical gradient of several stops (one gradient for the normal
// look, another while pressed) and an optional outline. The named styles
// set the stops, the corner radius and the title colours; they leave the
// outline alone, so a button made in code has none.
//
// The gradients are built from the colour and location lists the first time
// they are drawn and kept from then on: a style applied after the first
// drawing does not change the look.
//
// Locations run from 0 at the bottom edge to 1 at the top. A colour list and
// its location list have the same length.
//
// A button can be stored as a keyed archive (class "ShadedButton"): the four
// lists are kept; corner radius, outline and title colours are not. One read
// back gets a 1-point dark-blue outline, and the white style when it had no
// colours.
//
// Thread safety: main thread only.
class ShadedButton : public pf::ui::Button, public pf::Archivable {
public:
    static constexpr const char* kArchiveClassName = "ShadedButton";
    // How long after a touch ends the button draws itself once more.
    static constexpr double kHesitateSeconds = 0.1;

    // Transparent (not opaque, clear background), without gradient or
    // outline until a style is applied.
    explicit ShadedButton(const pf::ui::Rect& frame = {});

    // The gradients, made from the lists on first use and kept.
    const pf::ui::Gradient& normalGradient();
    const pf::ui::Gradient& highlightGradient();

    // The named styles.
    void useAlertStyle();
    void useRedDeleteStyle();
    void useWhiteStyle();
    void useBlackStyle();
    void useWhiteActionSheetStyle();
    void useBlackActionSheetStyle();
    void useSimpleOrangeStyle();
    void useGreenConfirmStyle();

    void draw(pf::ui::GraphicsContext& context, const pf::ui::Rect& rect) override;
    // Draws the button again (after a touch has ended, to clear the pressed
    // look once the control has settled).
    void hesitateUpdate();
    // A touch moving over the button: the look follows the highlight.
    void touchesMoved();

    std::string archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(pf::KeyedArchiver& coder) const override;
    void initWithCoder(const pf::KeyedUnarchiver& coder) override;

    const std::vector<pf::ui::Color>& normalGradientColors() const { return normalGradientColors_; }
    void setNormalGradientColors(std::vector<pf::ui::Color> colors) { normalGradientColors_ = std::move(colors); }
    const std::vector<float>& normalGradientLocations() const { return normalGradientLocations_; }
    void setNormalGradientLocations(std::vector<float> locations) { normalGradientLocations_ = std::move(locations); }
    const std::vector<pf::ui::Color>& highlightGradientColors() const { return highlightGradientColors_; }
    void setHighlightGradientColors(std::vector<pf::ui::Color> colors) { highlightGradientColors_ = std::move(colors); }
    const std::vector<float>& highlightGradientLocations() const { return highlightGradientLocations_; }
    void setHighlightGradientLocations(std::vector<float> locations) {
        highlightGradientLocations_ = std::move(locations);
    }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius) { cornerRadius_ = radius; }
    double strokeWeight() const { return strokeWeight_; }
    void setStrokeWeight(double weight) { strokeWeight_ = weight; }
    pf::ui::Color strokeColor() const { return strokeColor_; }
    void setStrokeColor(pf::ui::Color color) { strokeColor_ = color; }

protected:
    void touchesBegan() override;
    void touchesEnded(bool inside) override;
    void touchesCancelled() override;

private:
    struct Stop {
        pf::ui::Color color;
        float location;
    };
    void setStops(const std::vector<Stop>& normal, const std::vector<Stop>& highlight, double corner);
    static pf::ui::Gradient makeGradient(const std::vector<pf::ui::Color>& colors, const std::vector<float>& locations);
    // Redraws now and once more kHesitateSeconds later.
    void redrawAndHesitate();

    std::vector<pf::ui::Color> normalGradientColors_;
    std::vector<float> normalGradientLocations_;
    std::vector<pf::ui::Color> highlightGradientColors_;
    std::vector<float> highlightGradientLocations_;
    double cornerRadius_ = 0;
    double strokeWeight_ = 0;
    pf::ui::Color strokeColor_;  // clear: no outline
    std::optional<pf::ui::Gradient> normalGradient_;     // made on first drawing, then kept
    std::optional<pf::ui::Gradient> highlightGradient_;  // made on first drawing, then kept
};
