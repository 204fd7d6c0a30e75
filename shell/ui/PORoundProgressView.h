#pragma once

#include "platform/ui/ProgressIndicating.h"
#include "platform/ui/View.h"

// The pie that fills clockwise from the top as a task proceeds: the indicator
// of the progress overlay's determinate mode.
//
// Thread safety: main thread only (the overlay hands worker progress over).
class PORoundProgressView : public pf::ui::View, public pf::ui::ProgressIndicating {
public:
    static constexpr double kSide = 37;

    // 37 by 37 points at the origin.
    PORoundProgressView();
    explicit PORoundProgressView(const pf::ui::Rect& frame);

    float progress() const { return progress_; }
    // From 0 to 1; asks for a redraw.
    void setProgress(float progress);
    double progressShown() const override { return progress_; }

    void draw(pf::ui::GraphicsContext& context, const pf::ui::Rect& rect) override;

private:
    float progress_ = 0;
};
