#pragma once

#include <cstddef>
#include <vector>

#include "platform/ui/DrawCommand.h"

namespace pf::ui {

// A drawing surface that records what is drawn on it instead of painting
// pixels, so widgets that draw themselves can be checked command by command.
// A view's draw() receives one; an image drawn in code is one of its own size.
//
// The path operations follow the usual model: build a path (moveTo, lineTo,
// arcs, shapes), then fill, stroke or clip with it. Only the records are
// kept; nothing is computed from them.
//
// Thread safety: none; one context is drawn by one thread.
class GraphicsContext {
public:
    explicit GraphicsContext(Size size) : size_(size) {}

    Size size() const { return size_; }

    void saveState() { record(draw::SaveState{}); }
    void restoreState() { record(draw::RestoreState{}); }
    void setFillColor(Color c) { record(draw::SetFillColor{c}); }
    void setStrokeColor(Color c) { record(draw::SetStrokeColor{c}); }
    void setLineWidth(double w) { record(draw::SetLineWidth{w}); }
    void setLineCap(LineCap cap) { record(draw::SetLineCap{cap}); }
    void translate(double x, double y) { record(draw::Translate{x, y}); }
    void scale(double x, double y) { record(draw::Scale{x, y}); }

    void moveTo(Point p) { record(draw::MoveTo{p}); }
    void addLineTo(Point p) { record(draw::LineTo{p}); }
    void addCurveTo(Point control1, Point control2, Point to) { record(draw::CurveTo{control1, control2, to}); }
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
        record(draw::Arc{center, radius, startAngle, endAngle, clockwise});
    }
    void addArcToPoint(Point tangent1, Point tangent2, double radius) {
        record(draw::ArcToPoint{tangent1, tangent2, radius});
    }
    void addRect(const Rect& r) { record(draw::AddRect{r}); }
    void addRoundedRect(const Rect& r, double cornerRadius) { record(draw::AddRoundedRect{r, cornerRadius}); }
    void addEllipseInRect(const Rect& r) { record(draw::AddEllipse{r}); }
    void closePath() { record(draw::ClosePath{}); }

    void fillPath(FillRule rule = FillRule::NonZero) { record(draw::FillPath{rule}); }
    void strokePath() { record(draw::StrokePath{}); }
    void clip(FillRule rule = FillRule::NonZero) { record(draw::Clip{rule}); }

    void drawLinearGradient(const Gradient& g, Point start, Point end, bool extendBefore, bool extendAfter) {
        record(draw::LinearGradient{g, start, end, extendBefore, extendAfter});
    }
    void drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                            double endRadius, bool extendBefore, bool extendAfter) {
        record(draw::RadialGradient{g, startCenter, startRadius, endCenter, endRadius, extendBefore, extendAfter});
    }

    // Everything drawn so far, in order.
    const std::vector<DrawCommand>& commands() const { return commands_; }

    // The recorded commands of one kind, in order.
    template <class Op>
    std::vector<Op> all() const {
        std::vector<Op> out;
        for (const DrawCommand& c : commands_)
            if (const Op* op = std::get_if<Op>(&c)) out.push_back(*op);
        return out;
    }

private:
    void record(DrawCommand c) { commands_.push_back(std::move(c)); }

    Size size_;
    std::vector<DrawCommand> commands_;
};

}  // namespace pf::ui
