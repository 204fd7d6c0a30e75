#pragma once

#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"

// Paints a glossy rounded-rectangle background for a button from a single
// colour: four stops of the colour's hue and saturation, lighter towards the
// top with a sharp step in the middle, drawn as an image the button keeps as
// its background for one state.
//
// A colour without hue (a grey, black or white) keeps hue and saturation 0,
// so its gloss is grey in steps of lightness.
//
// Thread safety: main thread only.
class ButtonGlossy {
public:
    // Corners are 10 points less the inset (never below 0), at most half the
    // smaller side.
    static constexpr double kCornerRadius = 10;
    // The outline's grey (159/255).
    static constexpr double kBorderGrey = 159.0 / 255.0;

    // Draws the background image for `state` at the button's frame size,
    // with a grey outline when `withBorder`. Nothing when either side is
    // below 4 points.
    static void setBackgroundToGlossyRectOfColor(pf::ui::Button& button, pf::ui::Color color, bool withBorder,
                                                 unsigned state);
    // Adds the rounded rectangle to the context's path: from the middle of
    // the bottom edge through the four corners by tangent arcs, closed.
    // Nothing when the smaller side is not positive.
    static void setPathToRoundedRect(const pf::ui::Rect& rect, int inset, pf::ui::GraphicsContext& context);
    // Fills `rect` with the gloss of `color`, from the middle of its bottom
    // edge to the middle of its top edge, not extended.
    static void drawGlossyRect(const pf::ui::Rect& rect, pf::ui::Color color, pf::ui::GraphicsContext& context);
};
