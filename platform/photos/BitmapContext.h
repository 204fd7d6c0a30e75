#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/photos/Image.h"
#include "platform/ui/Geometry.h"

namespace pf::photos {

// An off-screen picture to draw images into, then take as a new image: what
// a screen uses to make a thumbnail or a scaled copy. Sizes and rectangles
// are in points; the pixels are the size times the scale.
//
// A new context is transparent (opaque: black). drawImage scales the image,
// upright, to fill the rectangle exactly, averaging the source pixels each
// target pixel covers (so a large photo shrinks without jagged edges), and
// lays it over what is there; the parts of the rectangle outside the context
// are cut off.
//
// Thread safety: one thread at a time per context.
class BitmapContext {
public:
    explicit BitmapContext(pf::ui::Size size, bool opaque = false, double scale = 1);

    // False for a size without area, a scale that is not positive, or more
    // than Image::kMaxPixels pixels; such a context draws nothing.
    bool isValid() const { return width_ > 0; }
    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    double scale() const { return scale_; }

    void drawImage(const Image& image, const pf::ui::Rect& rect);

    // What has been drawn, as an image of the context's size and scale;
    // null for an invalid context.
    std::shared_ptr<Image> makeImage() const;

private:
    int width_ = 0;
    int height_ = 0;
    double scale_ = 1;
    std::vector<std::uint8_t> rgba_;  // straight alpha, as Image holds it
};

}  // namespace pf::photos
