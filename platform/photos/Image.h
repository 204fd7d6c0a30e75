#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/Geometry.h"  // plain value types; pf_photos does not link the interface layer

namespace pf::photos {

// The error domain of image decoding and encoding, and its codes.
inline constexpr const char* kImageErrorDomain = "PFImageErrorDomain";
enum ImageErrorCode : long {
    kImageErrorNotAnImage = 1,     // neither a JPEG nor a PNG file
    kImageErrorDamaged = 2,        // the data is cut short or broken
    kImageErrorTooLarge = 3,       // more pixels (or bytes) than kMaxPixels (kMaxFileBytes)
    kImageErrorEncodingFailed = 4, // the encoder refused the pixels
};

// How the stored pixels are turned to be seen upright, as a camera records
// it. The values are the platform's.
enum class ImageOrientation {
    Up = 0,     // shown as stored
    Down = 1,   // shown turned half a turn (EXIF 3)
    Left = 2,   // shown turned a quarter turn anticlockwise (EXIF 8)
    Right = 3,  // shown turned a quarter turn clockwise (EXIF 6)
};

// A decoded picture: 8-bit RGBA pixels (straight alpha, rows top to bottom),
// a scale (pixels per point) and an orientation. Its size in points is the
// pixel size divided by the scale, with width and height swapped for a
// quarter-turned orientation, as the user sees it.
//
// Decoding reads JPEG (libjpeg-turbo, with the EXIF orientation of the
// four rotations; mirrored ones read as Up) and PNG (libpng). Files from
// outside are checked before anything is allocated for them: a file larger
// than kMaxFileBytes, or an image of more than kMaxPixels pixels, is refused
// with kImageErrorTooLarge; a truncated or broken one gives kImageErrorDamaged;
// never a crash or an unbounded allocation.
//
// Images are immutable once made; share them freely between threads.
class Image : public std::enable_shared_from_this<Image> {
public:
    static constexpr std::uint64_t kMaxPixels = 50'000'000;
    static constexpr std::uint64_t kMaxFileBytes = 256ull * 1024 * 1024;

    // Decodes a JPEG or PNG file (the content decides, not the name). Null,
    // with `error` set when given, when it cannot be read or decoded.
    static std::shared_ptr<Image> imageWithContentsOfFile(const std::filesystem::path& path,
                                                          pf::Error* error = nullptr);
    static std::shared_ptr<Image> imageWithData(std::string_view bytes, pf::Error* error = nullptr);
    // As imageWithData, made for the square of `pointSide` points it is
    // shown in, on a screen of `screenScale` pixels a point: the picture's
    // longer side at most pointSide x screenScale pixels, its aspect kept
    // (one that fits is decoded as it is), and its scale such that it is at
    // most pointSide points (one of fewer pixels keeps a pixel a point). The
    // picture is reduced while it is decoded and never held whole, so a
    // camera's photo for a list row costs a fraction of its full decoding in
    // time and a thumbnail's size in memory. A side or scale that is not
    // positive gives the whole picture.
    static std::shared_ptr<Image> thumbnailWithData(std::string_view bytes, double pointSide, double screenScale = 1,
                                                    pf::Error* error = nullptr);

    // An image over the given RGBA pixels (4 bytes a pixel, rows top to
    // bottom). Null when the buffer does not hold exactly that many pixels,
    // a side is not positive, there are more than kMaxPixels, or the scale is
    // not positive.
    static std::shared_ptr<Image> create(int pixelWidth, int pixelHeight, std::vector<std::uint8_t> rgba,
                                         double scale = 1, ImageOrientation orientation = ImageOrientation::Up);

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    double scale() const { return scale_; }
    ImageOrientation imageOrientation() const { return orientation_; }
    // In points, as seen upright.
    pf::ui::Size size() const;
    const std::vector<std::uint8_t>& rgba() const { return rgba_; }

    struct Pixel {
        std::uint8_t r = 0, g = 0, b = 0, a = 0;
        friend bool operator==(const Pixel&, const Pixel&) = default;
    };
    // The stored pixel at (x, y); transparent black outside the image.
    Pixel pixelAt(int x, int y) const;
    // The same image turned upright (orientation Up); itself when it is.
    std::shared_ptr<const Image> upright() const;

    // The image as a baseline JPEG file, upright, at `quality` from 0 (the
    // smallest file) to 1 (the best picture); values outside are clamped.
    // Transparent pixels come out black, as JPEG has no alpha.
    std::optional<std::string> jpegRepresentation(double quality, pf::Error* error = nullptr) const;
    // jpegRepresentation written atomically to `path`.
    bool writeJPEGToFile(const std::filesystem::path& path, double quality, pf::Error* error = nullptr) const;

    struct Token {};
    Image(Token, int width, int height, std::vector<std::uint8_t> rgba, double scale, ImageOrientation orientation);

private:
    // `pointSide` 0: the whole picture, at scale 1.
    static std::shared_ptr<Image> decode(std::string_view bytes, double pointSide, double screenScale,
                                         pf::Error* error);

    const int width_;
    const int height_;
    const std::vector<std::uint8_t> rgba_;
    const double scale_;
    const ImageOrientation orientation_;
};

// Builds the decoding errors, so every reader says the same things.
pf::Error imageError(ImageErrorCode code, const std::string& message);

}  // namespace pf::photos
