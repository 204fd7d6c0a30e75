/*
 * Draws a custom button as a rounded, gradient-filled shape with an optional outline aligned to
 * device pixels, and stores its gradient lists in a keyed archive. The style methods fill four
 * parallel lists (normal and highlighted colours and locations) and the corner radius through
 * setStops. draw turns the lists into gradients on first use and caches them, clips to the outline
 * path, paints the gradient for the current highlight state, then strokes the same path. Touch
 * handlers request redraws so the look follows the highlight, and after a touch ends a second
 * redraw is scheduled through a weak pointer. A factory is registered under the archive class name
 * during static initialisation, so archives can recreate the button without any call at start.
 */
#include "shell/ui/ShadedButton.h"

#include <cmath>

#include "platform/ui/GraphicsContext.h"
#include "shell/ui/PerformBlockAfterDelay.h"

using pf::ui::Color;
using pf::ui::Point;

namespace {

// Registration happens while this namespace-scope constant is initialised, before main runs.
const bool registeredShadedButton = [] {
    pf::registerArchivableClass(ShadedButton::kArchiveClassName, [] { return std::make_shared<ShadedButton>(); });
    return true;
}();

Color rgb(double r, double g, double b) { return Color::rgb(r, g, b); }
Color grey(double g) { return Color::grey(g); }

// The pressed look of both action-sheet styles.
const std::vector<std::pair<Color, float>>& bluePressedStops() {
    // A function-local static, built on the first call and shared by both action-sheet styles. The
    // stops are not listed in location order, and makeGradient keeps them in the order given.
    static const std::vector<std::pair<Color, float>> stops = {
        {rgb(0.033, 0.251, 0.673), 0.0f}, {rgb(0.66, 0.701, 0.88), 1.0f},    {rgb(0.222, 0.308, 0.709), 0.957f},
        {rgb(0.145, 0.231, 0.683), 0.574f}, {rgb(0, 0.124, 0.621), 0.541f},  {rgb(0.011, 0.181, 0.647), 0.185f},
        {rgb(0.311, 0.383, 0.748), 0.812f},
    };
    return stops;
}

// A colour is stored as a four-number array in the order red, green, blue, alpha, and
// colorFromValue reads it back in the same order.
pf::Value colorValue(const Color& c) { return pf::Value(pf::Array{c.red, c.green, c.blue, c.alpha}); }

// Anything other than exactly four numbers yields no colour. initWithCoder then skips that entry,
// which can leave a colour list shorter than its location list.
std::optional<Color> colorFromValue(const pf::Value& v) {
    const pf::Array& parts = v.arrayValue();
    if (parts.size() != 4) return std::nullopt;
    for (const auto& p : parts)
        if (!p.isNumber()) return std::nullopt;
    return Color{parts[0].doubleValue(), parts[1].doubleValue(), parts[2].doubleValue(), parts[3].doubleValue()};
}

}  // namespace

ShadedButton::ShadedButton(const pf::ui::Rect& frame) : Button(pf::ui::ButtonType::Custom, frame) {
    setOpaque(false);
    setBackgroundColor(Color::clear());
}

// --- Styles --------------------------------------------------------------------------

void ShadedButton::setStops(const std::vector<Stop>& normal, const std::vector<Stop>& highlight, double corner) {
    // Replaces all four lists, splitting each Stop into the paired colour and location entries so
    // both lists keep the same length. The cached gradients are left as they are.
    normalGradientColors_.clear();
    normalGradientLocations_.clear();
    for (const Stop& s : normal) {
        normalGradientColors_.push_back(s.color);
        normalGradientLocations_.push_back(s.location);
    }
    highlightGradientColors_.clear();
    highlightGradientLocations_.clear();
    for (const Stop& s : highlight) {
        highlightGradientColors_.push_back(s.color);
        highlightGradientLocations_.push_back(s.location);
    }
    cornerRadius_ = corner;
}

void ShadedButton::useAlertStyle() {
    setStops({{rgb(0.283, 0.32, 0.414), 0}, {rgb(0.82, 0.834, 0.87), 1}, {rgb(0.186, 0.223, 0.326), 0.483f}},
             {{rgb(0, 0, 0), 0},
              {rgb(0.656, 0.683, 0.713), 1},
              {rgb(0.137, 0.155, 0.208), 0.51f},
              {rgb(0.237, 0.257, 0.305), 0.654f}},
             7);
    setTitleColor(Color::white(), pf::ui::ControlState::Normal);
    setTitleColor(Color::white(), pf::ui::ControlState::Highlighted);
}

