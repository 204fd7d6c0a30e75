/*
 * Builds annotation views at a default 16-point square and pins at their own size, and clears each
 * view's per-use state when the map takes it back into its pool.
 */
#include "platform/maps/AnnotationView.h"

#include "platform/maps/Annotation.h"
#include "platform/maps/PinAnnotationView.h"

namespace pf::maps {

AnnotationView::AnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier)
    : View(pf::ui::Rect{0, 0, kSide, kSide}), annotation_(std::move(annotation)),
      reuseIdentifier_(std::move(reuseIdentifier)) {}

// Only selection and drag state are reset; the annotation, the accessories and the callout setting
// stay until someone sets them again.
void AnnotationView::prepareForReuse() {
    selected_ = false;
    dragState_ = AnnotationViewDragState::None;
}

PinAnnotationView::PinAnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier)
    : AnnotationView(std::move(annotation), std::move(reuseIdentifier)) {
    setFrame({0, 0, kWidth, kHeight});
    // The pin's point is the bottom of its needle.
    setCenterOffset({0, -kHeight / 2});
}

}  // namespace pf::maps
