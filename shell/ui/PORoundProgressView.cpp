/*
 * Draws the determinate indicator: a translucent white disc with a white ring, and over it a solid
 * white slice whose angle is the progress times a full turn. setProgress stores the value and asks
 * for a redraw, which draw then reads.
 */
#include "shell/ui/PORoundProgressView.h"

#include <numbers>

using pf::ui::Color;
using pf::ui::Point;
using pf::ui::Rect;

PORoundProgressView::PORoundProgressView() : PORoundProgressView(Rect{0, 0, kSide, kSide}) {}

PORoundProgressView::PORoundProgressView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::clear());
    setOpaque(false);
}

void PORoundProgressView::setProgress(float progress) {
    progress_ = progress;
    setNeedsDisplay();
}

void PORoundProgressView::draw(pf::ui::GraphicsContext& context, const Rect&) {
    const Rect all = bounds();
    const Rect circle = all.insetBy(2, 2);
    context.setStrokeColor(Color::white());
    context.setFillColor(Color::grey(1, 0.1));
    context.setLineWidth(2);
    context.addEllipseInRect(circle);
    context.fillPath();
    context.addEllipseInRect(circle);
    context.strokePath();

    // The slice starts at the top and runs clockwise on screen.
    const double pi = std::numbers::pi;
    const Point centre{all.width() / 2, all.height() / 2};
    // Matches the 2-point inset: for the 37-point side the radius is 16.5, and progress 0.25 ends
    // the arc at angle 0.
    const double radius = (all.width() - 4) / 2;
    context.setFillColor(Color::white());
    context.moveTo(centre);
    context.addArc(centre, radius, -pi / 2, progress_ * 2 * pi - pi / 2, true);
    context.closePath();
    context.fillPath();
}
