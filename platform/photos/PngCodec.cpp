// PNG decoding over libpng's simplified interface, which turns every kind
// of PNG (palette, grey, 16-bit, interlaced, with transparency) into 8-bit
// RGBA and reports errors as return values.
#include <cstring>

#include <png.h>

#include "platform/photos/ImageCodecs.h"

namespace pf::photos::codec {

bool looksLikePng(std::string_view b) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return b.size() >= 8 && std::memcmp(b.data(), kSignature, 8) == 0;
}

std::optional<Decoded> decodePng(std::string_view bytes, pf::Error& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        error = imageError(kImageErrorDamaged, std::string("The PNG image cannot be read: ") + image.message);
        png_image_free(&image);
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(image.width) * image.height > Image::kMaxPixels) {
        error = imageError(kImageErrorTooLarge, "The image is too large: " + std::to_string(image.width) + " x " +
                                                    std::to_string(image.height) + " pixels (at most " +
                                                    std::to_string(Image::kMaxPixels) + ")");
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    Decoded out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // Frees the image's reader whether it succeeds or not.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        error = imageError(kImageErrorDamaged, std::string("The PNG image cannot be read: ") + image.message);
        return std::nullopt;
    }
    return out;
}

}  // namespace pf::photos::codec
