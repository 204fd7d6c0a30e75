#pragma once

// The JPEG and PNG coders behind Image; for Image.cpp and the tests only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/photos/Image.h"

namespace pf::photos::codec {

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    ImageOrientation orientation = ImageOrientation::Up;
};

bool looksLikeJpeg(std::string_view bytes);
bool looksLikePng(std::string_view bytes);

// Each refuses, before allocating the pixels, an image of more than
// Image::kMaxPixels pixels. With a `maxSide` above 0, a picture whose longer
// side passes it is reduced while it is decoded to fit it (PixelReducer::fit),
// and never held whole: JPEG at libjpeg's nearest scale, then row by row;
// PNG row by row as it is read (each pass of an interlaced one in turn).
std::optional<Decoded> decodeJpeg(std::string_view bytes, pf::Error& error, int maxSide = 0);
std::optional<Decoded> decodePng(std::string_view bytes, pf::Error& error, int maxSide = 0);

// A baseline JPEG file of `width` x `height` RGBA pixels composited over
// black, at libjpeg quality 1 to 100.
std::optional<std::string> encodeJpeg(const std::uint8_t* rgba, int width, int height, int quality,
                                      pf::Error& error);

// The orientation an EXIF block (an APP1 segment's payload, starting with
// "Exif\0\0") gives; Up when it names none, a mirrored one, or is broken.
ImageOrientation exifOrientation(const std::uint8_t* data, std::size_t length);

}  // namespace pf::photos::codec
