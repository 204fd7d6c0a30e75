/*
 * Builds a glossy button background from one colour. The colour is converted to hue, saturation
 * and lightness, lighter variants are made by raising lightness, and these become a four-stop
 * vertical gradient. setBackgroundToGlossyRectOfColor drives the rest: it flips an image context
 * to the button's size, may stroke a grey outline and inset the fill, clips to the rounded path,
 * paints the gradient, and gives the recorded drawing to the button for one state.
 */
#include "shell/ui/ButtonGlossy.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "platform/foundation/Threads.h"

using pf::ui::Color;
using pf::ui::Point;
using pf::ui::Rect;

namespace {

// All three lie in 0 to 1 when the colour's components do.
struct HSL {
    double hue = 0;  // 0 to 1
    double saturation = 0;
    double lightness = 0;
};

// Standard RGB to HSL. Pure red (1,0,0): max 1, min 0, lightness 0.5; since 0.5 is not above 0.5,
// saturation is 1/(1+0)=1; hue is 0.
HSL toHSL(const Color& c) {
    const double maxC = std::max({c.red, c.green, c.blue});
    const double minC = std::min({c.red, c.green, c.blue});
    HSL out;
    out.lightness = (maxC + minC) / 2;
    const double delta = maxC - minC;
    if (delta <= 0) return out;  // no hue: a grey
    out.saturation = out.lightness > 0.5 ? delta / (2 - maxC - minC) : delta / (maxC + minC);
    double h;
    if (maxC == c.red)
        h = (c.green - c.blue) / delta + (c.green < c.blue ? 6 : 0);
    else if (maxC == c.green)
        h = (c.blue - c.red) / delta + 2;
    else
        h = (c.red - c.green) / delta + 4;
    out.hue = h / 6;
    return out;
}

// t is wrapped once into 0 to 1, then each component rises from p to q, holds q, and falls back to
// p.
double hueToComponent(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 1.0 / 2) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

Color fromHSL(const HSL& hsl, double alpha) {
    // With no saturation all three components equal the lightness, so the hue is not consulted.
    if (hsl.saturation <= 0) return Color::rgb(hsl.lightness, hsl.lightness, hsl.lightness, alpha);
    const double l = hsl.lightness;
    // q is the upper component value and p=2l-q the lower; for l 0.5 and saturation 1, q is 1 and
    // p 0.
    const double q = l < 0.5 ? l * (1 + hsl.saturation) : l + hsl.saturation - l * hsl.saturation;
    const double p = 2 * l - q;
    return Color::rgb(hueToComponent(p, q, hsl.hue + 1.0 / 3), hueToComponent(p, q, hsl.hue),
                      hueToComponent(p, q, hsl.hue - 1.0 / 3), alpha);
}

}  // namespace

void ButtonGlossy::setPathToRoundedRect(const Rect& rect, int inset, pf::ui::GraphicsContext& context) {
    const double smaller = std::min(rect.width(), rect.height());
    if (smaller <= 0) return;
    // An inset of 1 gives radius 9 and any inset over 10 gives 0; the result is then capped at
    // half the smaller side, so a rect 12 points tall gets at most 6.
    const double radius = std::min(inset > kCornerRadius ? 0.0 : kCornerRadius - inset, smaller / 2);
    const double minX = rect.minX(), maxX = rect.maxX(), minY = rect.minY(), maxY = rect.maxY();
    const double midX = (minX + maxX) / 2, midY = (minY + maxY) / 2;
    // Starting mid-edge, each tangent arc draws the straight run to a corner, rounds it, and heads
    // towards the next edge's midpoint.
    context.moveTo({midX, minY});
    context.addArcToPoint({minX, minY}, {minX, midY}, radius);
    context.addArcToPoint({minX, maxY}, {midX, maxY}, radius);
    context.addArcToPoint({maxX, maxY}, {maxX, midY}, radius);
    context.addArcToPoint({maxX, minY}, {midX, minY}, radius);
    context.closePath();
}

void ButtonGlossy::drawGlossyRect(const Rect& rect, Color color, pf::ui::GraphicsContext& context) {
    const HSL base = toHSL(color);
    // The cap is a plain min, so a base lighter than the cap comes out darker: base lightness 0.8
    // gives lighter(0.2, 0.7) = 0.7.
    auto lighter = [&](double add, double cap) {
        HSL h = base;
        h.lightness = std::min(base.lightness + add, cap);
        return fromHSL(h, color.alpha);
    };
    pf::ui::Gradient gloss;
    // The lightest stop sits at minY; locations 0.49 and 0.51 set the two middle colours only 0.02
    // apart, which makes the sharp step.
    gloss.colors = {lighter(0.4, 0.9), lighter(0.2, 0.7), fromHSL(base, color.alpha), lighter(0.2, 0.65)};
    gloss.locations = {0, 0.49, 0.51, 1};
    const double midX = (rect.minX() + rect.maxX()) / 2;
    context.drawLinearGradient(gloss, Point{midX, rect.minY()}, Point{midX, rect.maxY()}, false, false);
}

void ButtonGlossy::setBackgroundToGlossyRectOfColor(pf::ui::Button& button, Color color, bool withBorder,
                                                    unsigned state) {
    assert(pf::isMainThread());
    const double w = button.frame().width();
    const double h = button.frame().height();
    // Under 4 points nothing is drawn and the button keeps whatever background it had for this
    // state.
    if (w < 4 || h < 4) return;
    pf::ui::GraphicsContext context({w, h});
    // Drawn with y upwards, as the image's own coordinates run.
    context.translate(0, h);
    // Translate then flip maps y to h - y, so y 0 lands at h and y h at 0.
    context.scale(1, -1);
    context.setStrokeColor(Color::grey(kBorderGrey));
    Rect fill{0, 0, w, h};
    int inset = 0;
    if (withBorder) {
        // The outline's path lies half a point inside every edge.
        setPathToRoundedRect(Rect{0.5, 0.5, w - 1, h - 1}, 0, context);
        context.strokePath();
        // The fill shrinks one point per side and its corners by one point (radius 9), so the
        // gloss sits inside the outline.
        fill = Rect{1, 1, w - 2, h - 2};
        inset = 1;
    }
    setPathToRoundedRect(fill, inset, context);
    // Clipping to the rounded path keeps the square gradient inside the corners.
    context.clip();
    drawGlossyRect(fill, color, context);
    // The image is made from the context's recorded commands at the same size as the context.
    button.setBackgroundImage(pf::ui::Image::drawn({w, h}, context.commands()), state);
}