// The red delete style sets only the normal title colour. The highlighted title colour is not set
// here, and the same holds for the black, orange and green styles.
void ShadedButton::useRedDeleteStyle() {
    setStops({{rgb(0.667, 0.15, 0.152), 0},
              {rgb(0.841, 0.566, 0.566), 1},
              {rgb(0.75, 0.341, 0.345), 0.582f},
              {rgb(0.592, 0, 0), 0.418f},
              {rgb(0.592, 0, 0), 0.346f}},
             {{rgb(0.467, 0.009, 0.005), 0},
              {rgb(0.754, 0.562, 0.562), 1},
              {rgb(0.543, 0.212, 0.212), 0.715f},
              {rgb(0.5, 0.153, 0.152), 0.513f},
              {rgb(0.388, 0.004, 0), 0.445f}},
             9);
    setTitleColor(Color::white(), pf::ui::ControlState::Normal);
}

void ShadedButton::useWhiteStyle() {
    setStops({{grey(0.864), 0}, {grey(0.995), 1}, {rgb(0.956, 0.956, 0.955), 0.601f}},
             {{rgb(0.692, 0.692, 0.691), 0}, {grey(0.995), 1}, {grey(0.83), 0.601f}}, 9);
    setTitleColor(Color::black(), pf::ui::ControlState::Normal);
    setTitleColor(Color::darkGrey(), pf::ui::ControlState::Highlighted);
}

void ShadedButton::useBlackStyle() {
    setStops({{grey(0.154), 0}, {grey(0.307), 1}, {grey(0.166), 0.548f}, {grey(0.118), 0.462f}},
             {{grey(0.199), 0}, {grey(0.04), 1}, {grey(0.074), 0.548f}, {grey(0.112), 0.462f}}, 9);
    setTitleColor(Color::white(), pf::ui::ControlState::Normal);
}

void ShadedButton::useWhiteActionSheetStyle() {
    std::vector<Stop> pressed;
    // The shared pair list is copied into Stop values because setStops takes Stops.
    for (const auto& [c, l] : bluePressedStops()) pressed.push_back({c, l});
    setStops({{grey(0.864), 0}, {grey(0.995), 1}, {rgb(0.956, 0.956, 0.955), 0.601f}}, pressed, 9);
    setTitleColor(Color::black(), pf::ui::ControlState::Normal);
    setTitleColor(Color::white(), pf::ui::ControlState::Highlighted);
}

void ShadedButton::useBlackActionSheetStyle() {
    std::vector<Stop> pressed;
    for (const auto& [c, l] : bluePressedStops()) pressed.push_back({c, l});
    setStops({{grey(0.154), 0}, {grey(0.307), 1}, {grey(0.166), 0.548f}, {grey(0.118), 0.462f}}, pressed, 9);
    setTitleColor(Color::white(), pf::ui::ControlState::Normal);
    setTitleColor(Color::white(), pf::ui::ControlState::Highlighted);
}

void ShadedButton::useSimpleOrangeStyle() {
    setStops({{rgb(0.935, 0.403, 0.02), 0}, {rgb(0.97, 0.582, 0), 1}},
             {{rgb(0.914, 0.309, 0), 0}, {rgb(0.935, 0.4, 0), 1}, {rgb(0.946, 0.441, 0.01), 0.498f}}, 9);
    setTitleColor(Color::white(), pf::ui::ControlState::Normal);
}

void ShadedButton::useGreenConfirmStyle() {
    setStops({{rgb(0.15, 0.667, 0.152), 0},
              {rgb(0.566, 0.841, 0.566), 1},
              {rgb(0.341, 0.75, 0.345), 0.582f},
              {rgb(0, 0.592, 0), 0.418f},
              {rgb(0, 0.592, 0), 0.346f}},
             {{rgb(0.009, 0.467, 0.005), 0},
              {rgb(0.562, 0.754, 0.562), 1},
              {rgb(0.212, 0.543, 0.212), 0.715f},
              {rgb(0.153, 0.5, 0.152), 0.513f},
              {rgb(0.004, 0.388, 0), 0.445f}},
             9);
    setTitleColor(Color::white(), pf::ui::ControlState::Normal);
}

