#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace pf::ui {

// Shows one image. A new image view does not take touches.
//
// Thread safety: main thread only.
class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = {});
    // Sized to the image.
    explicit ImageView(const Image& image);

    const Image& image() const { return image_; }
    void setImage(const Image& image);

    // The image's size.
    Size sizeThatFits(Size size) const override;

private:
    Image image_;
};

}  // namespace pf::ui
