#pragma once

#include "platform/maps/AnnotationView.h"

namespace pf::maps {

enum class PinAnnotationColor { Red = 0, Green = 1, Purple = 2 };

// A pin stuck in the map at the annotation's point; it may fall in from
// above when it first shows (a drawing matter: kept as a property).
//
// Thread safety: main thread only.
class PinAnnotationView : public AnnotationView {
public:
    static constexpr double kWidth = 32;
    static constexpr double kHeight = 39;

    PinAnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier);

    PinAnnotationColor pinColor() const { return pinColor_; }
    void setPinColor(PinAnnotationColor color) { pinColor_ = color; }
    bool animatesDrop() const { return animatesDrop_; }
    void setAnimatesDrop(bool animates) { animatesDrop_ = animates; }

private:
    PinAnnotationColor pinColor_ = PinAnnotationColor::Red;
    bool animatesDrop_ = false;
};

}  // namespace pf::maps