// --- Drawing -------------------------------------------------------------------------

pf::ui::Gradient ShadedButton::makeGradient(const std::vector<Color>& colors, const std::vector<float>& locations) {
    pf::ui::Gradient g;
    // Pairs only: a list longer than its partner has no place for the rest.
    const std::size_t n = std::min(colors.size(), locations.size());
    // Extra entries in the longer list are ignored. For example, three colours with two locations
    // give a two-stop gradient.
    for (std::size_t i = 0; i < n; ++i) {
        g.colors.push_back(colors[i]);
        g.locations.push_back(static_cast<double>(locations[i]));
    }
    return g;
}

const pf::ui::Gradient& ShadedButton::normalGradient() {
    // Built from the lists on the first call only. Because the optional is never reset, later
    // changes through setStops or the list setters do not reach it.
    if (!normalGradient_) normalGradient_ = makeGradient(normalGradientColors_, normalGradientLocations_);
    return *normalGradient_;
}

const pf::ui::Gradient& ShadedButton::highlightGradient() {
    if (!highlightGradient_) highlightGradient_ = makeGradient(highlightGradientColors_, highlightGradientLocations_);
    return *highlightGradient_;
}

void ShadedButton::draw(pf::ui::GraphicsContext& context, const pf::ui::Rect&) {
    // The background is cleared again on every draw, so only the clipped gradient and the outline
    // are visible.
    setBackgroundColor(Color::clear());
    const double w = bounds().width();
    const double h = bounds().height();
    // Nothing to fill; the resolution below needs a width past half a point.
    if (w <= 0.5 || h <= 0) return;
    const double radius = cornerRadius_;

    // Snap the outline to whole device pixels, so a thin outline stays sharp.
    const double resolution = ((w / (w - 0.5)) + 1) / 2;
    double stroke = strokeWeight_ * resolution;
    // A stroke under one unit rounds up to 1 (0.3 becomes 1, while 0 stays 0). Larger strokes
    // round to the nearest whole unit (1.4 becomes 1). The result is then divided back into
    // points.
    stroke = stroke < 1 ? std::ceil(stroke) : std::round(stroke);
    stroke /= resolution;
    // For an odd stroke width the half-width offset puts the line's centre on a pixel centre, and
    // even widths give 0. With stroke 1 and resolution 1 the alignment is 0.5, so snap(3) =
    // round(3.5) − 0.5 = 3.5.
    const double alignment = std::fmod(0.5 * stroke * resolution, 1.0);
    auto snap = [&](double c) { return (std::round(resolution * c + alignment) - alignment) / resolution; };
    auto at = [&](double x, double y) { return Point{snap(x), snap(y)}; };

    auto addOutline = [&] {
        // The path starts on the bottom edge left of the bottom-right corner, runs up the right
        // side, across the top, down the left side and back along the bottom. The bottom and right
        // edges are inset by 0.5. Each corner is a cubic curve whose control points lie halfway
        // along the radius, so a radius of 0 gives square corners.
        context.moveTo(at(w - radius, h - 0.5));
        context.addCurveTo(at(w - radius / 2, h - 0.5), at(w - 0.5, h - radius / 2), at(w - 0.5, h - radius));
        context.addLineTo(at(w - 0.5, radius));
        context.addCurveTo(at(w - 0.5, radius / 2), at(w - radius / 2, 0), at(w - radius, 0));
        context.addLineTo(at(radius, 0));
        context.addCurveTo(at(radius / 2, 0), at(0, radius / 2), at(0, radius));
        context.addLineTo(at(0, h - radius));
        context.addCurveTo(at(0, h - radius / 2), at(radius / 2, h - 0.5), at(radius, h - 0.5));
        context.addLineTo(at(w - radius, h - 0.5));
        context.closePath();
    };

    // Fill inside the outline.
    context.saveState();
    addOutline();
    // The clip uses the even-odd rule on the single closed outline, so the gradient fills only the
    // rounded shape. The saveState and restoreState calls around it keep the clip from affecting
    // the stroke.
    context.clip(pf::ui::FillRule::EvenOdd);
    // The gradient runs from the bottom edge at h − 0.5 to the top at 0, matching the locations: 0
    // at the bottom, 1 at the top.
    context.drawLinearGradient(isHighlighted() ? highlightGradient() : normalGradient(), Point{w / 2, h - 0.5},
                               Point{w / 2, 0}, true, true);
    context.restoreState();

    // A button without outline colour or width draws none.
    if (stroke <= 0 || strokeColor_.isClear()) return;
    // The same snapped outline is built again and stroked with the snapped width computed above.
    addOutline();
    context.setStrokeColor(strokeColor_);
    context.setLineWidth(stroke);
    context.setLineCap(pf::ui::LineCap::Square);
    context.strokePath();
}

