#pragma once

#include "platform/ui/ProgressIndicating.h"
#include "platform/ui/View.h"

namespace pf::ui {

enum class ProgressViewStyle { Default = 0, Bar = 1 };

// A bar that fills from left to right as a task proceeds.
//
// Thread safety: main thread only.
class ProgressView : public View, public ProgressIndicating {
public:
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default, const Rect& frame = {});

    ProgressViewStyle style() const { return style_; }
    void setStyle(ProgressViewStyle style) { style_ = style; }
    // From 0 to 1; values outside are clamped.
    double progress() const { return progress_; }
    void setProgress(double progress, bool animated = false);
    double progressShown() const override { return progress_; }

private:
    ProgressViewStyle style_;
    double progress_ = 0;
};

}  // namespace pf::ui
