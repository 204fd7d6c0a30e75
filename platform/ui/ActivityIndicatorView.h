#pragma once

#include "platform/ui/View.h"

namespace pf::ui {

enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Grey = 2 };

// The spinning wheel shown while something runs for an unknown time. It
// hides itself while stopped unless told otherwise.
//
// Thread safety: main thread only.
class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);

    ActivityIndicatorStyle style() const { return style_; }
    bool isAnimating() const { return animating_; }
    void startAnimating();
    void stopAnimating();
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

private:
    ActivityIndicatorStyle style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

}  // namespace pf::ui
