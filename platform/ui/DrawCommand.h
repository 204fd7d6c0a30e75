/*
 * Declares the drawing steps a GraphicsContext records as plain value structs, one per operation,
 * and gathers them into the single DrawCommand variant. State changes (save and restore, colors,
 * line width and cap, translate and scale), path building, painting, clipping and gradient fills
 * are all values of this one type. Each struct defaults its ==, so two commands compare equal only
 * when they hold the same alternative with equal fields.
 */
#pragma once

#include <variant>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Gradient.h"

namespace pf::ui {

// Chooses which points count as inside a path that crosses itself: NonZero by winding count,
// EvenOdd by crossing parity; FillPath and Clip each carry one.
enum class FillRule { NonZero, EvenOdd };
enum class LineCap { Butt, Round, Square };

// The drawing operations a GraphicsContext records, one plain record each.
// Angles are in radians; `clockwise` is as seen on screen (y grows downwards).
namespace draw {
// SaveState and RestoreState carry no data, so any two of the same kind compare equal.
struct SaveState { friend bool operator==(const SaveState&, const SaveState&) = default; };
struct RestoreState { friend bool operator==(const RestoreState&, const RestoreState&) = default; };
struct SetFillColor { Color color; friend bool operator==(const SetFillColor&, const SetFillColor&) = default; };
struct SetStrokeColor { Color color; friend bool operator==(const SetStrokeColor&, const SetStrokeColor&) = default; };
struct SetLineWidth { double width; friend bool operator==(const SetLineWidth&, const SetLineWidth&) = default; };
struct SetLineCap { LineCap cap; friend bool operator==(const SetLineCap&, const SetLineCap&) = default; };
// Translate takes offsets per axis; Scale below takes factors per axis.
struct Translate { double x, y; friend bool operator==(const Translate&, const Translate&) = default; };
struct Scale { double x, y; friend bool operator==(const Scale&, const Scale&) = default; };
struct MoveTo { Point to; friend bool operator==(const MoveTo&, const MoveTo&) = default; };
struct LineTo { Point to; friend bool operator==(const LineTo&, const LineTo&) = default; };
// A cubic curve from the current point, pulled toward two control points, ending at `to`.
struct CurveTo {
    Point control1, control2, to;
    friend bool operator==(const CurveTo&, const CurveTo&) = default;
};
// The angles follow the note above the namespace: radians, with clockwise judged on a screen whose
// y grows downwards.
struct Arc {
    Point center;
    double radius, startAngle, endAngle;
    bool clockwise;
    friend bool operator==(const Arc&, const Arc&) = default;
};
// A corner of `radius` tangent to the lines current point -> tangent1 and
// tangent1 -> tangent2.
struct ArcToPoint {
    Point tangent1, tangent2;
    double radius;
    friend bool operator==(const ArcToPoint&, const ArcToPoint&) = default;
};
// AddRect, AddRoundedRect and AddEllipse each add a whole shape to the path, given by its bounding
// Rect.
struct AddRect { Rect rect; friend bool operator==(const AddRect&, const AddRect&) = default; };
struct AddRoundedRect {
    Rect rect;
    double cornerRadius;
    friend bool operator==(const AddRoundedRect&, const AddRoundedRect&) = default;
};
struct AddEllipse { Rect rect; friend bool operator==(const AddEllipse&, const AddEllipse&) = default; };
struct ClosePath { friend bool operator==(const ClosePath&, const ClosePath&) = default; };
// FillPath and Clip carry the fill rule they use; StrokePath carries no data of its own.
struct FillPath { FillRule rule; friend bool operator==(const FillPath&, const FillPath&) = default; };
struct StrokePath { friend bool operator==(const StrokePath&, const StrokePath&) = default; };
struct Clip { FillRule rule; friend bool operator==(const Clip&, const Clip&) = default; };
// A gradient laid along the axis from start to end, with one extend flag for each end of that
// axis.
struct LinearGradient {
    Gradient gradient;
    Point start, end;
    bool extendBefore, extendAfter;
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};
// A gradient between two circles, each given by its center and radius, with one extend flag for
// each end.
struct RadialGradient {
    Gradient gradient;
    Point startCenter;
    double startRadius;
    Point endCenter;
    double endRadius;
    bool extendBefore, extendAfter;
    friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
};
}  // namespace draw

using DrawCommand =
    std::variant<draw::SaveState, draw::RestoreState, draw::SetFillColor, draw::SetStrokeColor, draw::SetLineWidth,
                 draw::SetLineCap, draw::Translate, draw::Scale, draw::MoveTo, draw::LineTo, draw::CurveTo, draw::Arc,
                 draw::ArcToPoint, draw::AddRect, draw::AddRoundedRect, draw::AddEllipse, draw::ClosePath,
                 draw::FillPath, draw::StrokePath, draw::Clip, draw::LinearGradient, draw::RadialGradient>;

}  // namespace pf::ui
