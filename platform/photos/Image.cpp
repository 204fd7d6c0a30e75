/*
 * Turns files or bytes into Images and Images into JPEG. A file passes through readBounded, which
 * checks its type and size before reading. decode then picks the JPEG or PNG coder by the leading
 * bytes and wraps the pixels with create, which checks their count. An Image keeps its stored
 * pixels plus an orientation: size swaps sides for quarter turns, and upright copies the pixels
 * into an Up image before encoding. Errors collect in a local Error and reach the caller only on
 * failure, and only when an error pointer is given.
 */
#include "platform/photos/Image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/photos/ImageCodecs.h"

namespace pf::photos {
namespace {

bool quarterTurned(ImageOrientation o) { return o == ImageOrientation::Left || o == ImageOrientation::Right; }

// The whole file, refusing anything but a regular file of at most
// Image::kMaxFileBytes. Opened without blocking, so a pipe put in a
// photo's place cannot hang the reader.
std::optional<std::string> readBounded(const std::filesystem::path& path, pf::Error& error) {
    // O_NONBLOCK stops opening a FIFO from waiting for a writer; UniqueFd closes the descriptor on
    // every return.
    const pf::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file) {
        error = pf::posixError(errno, "Cannot open", path.string());
        return std::nullopt;
    }
    const int fd = file.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = pf::posixError(errno, "Cannot read", path.string());
        return std::nullopt;
    }
    // Checked on the open descriptor rather than the path, so the file checked is the file read.
    if (!S_ISREG(st.st_mode)) {
        error = imageError(kImageErrorNotAnImage, path.filename().string() + " is not a file");
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(st.st_size) > Image::kMaxFileBytes) {
        error = imageError(kImageErrorTooLarge, path.filename().string() + " is too large: " +
                                                    std::to_string(st.st_size) + " bytes (at most " +
                                                    std::to_string(Image::kMaxFileBytes) + ")");
        return std::nullopt;
    }
    std::string bytes;
    // Sized from fstat and already bounded by kMaxFileBytes, so a file that grows during the read
    // is cut at that size.
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t used = 0;
    while (used < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        // A read interrupted by a signal is retried instead of failing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = pf::posixError(errno, "Cannot read", path.string());
            return std::nullopt;
        }
        if (n == 0) break;  // the file shrank meanwhile: decode what is there
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace

pf::Error imageError(ImageErrorCode code, const std::string& message) {
    return pf::Error{kImageErrorDomain, code, message, {}};
}

Image::Image(Token, int width, int height, std::vector<std::uint8_t> rgba, double scale,
             ImageOrientation orientation)
    : width_(width), height_(height), rgba_(std::move(rgba)), scale_(scale), orientation_(orientation) {}

std::shared_ptr<Image> Image::create(int pixelWidth, int pixelHeight, std::vector<std::uint8_t> rgba, double scale,
                                     ImageOrientation orientation) {
    // Written as !(scale > 0) so a NaN scale is refused too.
    if (pixelWidth <= 0 || pixelHeight <= 0 || !(scale > 0) || !std::isfinite(scale)) return nullptr;
    // Both sides are widened to 64 bits, so the product of two large ints cannot overflow before
    // the comparison.
    const std::uint64_t pixels = static_cast<std::uint64_t>(pixelWidth) * static_cast<std::uint64_t>(pixelHeight);
    if (pixels > kMaxPixels || rgba.size() != pixels * 4) return nullptr;
    // make_shared needs a public constructor; Token marks the calls that go through these checks.
    return std::make_shared<Image>(Token{}, pixelWidth, pixelHeight, std::move(rgba), scale, orientation);
}

std::shared_ptr<Image> Image::imageWithData(std::string_view bytes, pf::Error* error) {
    return decode(bytes, 0, 1, error);
}

std::shared_ptr<Image> Image::thumbnailWithData(std::string_view bytes, double pointSide, double screenScale,
                                                pf::Error* error) {
    // A non-finite product, such as an infinite side, decodes the whole picture, as a side of 0
    // does.
    const bool sized = pointSide > 0 && screenScale > 0 && std::isfinite(pointSide * screenScale);
    return decode(bytes, sized ? pointSide : 0, sized ? screenScale : 1, error);
}

std::shared_ptr<Image> Image::decode(std::string_view bytes, double pointSide, double screenScale,
                                     pf::Error* error) {
    // pointSide 60 on a screen of scale 3 allows 180 pixels a side; the clamp keeps extreme
    // products within int.
    const int maxPixelSide =
        pointSide > 0 ? static_cast<int>(std::clamp(std::lround(pointSide * screenScale), 1L, 1L << 30)) : 0;
    pf::Error local;
    std::optional<codec::Decoded> decoded;
    if (codec::looksLikeJpeg(bytes)) {
        decoded = codec::decodeJpeg(bytes, local, maxPixelSide);
    } else if (codec::looksLikePng(bytes)) {
        decoded = codec::decodePng(bytes, local, maxPixelSide);
    } else {
        local = imageError(kImageErrorNotAnImage, "The data is not a JPEG or PNG image");
    }
    std::shared_ptr<Image> image;
    if (decoded) {
        // No larger than the square in points; a small picture at its own size.
        const double longer = std::max(decoded->width, decoded->height);
        // The scale comes from pointSide alone. A 180 x 135 result at side 60 gets scale 3 and is
        // 60 x 45 points; a 40 x 30 picture gets scale 1 and stays 40 x 30 points.
        const double scale = pointSide > 0 ? std::max(1.0, longer / pointSide) : 1.0;
        image = create(decoded->width, decoded->height, std::move(decoded->rgba), scale, decoded->orientation);
    }
    // Pixels the decoder returned but create refused are reported as damaged.
    if (decoded && !image) local = imageError(kImageErrorDamaged, "The decoder gave no pixels");
    if (!image && error) *error = local;
    return image;
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::filesystem::path& path, pf::Error* error) {
    pf::Error local;
    std::shared_ptr<Image> image;
    if (auto bytes = readBounded(path, local)) {
        image = imageWithData(*bytes, &local);
        // Name the file: the decoder only saw bytes.
        if (!image && local.domain == kImageErrorDomain)
            local.localizedDescription = path.filename().string() + ": " + local.localizedDescription;
    }
    if (!image && error) *error = local;
    return image;
}

pf::ui::Size Image::size() const {
    const double w = width_ / scale_;
    const double h = height_ / scale_;
    // 4000 x 3000 stored pixels, orientation Right, scale 1: 3000 x 4000 points.
    return quarterTurned(orientation_) ? pf::ui::Size{h, w} : pf::ui::Size{w, h};
}

Image::Pixel Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    const std::uint8_t* p = rgba_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::shared_ptr<const Image> Image::upright() const {
    // shared_from_this requires the image to be held by a shared_ptr, as create and upright make
    // them.
    if (orientation_ == ImageOrientation::Up) return shared_from_this();
    const bool turned = quarterTurned(orientation_);
    const int outW = turned ? height_ : width_;
    const int outH = turned ? width_ : height_;
    std::vector<std::uint8_t> out(rgba_.size());
    for (int Y = 0; Y < outH; ++Y) {
        for (int X = 0; X < outW; ++X) {
            int x = X;
            int y = Y;
            switch (orientation_) {
            case ImageOrientation::Down: x = width_ - 1 - X; y = height_ - 1 - Y; break;
            // Output (X, Y) reads stored (Y, height - 1 - X), so the stored bottom-left pixel
            // becomes the output top-left, a clockwise turn.
            case ImageOrientation::Right: x = Y; y = height_ - 1 - X; break;  // shown turned clockwise
            case ImageOrientation::Left: x = width_ - 1 - Y; y = X; break;    // shown turned anticlockwise
            case ImageOrientation::Up: break;
            }
            std::copy_n(rgba_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4, 4,
                        out.data() + (static_cast<std::size_t>(Y) * outW + X) * 4);
        }
    }
    return std::make_shared<Image>(Token{}, outW, outH, std::move(out), scale_, ImageOrientation::Up);
}

std::optional<std::string> Image::jpegRepresentation(double quality, pf::Error* error) const {
    // A NaN or infinite quality becomes the best quality; quality 0 rounds to 0 and is clamped to
    // 1.
    if (!std::isfinite(quality)) quality = 1;
    const int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    pf::Error local;
    std::optional<std::string> bytes;
    // An Up image is encoded from its own pixels without building an upright copy.
    if (orientation_ == ImageOrientation::Up) {
        bytes = codec::encodeJpeg(rgba_.data(), width_, height_, q, local);
    } else {
        auto up = upright();
        bytes = codec::encodeJpeg(up->rgba_.data(), up->width_, up->height_, q, local);
    }
    if (!bytes && error) *error = local;
    return bytes;
}

bool Image::writeJPEGToFile(const std::filesystem::path& path, double quality, pf::Error* error) const {
    auto bytes = jpegRepresentation(quality, error);
    // The write is skipped when encoding fails; jpegRepresentation has already set the error.
    return bytes && pf::FileManager::writeAtomically(path, *bytes, error);
}

}  // namespace pf::photos