// --- Touches -------------------------------------------------------------------------

void ShadedButton::touchesBegan() {
    // The base handler runs before the redraw request, so the drawing sees whatever highlight
    // state that handler set.
    Button::touchesBegan();
    setNeedsDisplay();
}

// Only a redraw is requested here; the base class handler is not called.
void ShadedButton::touchesMoved() { setNeedsDisplay(); }

void ShadedButton::touchesEnded(bool inside) {
    Button::touchesEnded(inside);
    redrawAndHesitate();
}

void ShadedButton::touchesCancelled() {
    Button::touchesCancelled();
    redrawAndHesitate();
}

void ShadedButton::hesitateUpdate() { setNeedsDisplay(); }

// The button is redrawn now and again after kHesitateSeconds. The block holds only a weak pointer,
// so a button released before then is not kept alive and the later redraw is skipped. The static
// cast is sound because the weak pointer came from this button.
void ShadedButton::redrawAndHesitate() {
    setNeedsDisplay();
    std::weak_ptr<View> weak = weak_from_this();
    performBlock(
        [weak] {
            if (auto self = std::static_pointer_cast<ShadedButton>(weak.lock())) self->hesitateUpdate();
        },
        kHesitateSeconds);
}

// --- Archive -------------------------------------------------------------------------

void ShadedButton::encodeWithCoder(pf::KeyedArchiver& coder) const {
    // Only the four lists are written, each as an array of numbers. Corner radius, outline and
    // title colours are not stored.
    auto colors = [](const std::vector<Color>& list) {
        pf::Array out;
        for (const Color& c : list) out.push_back(colorValue(c));
        return pf::Value(std::move(out));
    };
    auto locations = [](const std::vector<float>& list) {
        pf::Array out;
        for (float l : list) out.emplace_back(static_cast<double>(l));
        return pf::Value(std::move(out));
    };
    coder.encodeValue("normalGradientColors", colors(normalGradientColors_));
    coder.encodeValue("normalGradientLocations", locations(normalGradientLocations_));
    coder.encodeValue("highlightGradientColors", colors(highlightGradientColors_));
    coder.encodeValue("highlightGradientLocations", locations(highlightGradientLocations_));
}

void ShadedButton::initWithCoder(const pf::KeyedUnarchiver& coder) {
    // Entries that are not a valid four-number colour are dropped. Each location entry is
    // converted with doubleValue and narrowed to float.
    auto colors = [&](const char* key) {
        std::vector<Color> out;
        for (const auto& v : coder.decodeValue(key).arrayValue())
            if (auto c = colorFromValue(v)) out.push_back(*c);
        return out;
    };
    auto locations = [&](const char* key) {
        std::vector<float> out;
        for (const auto& v : coder.decodeValue(key).arrayValue()) out.push_back(static_cast<float>(v.doubleValue()));
        return out;
    };
    normalGradientColors_ = colors("normalGradientColors");
    normalGradientLocations_ = locations("normalGradientLocations");
    highlightGradientColors_ = colors("highlightGradientColors");
    highlightGradientLocations_ = locations("highlightGradientLocations");
    strokeColor_ = Color::rgb(0.076, 0.103, 0.195);
    strokeWeight_ = 1;
    // Only the normal colours are checked, so an archive with normal colours but no highlight
    // colours gives an empty pressed gradient. Without the white style, cornerRadius_ stays 0, so
    // such a button draws square corners until setCornerRadius is called.
    if (normalGradientColors_.empty()) useWhiteStyle();
    setOpaque(false);
    // A fully transparent white background, cleared again by draw.
    setBackgroundColor(Color::white().withAlpha(0));
}
