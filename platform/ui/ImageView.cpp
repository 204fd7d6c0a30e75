/*
 * Image views ignore touches from construction; setImage marks the view for redrawing, and the
 * preferred size is the image's whatever size is offered.
 */
#include "platform/ui/ImageView.h"

namespace pf::ui {

ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(const Image& image) : View(Rect{{0, 0}, image.size}), image_(image) {
    setUserInteractionEnabled(false);
}

void ImageView::setImage(const Image& image) {
    image_ = image;
    setNeedsDisplay();
}

Size ImageView::sizeThatFits(Size) const { return image_.size; }

}  // namespace pf::ui
